// SPDX-License-Identifier: Apache-2.0
// Interposes cblas_sgemm/cblas_dgemm in the test binary: every call the
// library makes is counted and recorded, then forwarded to the CBLAS that
// the binary links (OpenBLAS or the reference BLAS).
#ifndef ZELVAN_TESTS_BLAS_SPY_H_
#define ZELVAN_TESTS_BLAS_SPY_H_

#include <thread>
#include <vector>

namespace zelvan_test {

struct GemmCall {
  bool single;
  int m, n, k;
  const void* a;
  const void* b;
  const void* c;
  std::thread::id thread;  // the thread that made the call
};

void ResetGemmCalls();
std::vector<GemmCall> GemmCalls();

// From now on every call waits, before it forwards, until `threads` calls
// have been inside the spy at once (or ten seconds have passed): a product
// whose calls cannot meet does not run them in parallel.
void MeetInCalls(int threads);
// Whether the calls met since MeetInCalls.
bool CallsMet();

// From now on every call waits, before it forwards, until ReleaseCalls;
// CallsHeld counts the calls waiting.
void HoldCalls();
void ReleaseCalls();
int CallsHeld();

}  // namespace zelvan_test

#endif  // ZELVAN_TESTS_BLAS_SPY_H_

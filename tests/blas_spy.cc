// SPDX-License-Identifier: Apache-2.0
#include "blas_spy.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zelvan_test {
namespace {
// Guards calls, which Record, ResetGemmCalls and GemmCalls all touch; the atfork handlers take it
// before fork() and release it in both parent and child.
std::mutex mutex;
// Every recorded call, in arrival order; the reserve in ResetGemmCalls lets the first 65536
// push_backs in Record run without allocating.
std::vector<GemmCall> calls;
// Held across fork(): a child forked while another thread records must not
// inherit the lock taken.
[[maybe_unused]] const int forkSafe =
    pthread_atfork([] { mutex.lock(); }, [] { mutex.unlock(); }, [] { mutex.unlock(); });

// Zero means no meeting is asked for; MeetInCalls sets it last, after resetting inside and met, so
// a call that sees a nonzero size also sees the reset counters.
std::atomic<int> meetingSize{0};
std::atomic<int> inside{0};
std::atomic<bool> met{false};
std::atomic<bool> holding{false};
std::atomic<int> held{0};

// Records first, then waits while held, then waits for the meeting; every wait comes before the
// caller forwards, so the real gemm starts only once these waits are over.
void Record(const GemmCall& call) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  if (holding) {
    ++held;
    while (holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --held;
  }
  const int want = meetingSize.load();
  if (want == 0) return;
  // fetch_add returns the count before this call, so the call that brings the count to want sets
  // met. For want 2: the first call makes it 1 and waits, the second makes it 2 and sets met, and
  // both leave. met stays true until the next MeetInCalls, so later calls do not wait.
  if (inside.fetch_add(1) + 1 >= want) met = true;
  // Calls that run one after another never meet: each waits the full ten seconds, then forwards
  // anyway, and CallsMet stays false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!met && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  inside.fetch_sub(1);
}

template <class F>
F Next(const char* name) {
  // RTLD_NEXT finds the next definition after this object in symbol lookup order, which is the
  // CBLAS the binary links rather than the spy itself; with no such definition there is nothing to
  // forward to, so the process aborts.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "blas_spy: no %s after the spy\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}
}  // namespace

void ResetGemmCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  calls.clear();
  // Recording must not allocate, so allocation-failure cases can spy too.
  calls.reserve(1 << 16);
}
// Resets the counters before it publishes the size; calls already waiting in an earlier meeting
// keep waiting for the old met flag.
void MeetInCalls(int threads) {
  inside = 0;
  met = false;
  meetingSize = threads;
}
bool CallsMet() { return met; }
void HoldCalls() { holding = true; }
void ReleaseCalls() { holding = false; }
int CallsHeld() { return held; }

// Returns a copy taken under the lock, so the caller can read it while other threads keep
// recording.
std::vector<GemmCall> GemmCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

}  // namespace zelvan_test

using SgemmFn = void (*)(int, int, int, int, int, int, float, const float*, int, const float*, int, float, float*, int);
using DgemmFn = void (*)(int, int, int, int, int, int, double, const double*, int, const double*, int, double, double*,
                         int);

extern "C" __attribute__((visibility("default"))) void cblas_sgemm(int order, int transA, int transB, int m, int n,
                                                                   int k, float alpha, const float* a, int lda,
                                                                   const float* b, int ldb, float beta, float* c,
                                                                   int ldc) {
  // A function-local static, so the lookup runs once and its initialization is thread-safe.
  static const SgemmFn next = zelvan_test::Next<SgemmFn>("cblas_sgemm");
  // The first field is true for single precision; Record runs before next, so hold and meet delay
  // the real gemm.
  zelvan_test::Record({true, m, n, k, a, b, c, std::this_thread::get_id()});
  next(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

extern "C" __attribute__((visibility("default"))) void cblas_dgemm(int order, int transA, int transB, int m, int n,
                                                                   int k, double alpha, const double* a, int lda,
                                                                   const double* b, int ldb, double beta, double* c,
                                                                   int ldc) {
  static const DgemmFn next = zelvan_test::Next<DgemmFn>("cblas_dgemm");
  zelvan_test::Record({false, m, n, k, a, b, c, std::this_thread::get_id()});
  next(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

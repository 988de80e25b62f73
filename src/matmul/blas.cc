// SPDX-License-Identifier: Apache-2.0
#include "matmul/blas.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "matmul/cblas.h"

namespace zelvan {
namespace {

// Serialised calls, and a fork, take this; a fork also waits for the
// counted calls to leave.
std::mutex aloneMutex;

void PrepareFork() {
  aloneMutex.lock();
  BlasCall::forking.store(true, std::memory_order_seq_cst);
  while (BlasCall::inFlight.load(std::memory_order_seq_cst) != 0) {
    std::this_thread::yield();
  }
}
void ParentAfterFork() {
  BlasCall::forking.store(false, std::memory_order_seq_cst);
  aloneMutex.unlock();
}
// Calls of the parent's other threads were counted out before the fork,
// and none can be waiting at the lock but this thread's.
void ChildAfterFork() { ParentAfterFork(); }

// At the first call rather than at load: fork() runs the newest handlers
// first, and ours must wait for the calls in flight before a BLAS's own
// handler (registered when the BLAS loaded) acts on its threads.
void RegisterForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork); });
}

template <typename R>
int Ask(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    return -1;
  }
  using Query = R (*)();
  return static_cast<int>(reinterpret_cast<Query>(symbol)());
}

bool Has(void* handle, const char* name) { return dlsym(handle, name) != nullptr; }

}  // namespace

BlasCalls CallsFor(const BlasFacts& f) {
  if (f.openblasParallel == 0) {
    // Debian's serial OpenBLAS shares its buffers between calls unlocked.
    return BlasCalls::kSerialized;
  }
  if (f.openblasParallel > 0) {
    return f.openblasParallel == 1 && f.openblasThreads == 1 ? BlasCalls::kTiles : BlasCalls::kOneCall;
  }
  if (f.blisOpenmp >= 0) {
    return f.blisOpenmp == 0 && f.blisThreads <= 1 ? BlasCalls::kTiles : BlasCalls::kOneCall;
  }
  if (f.mklThreads >= 0) {
    return f.mklThreads == 1 ? BlasCalls::kTiles : BlasCalls::kOneCall;
  }
  if (f.openmpRuntime) {
    return BlasCalls::kOneCall;
  }
  return f.knownSingleThreaded ? BlasCalls::kTiles : BlasCalls::kOneCall;
}

BlasFacts ProbeBlas() {
  // The object that serves the library's cblas_sgemm, searched with its
  // own dependencies (OpenBLAS's libblas.so.3 is a front for
  // libopenblas.so.0); the global scope when it cannot be opened by name
  // (a BLAS linked into the executable, or a wrapper there).
  void* handle = nullptr;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&cblas_sgemm), &info) != 0 && info.dli_fname != nullptr) {
    handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  }
  void* scope = handle != nullptr ? handle : RTLD_DEFAULT;
  BlasFacts f;
  f.openblasParallel = Ask<int>(scope, "openblas_get_parallel");
  f.openblasThreads = Ask<int>(scope, "openblas_get_num_threads");
  f.blisOpenmp = Ask<long>(scope, "bli_info_get_enable_openmp");
  f.blisThreads = Ask<long>(scope, "bli_thread_get_num_threads");
  f.mklThreads = Ask<int>(scope, "mkl_get_max_threads");
  f.openmpRuntime = Has(scope, "omp_get_max_threads");
  // The reference CBLAS's error globals; BLIS's batched gemm, which its
  // libblas.so.3 exports without its bli_ queries; ATLAS's build record.
  f.knownSingleThreaded =
      Has(scope, "CBLAS_CallFromC") || Has(scope, "cblas_sgemm_batch") || Has(scope, "ATL_buildinfo");
  if (handle != nullptr) {
    dlclose(handle);
  }
  return f;
}

std::atomic<int> processBlasCalls{-1};

// Racing first callers probe alike.
BlasCalls ProbeProcessBlas() {
  RegisterForkHandlers();
  const BlasCalls calls = CallsFor(ProbeBlas());
  processBlasCalls.store(static_cast<int>(calls), std::memory_order_release);
  return calls;
}

std::atomic<long> BlasCall::inFlight{0};
std::atomic<bool> BlasCall::forking{false};

void BlasCall::EnterAlone() {
  aloneMutex.lock();
  alone = true;
}

void BlasCall::LeaveAlone() { aloneMutex.unlock(); }

void BlasCall::WaitForFork() {
  // Step aside while the fork waits for the others, then wait for it.
  inFlight.fetch_sub(1, std::memory_order_seq_cst);
  for (;;) {
    { const std::lock_guard<std::mutex> lock(aloneMutex); }
    inFlight.fetch_add(1, std::memory_order_seq_cst);
    if (!forking.load(std::memory_order_seq_cst)) {
      return;
    }
    inFlight.fetch_sub(1, std::memory_order_seq_cst);
  }
}

}  // namespace zelvan

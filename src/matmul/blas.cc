// SPDX-License-Identifier: Apache-2.0
#include "matmul/blas.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>

#include "matmul/cblas.h"

namespace zelvan {
namespace {

pthread_rwlock_t gate;

// A writer waiting (a fork) holds back new calls, so that host threads that
// keep calling cannot starve it. Nothing takes the gate twice.
int MakeGate() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  const int made = pthread_rwlock_init(&gate, &attr);
  pthread_rwlockattr_destroy(&attr);
  return made;
}
[[maybe_unused]] const int gateReady = MakeGate();

void CloseGate() { pthread_rwlock_wrlock(&gate); }
void OpenGate() { pthread_rwlock_unlock(&gate); }
// The parent's callers that wait at the gate do not exist in the child, but
// the lock still counts them: unlocking would hand it to them. Only the
// forking thread is left, so a fresh gate is the same state without them.
void NewGate() { MakeGate(); }

// At the first call rather than at load: fork() runs the newest handlers
// first, and ours must wait for the calls in flight before a BLAS's own
// handler (registered when the BLAS loaded) acts on its threads.
void RegisterForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(&CloseGate, &OpenGate, &NewGate); });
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

BlasCalls ProcessBlasCalls() {
  // -1 until probed; racing first callers probe alike.
  static std::atomic<int> decided{-1};
  int calls = decided.load(std::memory_order_relaxed);
  if (calls < 0) {
    calls = static_cast<int>(CallsFor(ProbeBlas()));
    decided.store(calls, std::memory_order_relaxed);
  }
  return static_cast<BlasCalls>(calls);
}

BlasCall::BlasCall() {
  RegisterForkHandlers();
  if (ProcessBlasCalls() == BlasCalls::kSerialized) {
    pthread_rwlock_wrlock(&gate);
  } else {
    pthread_rwlock_rdlock(&gate);
  }
}

BlasCall::~BlasCall() { pthread_rwlock_unlock(&gate); }

}  // namespace zelvan

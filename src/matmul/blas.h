// SPDX-License-Identifier: Apache-2.0
// The host's CBLAS: which one serves the process and how the library may
// call it. Decided once per process, from the library that provides
// cblas_sgemm and what that library reports of itself.
#ifndef ZELVAN_MATMUL_BLAS_H_
#define ZELVAN_MATMUL_BLAS_H_

#include <atomic>

namespace zelvan {

enum class BlasCalls {
  // Single-threaded and safe from several threads at once: a large
  // column-major float product runs as tiles on the caller and the pool.
  kTiles,
  // Threads itself, or is not known: one call over the whole product. It
  // parallelises better than tiles would, and nothing of the library's
  // runs beside it.
  kOneCall,
  // Not safe from two threads at once: one call at a time, process-wide.
  kSerialized,
};

// What a CBLAS reports of itself; -1 where it has no such query.
struct BlasFacts {
  int openblasParallel = -1;         // openblas_get_parallel: 0 serial, 1 pthreads, 2 OpenMP
  int openblasThreads = -1;          // openblas_get_num_threads
  int blisOpenmp = -1;               // bli_info_get_enable_openmp
  int blisThreads = -1;              // bli_thread_get_num_threads
  int mklThreads = -1;               // mkl_get_max_threads
  bool openmpRuntime = false;        // an OpenMP runtime among its dependencies
  bool knownSingleThreaded = false;  // reference CBLAS, BLIS's libblas, ATLAS
};

BlasCalls CallsFor(const BlasFacts& facts);

// The facts of the CBLAS that serves cblas_sgemm in this process.
BlasFacts ProbeBlas();

// CallsFor(ProbeBlas()), probed on the first call; -1 until then.
extern std::atomic<int> processBlasCalls;
BlasCalls ProbeProcessBlas();
inline BlasCalls ProcessBlasCalls() {
  const int calls = processBlasCalls.load(std::memory_order_acquire);
  return calls >= 0 ? static_cast<BlasCalls>(calls) : ProbeProcessBlas();
}

// Held around every BLAS call the library makes; alone, for the whole
// call, where the BLAS is kSerialized. A fork waits until no call is in
// flight and holds new ones back until it is done: a BLAS that stops its
// threads for a fork (OpenBLAS's pthread build) would otherwise strand a
// call in the parent, and a child would inherit the BLAS inside a call,
// perhaps holding its own locks. A counter, not a lock, on the common path:
// a product of a few hundred multiply-adds must not pay for more.
class BlasCall {
 public:
  BlasCall() {
    if (ProcessBlasCalls() == BlasCalls::kSerialized) {
      EnterAlone();
      return;
    }
    // Announce the call, then look for a fork: the fork raises its flag,
    // then counts the calls, so one of the two sees the other.
    inFlight.fetch_add(1, std::memory_order_seq_cst);
    if (forking.load(std::memory_order_seq_cst)) {
      WaitForFork();
    }
  }
  ~BlasCall() {
    if (alone) {
      LeaveAlone();
      return;
    }
    inFlight.fetch_sub(1, std::memory_order_release);
  }
  BlasCall(const BlasCall&) = delete;
  BlasCall& operator=(const BlasCall&) = delete;

  static std::atomic<long> inFlight;
  static std::atomic<bool> forking;

 private:
  void EnterAlone();
  void LeaveAlone();
  static void WaitForFork();
  bool alone = false;
};

}  // namespace zelvan

#endif  // ZELVAN_MATMUL_BLAS_H_

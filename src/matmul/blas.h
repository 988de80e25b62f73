// SPDX-License-Identifier: Apache-2.0
// The host's CBLAS: which one serves the process and how the library may
// call it. Decided once per process, from the library that provides
// cblas_sgemm and what that library reports of itself.
#ifndef ZELVAN_MATMUL_BLAS_H_
#define ZELVAN_MATMUL_BLAS_H_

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
  int openblasParallel = -1;  // openblas_get_parallel: 0 serial, 1 pthreads, 2 OpenMP
  int openblasThreads = -1;   // openblas_get_num_threads
  int blisOpenmp = -1;        // bli_info_get_enable_openmp
  int blisThreads = -1;       // bli_thread_get_num_threads
  int mklThreads = -1;        // mkl_get_max_threads
  bool openmpRuntime = false;  // an OpenMP runtime among its dependencies
  bool knownSingleThreaded = false;  // reference CBLAS, BLIS's libblas, ATLAS
};

BlasCalls CallsFor(const BlasFacts& facts);

// The facts of the CBLAS that serves cblas_sgemm in this process.
BlasFacts ProbeBlas();

// CallsFor(ProbeBlas()), probed on first use.
BlasCalls ProcessBlasCalls();

// Held around every BLAS call the library makes: shared, or alone where
// the BLAS is kSerialized. fork() takes it alone, so a fork waits for the
// library's calls in flight: a BLAS that stops its threads for a fork
// (OpenBLAS's pthread build) would otherwise strand a call in the parent,
// and a child would inherit the BLAS inside a call.
class BlasCall {
 public:
  BlasCall();
  ~BlasCall();
  BlasCall(const BlasCall&) = delete;
  BlasCall& operator=(const BlasCall&) = delete;
};

}  // namespace zelvan

#endif  // ZELVAN_MATMUL_BLAS_H_

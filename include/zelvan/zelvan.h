// SPDX-License-Identifier: Apache-2.0
// zelvan: numeric operator kernels for a host ML framework.
//
// This header is the library's manual. Every operator works on flat,
// caller-owned buffers, runs its validation before it touches anything, and
// reports a failure as an int status code plus one fixed English message
// handed to the host's log sink at level 3. The library never allocates,
// frees or keeps a caller buffer.
//
// Threads
//   Element-wise operators, the two *OnCallingThread entry points and every
//   product the library does not tile run on the calling thread alone (the
//   BLAS may start threads of its own). Find and a large column-major
//   Matmul<float> on a BLAS the library tiles on (see CBLAS) run on the
//   calling thread first: it works through the call's ranges or tiles
//   itself, and pool workers help only where the call's work pays for
//   waking them, taking what is left when they arrive. So no call waits
//   for a worker the scheduler has not run, nor behind another host
//   thread's call, and a batch too small to split never touches the pool.
//   Every operator may be called from several host threads at once on
//   disjoint outputs.
//   The pool has up to one worker per CPU in the affinity mask of the
//   thread that creates it (the first Find, or the first product that
//   needs it); workers start only when a call asks for help, and idle ones
//   sleep. The library starts no other thread and links no OpenMP runtime.
//   SetMaxThreads caps the threads of any one call, the calling thread
//   included; by default the cap is the pool's size, lowered to the CPUs
//   of the process's cgroup v2 quota. A host with a pool of its own, or a
//   rule of no library threads, sets 1: no call then starts a thread. The
//   cap never changes a result: Find's ranges and Matmul's tiles follow the
//   pool's size, whoever runs them.
//   Which entry point: Find at any batch size (below the size where
//   helpers pay, it is FindOnCallingThread with Find's per-range results);
//   FindOnCallingThread where a whole batch must stop at its first failing
//   key. Matmul for any product; MatmulOnCallingThread where the host wants
//   one BLAS call on its own thread whatever the BLAS.
//
// fork()
//   Every operator may be called in a forked child, at any depth, also when
//   the parent had used the pool and the tiled product or was inside them on
//   other threads. The child gets an empty pool of the same size, whose
//   workers start when a call of the child's asks for help; the parent's
//   queued work is not run there, and the parent carries on unaffected. A
//   fork waits for the BLAS calls the library has in flight, so the child
//   never inherits the BLAS inside one of them. The host's CBLAS must
//   survive fork itself (see CBLAS below). Load the library before forking:
//   it learns of a fork from handlers it registers when it is loaded.
//
// Aliasing
//   FloorMod and Select may write out to the very same buffer as an array
//   operand (x or y). Nothing else may overlap: not the output of a compare
//   with its operands, not C with A or B in Matmul, not Find's out with the
//   keys, the default row or the table, and no output partially overlapping
//   an input of any operator, whose results would then be other ones.
//
// Empty inputs
//   An element-wise operator with n = 0 returns 0 and writes nothing when its
//   pointers are valid, but 2 with its message when one is null (a null
//   pointer is reported whatever n is). Find rejects length 0 (status 1,
//   "Length is 0, but keys is not none, please check your input.") and
//   Matmul a zero dimension (status 5). A host skips the call for an empty
//   tensor.
//
// The log sink
//   Messages logged before a sink is installed are dropped, not kept. The
//   first non-null sink stays installed for the rest of the process and
//   cannot be removed: it must stay callable as long as the library may log,
//   that is until the process exits or the library is unloaded.
//
// CBLAS
//   The library links no BLAS: cblas_sgemm and cblas_dgemm are resolved in
//   the host process, which links a CBLAS of its choice. Once per process,
//   at the first product, the library asks the library that serves
//   cblas_sgemm what it is (openblas_get_parallel, BLIS's and MKL's
//   queries, an OpenMP runtime among its dependencies, the reference
//   CBLAS's and ATLAS's own symbols) and calls it accordingly:
//     tiles     single-threaded and safe from several threads at once: a
//               column-major float product of 2^21 multiply-adds or more is
//               cut into tiles, one cblas_sgemm each, on the caller and the
//               pool; smaller ones, and every other product, one call;
//     one call  threads itself, or unknown: one call over the whole
//               product, which the BLAS parallelises itself;
//     one at a time  not safe from two threads at once: one call over the
//               whole product, and never two at once in the process,
//               whatever entry point or host thread makes them.
//   Debian 12's builds, as the library's test matrix found them (each C
//   checked against a reference, from one and two host threads, and in
//   forked children and grandchildren of a parent that used the product,
//   also while another thread was inside it):
//     package               concurrent calls  after fork()         Matmul
//     libblas3 (reference)  safe              survives             tiles
//     libopenblas0-serial   WRONG results     survives             one at a time
//     libopenblas0-pthread  safe              survives (1)         one call (2)
//     libopenblas0-openmp   safe              child hangs (3)      one call
//     libblis4-serial       safe              survives             tiles
//     libblis4-pthread      safe              survives             tiles (4)
//     libblis4-openmp       safe              survives on one      one call
//                                             thread, hangs (3) on
//                                             several
//     libatlas3-base        safe              survives             tiles
//   (1) The library's calls in flight finish before the fork; a gemm the
//       host itself has in flight on another thread when it forks hangs
//       in the parent: OpenBLAS stops its threads under it.
//   (2) Tiles when OPENBLAS_NUM_THREADS=1 (or on one CPU).
//   (3) In the child's first gemm, once the parent ran one on several
//       OpenMP threads: that team does not exist in the child.
//   (4) BLIS's pthread build runs one thread a call unless BLIS_NUM_THREADS
//       says otherwise, which its libblas.so.3 does not let the library
//       see; with it set, each tile starts threads of its own.
//   Recommended: a host that forks, libopenblas0-pthread (link -lopenblas
//   from libopenblas-pthread-dev): safe from host threads, survives fork,
//   parallel on every product. A host that calls from threads of its own,
//   libblis4-serial: no threads of its own beside the host's, and large
//   column-major float products tiled on the library's capped pool.
#ifndef ZELVAN_ZELVAN_H_
#define ZELVAN_ZELVAN_H_

#if defined(_WIN32)
#define ZELVAN_API
#else
#define ZELVAN_API __attribute__((visibility("default")))
#endif

/// The library's version: these are 1.2.0.
#define ZELVAN_VERSION_MAJOR 1
#define ZELVAN_VERSION_MINOR 2
#define ZELVAN_VERSION_PATCH 0

namespace zelvan {

/// Status codes returned by every operator.
constexpr int STATUS_SUCCESS = 0;        ///< completed, output written
constexpr int STATUS_ERROR = 1;          ///< bad size/length, probe bound hit, or pool creation failed
constexpr int STATUS_NULL_POINTER = 2;   ///< a required pointer (or a table array) is null
constexpr int STATUS_EMPTY_KEY = 3;      ///< Find: a key equals the table's emptyKey
constexpr int STATUS_DELETED_KEY = 4;    ///< Find: a key equals the table's deletedKey
constexpr int STATUS_INVALID_PARAM = 5;  ///< inconsistent parameters (table or MatMulParams)

/// The only level the library emits.
constexpr int LOG_LEVEL_ERROR = 3;

/// Host log sink: called with the level and a NUL-terminated message without
/// prefix or line end. The text is valid only during the call. It is called
/// on the thread that called the failing operator, never on a library
/// thread; host threads calling at once may call it at once, so it must be
/// thread-safe.
using ExternalLogFunc = void (*)(int level, const char* message);

/// Installs the host's log sink. The first non-null sink stays installed for
/// the rest of the process; later calls (any argument) change nothing.
/// Install it before calling operators from several threads; messages
/// logged before it is installed are dropped.
/// @returns 0 always.
ZELVAN_API int SetExternalLogFunc(ExternalLogFunc logFunc);

/// Caps the threads that any one call of Find or Matmul uses, the calling
/// thread included: maxThreads - 1 pool workers at most help a call. 1 runs
/// every call on the calling thread alone, and the library then starts no
/// thread; 0 restores the default. The cap changes only how many threads
/// share a call's work, never its results: Find's ranges and Matmul's tiles
/// follow the pool's size (CPUs in the affinity mask). It does not reach a
/// BLAS that threads itself. May be called at any time, from any thread.
/// @returns 0, or 5 with "maxThreads must not be negative." when maxThreads
///          is negative; the cap is then unchanged.
/// @since 1.2
ZELVAN_API int SetMaxThreads(int maxThreads);

/// The cap in force: the last positive SetMaxThreads value, or by default
/// the CPUs in the affinity mask of the thread that created the pool,
/// lowered to the CPUs that the process's cgroup v2 quota (cpu.max) allows.
/// @since 1.2
ZELVAN_API int GetMaxThreads();

// ---------------------------------------------------------------------------
// Comparisons: out[i] = x op y, one byte (0 or 1) per element, for T = int
// and T = long. x is always the left-hand side. The caller guarantees every
// array holds n elements; out must not overlap an operand.
// @returns 0, or 2 with "Parameter verification failed for the Less Op."
//          (resp. "... Greater Op.") when a pointer argument is null (even
//          when n is 0); out is then untouched. The message is allocated
//          only on that path: std::bad_alloc there, or a throwing sink's
//          exception, reaches the caller. The same holds for every operator.
// ---------------------------------------------------------------------------
template <typename T>
ZELVAN_API int Less(T* x, T* y, bool* out, unsigned long n);
template <typename T>
ZELVAN_API int Less(T* x, T y, bool* out, unsigned long n);
template <typename T>
ZELVAN_API int Less(T x, T* y, bool* out, unsigned long n);
template <typename T>
ZELVAN_API int Greater(T* x, T* y, bool* out, unsigned long n);
template <typename T>
ZELVAN_API int Greater(T* x, T y, bool* out, unsigned long n);
template <typename T>
ZELVAN_API int Greater(T x, T* y, bool* out, unsigned long n);

// ---------------------------------------------------------------------------
// FloorMod: out[i] = truncated remainder of x by y, for T = float and
// T = double, exactly fmodf/fmod of the operands (bit for bit; NaN where
// they give NaN) in every position. Despite the name, it is not the floored
// modulo of Python or NumPy: the sign of a result is the dividend's, so
// FloorMod(-7, 3) is -1 where Python's -7 % 3 is 2, and FloorMod(7, -3) is 1
// where Python gives -2. out may be the very same buffer as an array
// operand.
// @note Runs in the caller's floating-point environment and gives what
//       fmodf/fmod give in it: the rounding mode (nearest, upward, downward,
//       toward zero) changes no result, as every remainder is exact; with
//       subnormals flushed to zero (MXCSR FTZ/DAZ, FPCR.FZ), an element
//       whose operand or result is subnormal is fmodf/fmod's own result in
//       that environment, and every other element is unaffected.
// @returns 0, or 2 with "Parameter verification failed for the FloorMod Op."
//          when a pointer argument is null; out is then untouched.
// ---------------------------------------------------------------------------
template <typename T>
ZELVAN_API int FloorMod(T* x, T* y, T* out, unsigned long n);
template <typename T>
ZELVAN_API int FloorMod(T x, T* y, T* out, unsigned long n);
template <typename T>
ZELVAN_API int FloorMod(T* x, T y, T* out, unsigned long n);

// ---------------------------------------------------------------------------
// Select (T = long): out[i] = cond[i] ? x[i] : y[i]. Any non-zero condition
// byte counts as true. out may be the very same array as x or y.
// @returns 0, or 2 with "Parameter verification failed for the Select Op."
//          when a pointer argument is null; out is then untouched.
// ---------------------------------------------------------------------------
template <typename T>
ZELVAN_API int Select(bool* cond, T* x, T* y, T* out, unsigned long n);

// ---------------------------------------------------------------------------
// Matmul
// ---------------------------------------------------------------------------

/// The CBLAS values of MatMulParams' order and transpositions.
constexpr int ORDER_ROW_MAJOR = 101;  ///< CblasRowMajor
constexpr int ORDER_COL_MAJOR = 102;  ///< CblasColMajor
constexpr int NO_TRANSPOSE = 111;     ///< CblasNoTrans
constexpr int TRANSPOSE = 112;        ///< CblasTrans (CblasConjTrans, 113, is rejected)

/// One general product C <- alpha * op(A) * op(B) + beta * C in CBLAS terms.
/// order: ORDER_ROW_MAJOR or ORDER_COL_MAJOR. transA/transB: NO_TRANSPOSE or
/// TRANSPOSE. Valid when m, n, k
/// are positive, every leading dimension is at least the contiguous extent
/// of its matrix as stored (and at least 1), and alpha and beta are finite.
/// The layout (field order and widths) is part of the binary interface.
template <typename T>
struct MatMulParams {
  int order;
  int transA;
  int transB;
  int m;
  int n;
  int k;
  T alpha;
  int lda;
  int ldb;
  T beta;
  int ldc;
};

/// Multiplies through the cblas_sgemm / cblas_dgemm that the host process
/// provides (the library links no BLAS), as that BLAS allows (see CBLAS
/// above): one call over the whole product, or, for a large column-major
/// float product on a BLAS the library tiles on, tiles of about
/// ceil(m/t) x ceil(n/t) (t the pool's size, at least 32 x 32), one
/// cblas_sgemm each, run by the caller and up to GetMaxThreads() - 1 pool
/// workers. The caller guarantees the buffers are as large as params
/// implies. Only the m x n block of C is written.
/// @returns 0; 2 when a, b or c is null, or 5 when params is invalid (both
///          with "Parameter verification failed for the Matmul Op."); 1 with
///          "Failed to create ThreadPool singleton instance." when a tiled
///          product cannot create the worker pool. C is untouched on
///          failure. Throws std::bad_alloc if the tile list cannot grow.
template <typename T>
ZELVAN_API int Matmul(T* a, T* b, T* c, MatMulParams<T>& params);

/// Matmul on the calling thread alone, in either order: the same checks,
/// messages and statuses as Matmul (but never 1: there is no pool), then
/// exactly one cblas_sgemm / cblas_dgemm call over the whole matrices
/// (one at a time process-wide where the BLAS needs it, see CBLAS). It
/// starts no thread; the BLAS may thread on its own.
/// @since 1.1
template <typename T>
ZELVAN_API int MatmulOnCallingThread(T* a, T* b, T* c, MatMulParams<T>& params);

// ---------------------------------------------------------------------------
// Find
// ---------------------------------------------------------------------------

/// A host-owned open-addressing dense hash table. Bucket b holds key
/// bucketKeys[b] and the row bucketValues[b * valueSize ...]. A key k sits on
/// its probe sequence home = k & (numBuckets - 1), then offsets 1, 3, 6, 10...
/// (triangular), with no emptyKey bucket before it on that sequence.
struct TableInfo {
  long numBuckets;            ///< power of two, at least 1
  long valueSize;             ///< floats per row, 0 or more
  long emptyKey;              ///< marks a free bucket
  long deletedKey;            ///< marks a removed entry; differs from emptyKey
  const long* bucketKeys;     ///< numBuckets keys
  const float* bucketValues;  ///< numBuckets rows of valueSize floats
};

/// Looks up keys[0..length) in the table; row i of out (out + i * valueSize)
/// receives the stored row, or defaultValue for an absent key. The batch is
/// cut into one contiguous range per pool worker (the pool is created by
/// the first call that passes validation); the calling thread runs them,
/// helped by pool workers only where the batch pays for waking them (see
/// Threads). The table, keys and defaultValue must not change until Find
/// returns. Call it only from host threads, not from a sink.
/// @returns 0 on success, or the first failing validation step:
///   2 "Parameter verification failed for the Find Op." (a null pointer),
///   5 "Empty and deleted key cannot be equal.",
///   1 "numBuckets is invalid.", 5 "numBuckets must be power of 2.",
///   1 "valueSize is invalid.", 1 "Length value is invalid.",
///   1 "Length is 0, but keys is not none, please check your input.",
///   1 "Failed to create the thread pool." (out untouched in all of these);
/// or, from the lookup, 3 "Using the emptyKey as a table key is not allowed",
///   4 "Using the deletedKey as a table key is not allowed",
///   1 "Internal error in MutableDenseHashTable lookup" (table full without
///   the key). A failing key's range stops there: earlier rows of that range
///   and every other range are written, the failing row and the rest of its
///   range are not. One message per failing range, in range order, and the
///   first failing range's code is returned.
/// Every message reaches the sink on the calling thread before Find
/// returns, so a host can tie it to its call; the sink is never called
/// from a library thread. std::bad_alloc, or a throwing sink's exception,
/// reaches the caller (once no range runs any more). Find never returns or
/// throws while a range it handed out may still run.
ZELVAN_API int Find(const TableInfo& tableInfo, const long* keys, float* out, const float* defaultValue, long length);

/// Find on the calling thread alone: the same checks in the same order, with
/// the same messages and statuses (but never "Failed to create the thread
/// pool."), then the whole batch as one range, looked up as each of Find's
/// ranges is. A failing key stops the batch there: the rows before it are
/// written, its row and every later one are not, its message is logged once
/// and its code returned. It never creates or uses the pool and starts no
/// thread; a throwing sink's exception reaches the caller.
/// Find is as fast at every batch size (docs/performance.md); this entry
/// point differs in stopping the whole batch at its first failing key.
/// @since 1.1
ZELVAN_API int FindOnCallingThread(const TableInfo& tableInfo, const long* keys, float* out, const float* defaultValue,
                                   long length);

// The library provides exactly these instantiations.
extern template int Less<int>(int*, int*, bool*, unsigned long);
extern template int Less<int>(int*, int, bool*, unsigned long);
extern template int Less<int>(int, int*, bool*, unsigned long);
extern template int Less<long>(long*, long*, bool*, unsigned long);
extern template int Less<long>(long*, long, bool*, unsigned long);
extern template int Less<long>(long, long*, bool*, unsigned long);
extern template int Greater<int>(int*, int*, bool*, unsigned long);
extern template int Greater<int>(int*, int, bool*, unsigned long);
extern template int Greater<int>(int, int*, bool*, unsigned long);
extern template int Greater<long>(long*, long*, bool*, unsigned long);
extern template int Greater<long>(long*, long, bool*, unsigned long);
extern template int Greater<long>(long, long*, bool*, unsigned long);
extern template int FloorMod<float>(float*, float*, float*, unsigned long);
extern template int FloorMod<float>(float, float*, float*, unsigned long);
extern template int FloorMod<float>(float*, float, float*, unsigned long);
extern template int FloorMod<double>(double*, double*, double*, unsigned long);
extern template int FloorMod<double>(double, double*, double*, unsigned long);
extern template int FloorMod<double>(double*, double, double*, unsigned long);
extern template int Select<long>(bool*, long*, long*, long*, unsigned long);
extern template int Matmul<float>(float*, float*, float*, MatMulParams<float>&);
extern template int Matmul<double>(double*, double*, double*, MatMulParams<double>&);
extern template int MatmulOnCallingThread<float>(float*, float*, float*, MatMulParams<float>&);
extern template int MatmulOnCallingThread<double>(double*, double*, double*, MatMulParams<double>&);

}  // namespace zelvan

#endif  // ZELVAN_ZELVAN_H_

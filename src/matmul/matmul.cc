// SPDX-License-Identifier: Apache-2.0
// Matmul: validation, then the host's CBLAS, called as that BLAS allows
// (matmul/blas.h); a large column-major float product on a BLAS that runs
// single-threaded is split into tiles that the caller and pool workers
// multiply in parallel.
#include <algorithm>
#include <type_traits>

#include "common/cpu.h"
#include "common/log.h"
#include "common/max_threads.h"
#include "common/prefetch.h"
#include "common/shard.h"
#include "common/thread_pool.h"
#include "matmul/blas.h"
#include "matmul/cblas.h"
#include "matmul/matmul_params.h"
#include "matmul/tiles.h"
#include "zelvan/zelvan.h"

namespace zelvan {
namespace {

constexpr char kMatmulMessage[] = "Parameter verification failed for the Matmul Op.";
constexpr long kMinTile = 32;

void BlasGemm(const MatMulParams<float>& p, const float* a, const float* b, float* c, int m, int n) {
  cblas_sgemm(p.order, p.transA, p.transB, m, n, p.k, p.alpha, a, p.lda, b, p.ldb, p.beta, c, p.ldc);
}
void BlasGemm(const MatMulParams<double>& p, const double* a, const double* b, double* c, int m, int n) {
  cblas_dgemm(p.order, p.transA, p.transB, m, n, p.k, p.alpha, a, p.lda, b, p.ldb, p.beta, c, p.ldc);
}

// Every BLAS call of the library goes through here.
template <typename T>
void Gemm(const MatMulParams<T>& p, const T* a, const T* b, T* c, int m, int n) {
  const BlasCall call;
  BlasGemm(p, a, b, c, m, n);
}

// The pointers, then the record; 0 or the failing status, logged.
template <typename T>
int ValidateMatmul(const T* a, const T* b, const T* c, const MatMulParams<T>& params) {
  if (a == nullptr || b == nullptr || c == nullptr) {
    return LogError(STATUS_NULL_POINTER, kMatmulMessage);
  }
  if (!CheckMatMulParams(params)) {
    return LogError(STATUS_INVALID_PARAM, kMatmulMessage);
  }
  return STATUS_SUCCESS;
}

void MultiplyTile(const float* a, const float* b, float* c, const MatMulParams<float>& p, const Tile& tile) {
  const long r = tile[0];
  const long col = tile[1];
  const float* aOrigin = a + (p.transA == NO_TRANSPOSE ? r : r * p.lda);
  const float* bOrigin = b + (p.transB == NO_TRANSPOSE ? col * p.ldb : col);
  float* cOrigin = c + r + col * p.ldc;
  // The first panels of each operand are streamed in while the BLAS sets
  // up; they are not worth keeping past the tile.
  PrefetchReadStream(aOrigin);
  PrefetchReadStream(bOrigin);
  PrefetchWriteStream(cOrigin);
  Gemm(p, aOrigin, bOrigin, cOrigin, tile[2], tile[3]);
}

// Tiles pay where the BLAS runs each call on one thread and may be called
// from several at once, and the product is large enough.
bool WorthTiling(const MatMulParams<float>& p) {
  const double work = static_cast<double>(p.m) * static_cast<double>(p.n) * static_cast<double>(p.k);
  return p.order == ORDER_COL_MAJOR && work >= Tuning().matmulTileMinWork && (p.m > kMinTile || p.n > kMinTile) &&
         ProcessBlasCalls() == BlasCalls::kTiles;
}

int TiledColumnMajor(const float* a, const float* b, float* c, const MatMulParams<float>& p) {
  ThreadPool* pool = ThreadPool::GetInstance();
  if (pool == nullptr) {
    return LogError(STATUS_ERROR, "Failed to create ThreadPool singleton instance.");
  }
  // The tiles follow the pool's size and the cap only how many threads
  // take them, so C is the same bit for bit under any cap.
  const std::vector<Tile> tiles = BuildTiles(p.m, p.n, pool->GetThreadNum());
  ShareOut(GetMaxThreads(), static_cast<long>(tiles.size()),
           [&](long index) { MultiplyTile(a, b, c, p, tiles[static_cast<size_t>(index)]); });
  return STATUS_SUCCESS;
}

}  // namespace

std::vector<Tile> BuildTiles(int m, int n, int t) {
  const long threads = std::max(1, t);
  const long tileRows = std::max(kMinTile, (threads + m - 1) / threads);
  const long tileCols = std::max(kMinTile, (threads + n - 1) / threads);
  std::vector<Tile> tiles;
  for (long r = 0; r < m; r += tileRows) {
    for (long c = 0; c < n; c += tileCols) {
      tiles.push_back({static_cast<int>(r), static_cast<int>(c), static_cast<int>(std::min(tileRows, m - r)),
                       static_cast<int>(std::min(tileCols, n - c))});
    }
  }
  return tiles;
}

template <typename T>
int Matmul(T* a, T* b, T* c, MatMulParams<T>& params) {
  const int invalid = ValidateMatmul(a, b, c, params);
  if (invalid != STATUS_SUCCESS) {
    return invalid;
  }
  if constexpr (std::is_same_v<T, float>) {
    if (WorthTiling(params)) {
      return TiledColumnMajor(a, b, c, params);
    }
  }
  Gemm(params, a, b, c, params.m, params.n);
  return STATUS_SUCCESS;
}

template <typename T>
int MatmulOnCallingThread(T* a, T* b, T* c, MatMulParams<T>& params) {
  const int invalid = ValidateMatmul(a, b, c, params);
  if (invalid != STATUS_SUCCESS) {
    return invalid;
  }
  Gemm(params, a, b, c, params.m, params.n);
  return STATUS_SUCCESS;
}

template int Matmul<float>(float*, float*, float*, MatMulParams<float>&);
template int Matmul<double>(double*, double*, double*, MatMulParams<double>&);
template int MatmulOnCallingThread<float>(float*, float*, float*, MatMulParams<float>&);
template int MatmulOnCallingThread<double>(double*, double*, double*, MatMulParams<double>&);

}  // namespace zelvan

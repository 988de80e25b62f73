// SPDX-License-Identifier: Apache-2.0
// Built with AVX2; called only where the CPU has it. Compares: the masks of
// 32 elements pack down to bytes (saturating packs keep 0 and -1), one
// lane fix-up, one and with 1, one store. Select: each group of four
// condition bytes widens to 64-bit lanes for a byte blend.
#include <immintrin.h>

#include "tuned_peer.h"

namespace zelvan_bench {
namespace tuned_avx2 {
namespace {

template <class T>
struct Array {
  const T* p;
  __m256i operator()(size_t i) const { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)); }
  T scalar(size_t i) const { return p[i]; }
};
template <class T>
struct Splat {
  T v;
  __m256i lanes;
  __m256i operator()(size_t /*i*/) const { return lanes; }
  T scalar(size_t /*i*/) const { return v; }
};
Splat<int> SplatOf(int v) { return {v, _mm256_set1_epi32(v)}; }
Splat<long> SplatOf(long v) { return {v, _mm256_set1_epi64x(v)}; }

inline void StoreTruth(bool* out, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(bytes, _mm256_set1_epi8(1)));
}

// x < y of 32 ints from i.
template <class X, class Y>
inline void Less32Int(X x, Y y, bool* out, size_t i) {
  __m256i m[4];
  for (int k = 0; k < 4; ++k) {
    m[k] = _mm256_cmpgt_epi32(y(i + 8 * k), x(i + 8 * k));
  }
  const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(m[0], m[1]), _mm256_packs_epi32(m[2], m[3]));
  // Each 128-bit lane holds the low then the high halves of four vectors.
  StoreTruth(out + i, _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// x < y of 32 longs from i. A 64-bit mask packs into two equal words and
// then two equal bytes; the last pack keeps one of each.
template <class X, class Y>
inline void Less32Long(X x, Y y, bool* out, size_t i) {
  __m256i m[8];
  for (int k = 0; k < 8; ++k) {
    m[k] = _mm256_cmpgt_epi64(y(i + 4 * k), x(i + 4 * k));
  }
  const __m256i low = _mm256_packs_epi16(_mm256_packs_epi32(m[0], m[1]), _mm256_packs_epi32(m[2], m[3]));
  const __m256i high = _mm256_packs_epi16(_mm256_packs_epi32(m[4], m[5]), _mm256_packs_epi32(m[6], m[7]));
  // Words now hold two elements each, vector k's first two in lane 0 and
  // its last two in lane 1: interleave the lanes word by word.
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xd8);
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                         4, 5, 12, 13, 6, 7, 14, 15);
  StoreTruth(out + i, _mm256_shuffle_epi8(words, order));
}

template <class T, class X, class Y>
inline void LessOf(X x, Y y, bool* out, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    if constexpr (sizeof(T) == 4) {
      Less32Int(x, y, out, i);
    } else {
      Less32Long(x, y, out, i);
    }
  }
  for (; i < n; ++i) {
    out[i] = x.scalar(i) < y.scalar(i);
  }
}

}  // namespace

void LessAA(const int* x, const int* y, bool* out, size_t n) { LessOf<int>(Array<int>{x}, Array<int>{y}, out, n); }
void LessAS(const int* x, int y, bool* out, size_t n) { LessOf<int>(Array<int>{x}, SplatOf(y), out, n); }
void LessSA(int x, const int* y, bool* out, size_t n) { LessOf<int>(SplatOf(x), Array<int>{y}, out, n); }
void LessAA(const long* x, const long* y, bool* out, size_t n) { LessOf<long>(Array<long>{x}, Array<long>{y}, out, n); }
void LessAS(const long* x, long y, bool* out, size_t n) { LessOf<long>(Array<long>{x}, SplatOf(y), out, n); }
void LessSA(long x, const long* y, bool* out, size_t n) { LessOf<long>(SplatOf(x), Array<long>{y}, out, n); }

void Select(const unsigned char* cond, const long* x, const long* y, long* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256i zero = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(_mm_loadu_si32(cond + i)), _mm256_setzero_si256());
    const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(xv, yv, zero));
  }
  for (; i < n; ++i) {
    out[i] = cond[i] != 0 ? x[i] : y[i];
  }
}

}  // namespace tuned_avx2
}  // namespace zelvan_bench

// SPDX-License-Identifier: Apache-2.0
// Built with AVX-512 F, BW, DQ and VL; called only where the CPU has them.
// Compares: the mask bits of 64 elements join into one 64-bit mask that
// becomes 64 bytes of 0 or 1 in one zero-masked move and one store. Select:
// one 64-bit mask from the condition bytes, eight 64-bit blends under it.
#include <immintrin.h>

#include "tuned_peer.h"

namespace zelvan_bench {
namespace tuned_avx512 {
namespace {

// x < y of 64 elements from i: a(k) and b(k) load vector k of each side.
template <class A, class B>
inline __mmask64 Less64Int(A a, B b) {
  const __mmask32 low = _mm512_kunpackw(_mm512_cmplt_epi32_mask(a(1), b(1)), _mm512_cmplt_epi32_mask(a(0), b(0)));
  const __mmask32 high = _mm512_kunpackw(_mm512_cmplt_epi32_mask(a(3), b(3)), _mm512_cmplt_epi32_mask(a(2), b(2)));
  return _mm512_kunpackd(high, low);
}

template <class A, class B>
inline __mmask64 Less64Long(A a, B b) {
  __mmask16 pairs[4];
  for (int k = 0; k < 4; ++k) {
    pairs[k] = _mm512_kunpackb(_mm512_cmplt_epi64_mask(a(2 * k + 1), b(2 * k + 1)),
                               _mm512_cmplt_epi64_mask(a(2 * k), b(2 * k)));
  }
  return _mm512_kunpackd(_mm512_kunpackw(pairs[3], pairs[2]), _mm512_kunpackw(pairs[1], pairs[0]));
}

inline void StoreTruth(bool* out, __mmask64 k) {
  _mm512_storeu_si512(out, _mm512_maskz_mov_epi8(k, _mm512_set1_epi8(1)));
}

template <class T, class Less64, class X, class Y>
inline void Less(Less64 less64, X x, Y y, bool* out, size_t n) {
  constexpr size_t kPerVector = 64 / sizeof(T);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    StoreTruth(out + i,
               less64([&](int k) { return x(i + k * kPerVector); }, [&](int k) { return y(i + k * kPerVector); }));
  }
  for (; i < n; ++i) {
    out[i] = x.scalar(i) < y.scalar(i);
  }
}

template <class T>
struct Array {
  const T* p;
  __m512i operator()(size_t i) const { return _mm512_loadu_si512(p + i); }
  T scalar(size_t i) const { return p[i]; }
};
template <class T>
struct Splat {
  T v;
  __m512i lanes;
  __m512i operator()(size_t /*i*/) const { return lanes; }
  T scalar(size_t /*i*/) const { return v; }
};
Splat<int> SplatOf(int v) { return {v, _mm512_set1_epi32(v)}; }
Splat<long> SplatOf(long v) { return {v, _mm512_set1_epi64(v)}; }

template <class T, class X, class Y>
inline void LessOf(X x, Y y, bool* out, size_t n) {
  if constexpr (sizeof(T) == 4) {
    Less<T>([](auto a, auto b) { return Less64Int(a, b); }, x, y, out, n);
  } else {
    Less<T>([](auto a, auto b) { return Less64Long(a, b); }, x, y, out, n);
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
  for (; i + 64 <= n; i += 64) {
    const __m512i c = _mm512_loadu_si512(cond + i);
    const __mmask64 k = _mm512_test_epi8_mask(c, c);
    for (int j = 0; j < 8; ++j) {
      const auto lanes = static_cast<__mmask8>(_cvtmask64_u64(_kshiftri_mask64(k, 8 * j)));
      const size_t at = i + 8 * static_cast<size_t>(j);
      _mm512_storeu_si512(out + at,
                          _mm512_mask_blend_epi64(lanes, _mm512_loadu_si512(y + at), _mm512_loadu_si512(x + at)));
    }
  }
  for (; i < n; ++i) {
    out[i] = cond[i] != 0 ? x[i] : y[i];
  }
}

}  // namespace tuned_avx512
}  // namespace zelvan_bench

// SPDX-License-Identifier: Apache-2.0
// x86-64 AVX-512 comparison kernels, in the loop shape of the portable ones
// (streamed_loop.h): a block of 64 elements is one mask compare a vector,
// the masks joined into one 64-bit mask that a zero-masked move turns into
// 64 bytes of 0 or 1, stored at once. The ends of an array run as blocks
// too, under a mask of their elements: masked-off lanes neither load nor
// store, so no element goes singly. The compiler's own vectorisation of
// the portable loop widens each mask to a vector and narrows it back in
// shuffles, about a third more instructions a block. Built for AVX-512 F,
// DQ, BW and VL, run only where the CPU has them (see common/avx512.h on
// linkage).
#include <cstdint>

#include "common/avx512.h"
#include "elementwise/compare_kernels.h"
#include "elementwise/streamed_loop.h"

namespace zelvan {
namespace avx512 {
namespace {

// The first count lanes of a block, count < 64.
ZELVAN_KERNEL_INLINE uint64_t FirstLanes(size_t count) { return (uint64_t{1} << count) - 1; }

ZELVAN_KERNEL_INLINE __m512i LoadLanes(const int* p, uint64_t live) {
  return _mm512_maskz_loadu_epi32(static_cast<__mmask16>(live), p);
}
ZELVAN_KERNEL_INLINE __m512i LoadLanes(const long* p, uint64_t live) {
  return _mm512_maskz_loadu_epi64(static_cast<__mmask8>(live), p);
}

// An operand of a block: the vector at lane offset k of the block from i,
// either whole or only the lanes whose bits are set in the block's live
// mask (the others read as 0); a scalar is broadcast once per call.
template <class T>
struct Array {
  const T* data;
  __m512i Vector(size_t i, size_t k) const { return _mm512_loadu_si512(data + i + k); }
  __m512i Vector(size_t i, size_t k, uint64_t live) const { return LoadLanes(data + i + k, live >> k); }
};
template <class T>
struct Scalar {
  __m512i lanes;
  template <class... Live>
  __m512i Vector(size_t /*i*/, size_t /*k*/, Live... /*live*/) const {
    return lanes;
  }
};
Scalar<int> Broadcast(int v) { return {_mm512_set1_epi32(v)}; }
Scalar<long> Broadcast(long v) { return {_mm512_set1_epi64(v)}; }

// a > b for the 64 elements from i, lane j at bit j; live, if given, masks
// the loads.
template <class A, class B, class... Live>
ZELVAN_KERNEL_INLINE __mmask64 Greater64(const A& a, const B& b, size_t i, int /*type*/, Live... live) {
  const auto gt = [&](size_t k) ZELVAN_LAMBDA_INLINE {
    return _mm512_cmpgt_epi32_mask(a.Vector(i, k, live...), b.Vector(i, k, live...));
  };
  return _mm512_kunpackd(_mm512_kunpackw(gt(48), gt(32)), _mm512_kunpackw(gt(16), gt(0)));
}
template <class A, class B, class... Live>
ZELVAN_KERNEL_INLINE __mmask64 Greater64(const A& a, const B& b, size_t i, long /*type*/, Live... live) {
  const auto gt = [&](size_t k) ZELVAN_LAMBDA_INLINE {
    return _mm512_cmpgt_epi64_mask(a.Vector(i, k, live...), b.Vector(i, k, live...));
  };
  __mmask16 pairs[4];
  for (size_t k = 0; k < 4; ++k) {
    pairs[k] = _mm512_kunpackb(gt(16 * k + 8), gt(16 * k));
  }
  return _mm512_kunpackd(_mm512_kunpackw(pairs[3], pairs[2]), _mm512_kunpackw(pairs[1], pairs[0]));
}

ZELVAN_KERNEL_INLINE __m512i Truth(__mmask64 k) { return _mm512_maskz_mov_epi8(k, _mm512_set1_epi8(1)); }

template <class T, class A, class B>
ZELVAN_KERNEL_INLINE void GreaterBlock(const A& a, const B& b, bool* out, size_t i) {
  static_assert(kStreamBlock == 64, "one 64-bit mask a block");
  _mm512_storeu_si512(out + i, Truth(Greater64(a, b, i, T{})));
}
template <class T, class A, class B>
ZELVAN_KERNEL_INLINE void GreaterPartial(const A& a, const B& b, bool* out, size_t i, size_t count) {
  const uint64_t live = FirstLanes(count);
  _mm512_mask_storeu_epi8(out + i, _cvtu64_mask64(live), Truth(Greater64(a, b, i, T{}, live)));
}

// A broadcast form: one input stream, left to the hardware prefetcher.
template <class T, class A, class B>
ZELVAN_KERNEL_INLINE void GreaterLoop(const A& a, const B& b, const T* stream, bool* out, size_t n) {
  PartialBlockLoop(
      n, LineHead(stream, n), [&](size_t i) ZELVAN_LAMBDA_INLINE { GreaterBlock<T>(a, b, out, i); },
      [&](size_t i, size_t count) ZELVAN_LAMBDA_INLINE { GreaterPartial<T>(a, b, out, i, count); });
}

// Two input streams: the blocks hint both ahead. They line up with the
// first input, except the 64-bit blocks of calls large enough to stream
// from memory, which line up with the output: whichever split lines cost
// the least at every size measured (docs/performance.md).
template <class T>
ZELVAN_KERNEL_INLINE void GreaterLoop(const T* a, const T* b, bool* out, size_t n) {
  const Array<T> as{a};
  const Array<T> bs{b};
  const bool hints = HintsPay(n, 2 * sizeof(T) + 1);
  PartialStreamedLoop<StreamAhead<T>()>(
      hints, n, sizeof(T) == 8 && hints ? LineHead(out, n) : LineHead(a, n),
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        PrefetchStreamBlock(a + i);
        PrefetchStreamBlock(b + i);
      },
      [&](size_t i) ZELVAN_LAMBDA_INLINE { GreaterBlock<T>(as, bs, out, i); },
      [&](size_t i, size_t count) ZELVAN_LAMBDA_INLINE { GreaterPartial<T>(as, bs, out, i, count); });
}

}  // namespace

void Greater(const int* a, const int* b, bool* out, size_t n) { GreaterLoop(a, b, out, n); }
void Greater(const int* a, int b, bool* out, size_t n) { GreaterLoop<int>(Array<int>{a}, Broadcast(b), a, out, n); }
void Greater(int a, const int* b, bool* out, size_t n) { GreaterLoop<int>(Broadcast(a), Array<int>{b}, b, out, n); }
void Greater(const long* a, const long* b, bool* out, size_t n) { GreaterLoop(a, b, out, n); }
void Greater(const long* a, long b, bool* out, size_t n) { GreaterLoop<long>(Array<long>{a}, Broadcast(b), a, out, n); }
void Greater(long a, const long* b, bool* out, size_t n) { GreaterLoop<long>(Broadcast(a), Array<long>{b}, b, out, n); }

}  // namespace avx512
}  // namespace zelvan

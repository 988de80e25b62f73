// SPDX-License-Identifier: Apache-2.0
// x86-64 AVX-512 Select, in the loop shape of the portable kernel: a block
// of 64 elements tests its 64 condition bytes into one 64-bit mask and
// blends eight vectors of x and y under its bytes. The compiler's own
// vectorisation widens the condition bytes through several shuffles per
// vector instead. The last elements run as one block under a mask of
// them. Built for AVX-512 F, DQ, BW and VL, run only where the
// CPU has them (see common/avx512.h on linkage).
#include <cstdint>

#include "common/avx512.h"
#include "elementwise/select_kernels.h"
#include "elementwise/streamed_loop.h"

namespace zelvan {
namespace avx512 {

namespace {

// Blends the 64 elements from i, or only those whose bits are set in live
// (the others neither load nor store).
ZELVAN_KERNEL_INLINE void SelectBlock(const unsigned char* cond, const long* x, const long* y, long* out, size_t i) {
  static_assert(kStreamBlock == 64, "one 64-bit mask a block");
  const __m512i c = _mm512_loadu_si512(cond + i);
  // Any non-zero byte selects x.
  const uint64_t truth = _cvtmask64_u64(_mm512_test_epi8_mask(c, c));
  for (size_t k = 0; k < 8; ++k) {
    const auto lanes = static_cast<__mmask8>(truth >> (8 * k));
    const size_t at = i + 8 * k;
    _mm512_storeu_si512(out + at,
                        _mm512_mask_blend_epi64(lanes, _mm512_loadu_si512(y + at), _mm512_loadu_si512(x + at)));
  }
}
ZELVAN_KERNEL_INLINE void SelectPartial(const unsigned char* cond, const long* x, const long* y, long* out, size_t i,
                                        size_t count) {
  const uint64_t live = (uint64_t{1} << count) - 1;
  const __m512i c = _mm512_maskz_loadu_epi8(_cvtu64_mask64(live), cond + i);
  const uint64_t truth = _cvtmask64_u64(_mm512_test_epi8_mask(c, c));
  for (size_t k = 0; k < 8; ++k) {
    const auto lanes = static_cast<__mmask8>(live >> (8 * k));
    const auto chosen = static_cast<__mmask8>(truth >> (8 * k));
    const size_t at = i + 8 * k;
    _mm512_mask_storeu_epi64(out + at, lanes,
                             _mm512_mask_blend_epi64(chosen, _mm512_maskz_loadu_epi64(lanes, y + at),
                                                     _mm512_maskz_loadu_epi64(lanes, x + at)));
  }
}

}  // namespace

void Select(const unsigned char* cond, const long* x, const long* y, long* out, size_t n) {
  PartialStreamedLoop<StreamAhead<long>()>(
      HintsPay(n, 1 + 3 * sizeof(long)), n, 0,
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        PrefetchStreamBlock(cond + i);
        PrefetchStreamBlock(x + i);
        PrefetchStreamBlock(y + i);
      },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { SelectBlock(cond, x, y, out, i); },
      [=](size_t i, size_t count) ZELVAN_LAMBDA_INLINE { SelectPartial(cond, x, y, out, i, count); });
}

}  // namespace avx512
}  // namespace zelvan

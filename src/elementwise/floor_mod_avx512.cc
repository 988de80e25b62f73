// SPDX-License-Identifier: Apache-2.0
// x86-64 AVX-512 FloorMod: 16 floats or 8 doubles a block. Built for
// x86-64-v4 (AVX-512 F, DQ, BW and VL) and run only where the CPU has it.
// On linkage see common/avx512.h.
#include <math.h>  // the C functions, no C++ inline overloads

#include <cstdint>

#include "common/avx512.h"
#include "elementwise/floor_mod_kernels.h"
#include "elementwise/floor_mod_simd.h"

namespace zelvan {
namespace avx512 {
namespace {

constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// Lanes for the arithmetic, mask registers for the masks: every compare
// and selection is AVX-512's own.
struct F64 : floor_mod_simd::Lanes<double, uint64_t, 64> {
  using M = __mmask8;
  static V NegMulAdd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
  static V MulAdd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
  // The quotient estimates round to nearest whatever the mode, so that a
  // step can take 50 bits.
  static constexpr int kStepBits = 50;
  static V MulEstimate(V a, V b) { return _mm512_mul_round_pd(a, b, kNearest); }
  static V Reciprocal(V d) {
    // Two Newton steps from the 14-bit estimate: the divider's throughput
    // would bound the wide path otherwise.
    const V one = Splat(1.0);
    V r = _mm512_rcp14_pd(d);
    r = _mm512_fmadd_round_pd(r, _mm512_fnmadd_round_pd(d, r, one, kNearest), r, kNearest);
    return _mm512_fmadd_round_pd(r, _mm512_fnmadd_round_pd(d, r, one, kNearest), r, kNearest);
  }
  static V Trunc(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static V TruncQuotient(V a) { return Trunc(a); }
  static V RoundNearest(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
  static V CopySign(V a, V b) {
    // Bit by bit: the sign bit from b, the rest from a.
    return FromBits(U(_mm512_ternarylogic_epi64(__m512i(SplatBits(uint64_t{1} << 63)), __m512i(BitsOf(a)),
                                                __m512i(BitsOf(b)), 0xAC)));
  }
  static V Max(V a, V b) { return _mm512_max_pd(a, b); }
  static V Min(V a, V b) { return _mm512_min_pd(a, b); }
  static V Select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }
  static U SelectU(M m, U a, U b) { return U(_mm512_mask_blend_epi64(m, __m512i(b), __m512i(a))); }
  static M Lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static M Le(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static M Ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static M Gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static M LtU(U a, U b) { return _mm512_cmplt_epu64_mask(__m512i(a), __m512i(b)); }
  static M GtU(U a, U b) { return _mm512_cmpgt_epu64_mask(__m512i(a), __m512i(b)); }
  static M And(M a, M b) { return static_cast<M>(a & b); }
  static M Or(M a, M b) { return static_cast<M>(a | b); }
  static M AndNot(M a, M b) { return static_cast<M>(a & ~b); }
  static M All() { return static_cast<M>(0xff); }
  static M None() { return 0; }
  static bool Any(M m) { return m != 0; }
  static uint64_t MaskBits(M m) { return m; }
  static double Library(double x, double y) { return fmod(x, y); }
};

struct F32 : floor_mod_simd::Lanes<float, uint32_t, 64> {
  using M = __mmask16;
  using W = F64;
  static V NegMulAdd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
  static V Trunc(V a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static V CopySign(V a, V b) {
    return FromBits(U(_mm512_ternarylogic_epi32(__m512i(SplatBits(uint32_t{1} << 31)), __m512i(BitsOf(a)),
                                                __m512i(BitsOf(b)), 0xAC)));
  }
  static V Select(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
  static M Le(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
  static M Ge(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
  static M Lt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M LtU(U a, U b) { return _mm512_cmplt_epu32_mask(__m512i(a), __m512i(b)); }
  static M And(M a, M b) { return static_cast<M>(a & b); }
  static M Or(M a, M b) { return static_cast<M>(a | b); }
  static M AndNot(M a, M b) { return static_cast<M>(a & ~b); }
  static M All() { return static_cast<M>(0xffff); }
  static M None() { return 0; }
  static bool Any(M m) { return m != 0; }
  static uint64_t MaskBits(M m) { return m; }
  static float Library(float x, float y) { return fmodf(x, y); }
  static W::V PromoteLow(V v) { return _mm512_cvtps_pd(_mm512_castps512_ps256(v)); }
  static W::V PromoteHigh(V v) { return _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1)); }
  static V Demote(W::V low, W::V high) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
  }
};

}  // namespace

ZELVAN_FLOOR_MOD_ENTRY_POINTS(F32, F64)

}  // namespace avx512
}  // namespace zelvan

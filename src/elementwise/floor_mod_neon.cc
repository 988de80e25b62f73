// SPDX-License-Identifier: Apache-2.0
// AArch64 Advanced SIMD FloorMod: one 128-bit vector a block (4 floats or 2
// doubles), divide, round toward zero (frintz) and fused multiply-subtract
// (fmls) on the one-step path, the wide paths of floor_mod_simd.h beside.
#include <arm_neon.h>

#include <cstdint>

#include "elementwise/floor_mod_kernels.h"
#include "elementwise/floor_mod_simd.h"

namespace zelvan {
namespace neon {
namespace {

// Lanes as they are, but for the operations the compiler would not give
// one instruction for.
struct F64 : floor_mod_simd::Lanes<double, uint64_t, 16> {
  static V NegMulAdd(V a, V b, V c) { return vfmsq_f64(c, a, b); }
  static V MulAdd(V a, V b, V c) { return vfmaq_f64(c, a, b); }
  static V Trunc(V a) { return vrndq_f64(a); }
  static V TruncQuotient(V a) { return vrndq_f64(a); }
  static V RoundNearest(V a) { return vrndnq_f64(a); }
  static V Abs(V a) { return vabsq_f64(a); }
  static V CopySign(V a, V b) { return vbslq_f64(vdupq_n_u64(uint64_t{1} << 63), b, a); }
  static V Max(V a, V b) { return vmaxq_f64(a, b); }
  static V Min(V a, V b) { return vminq_f64(a, b); }
  static bool Any(M m) { return vmaxvq_u32(vreinterpretq_u32_u64(m)) != 0; }
  static uint64_t MaskBits(M m) { return (m[0] & 1) | (m[1] & 1) << 1; }
};

struct F32 : floor_mod_simd::Lanes<float, uint32_t, 16> {
  using W = F64;
  static V NegMulAdd(V a, V b, V c) { return vfmsq_f32(c, a, b); }
  static V Trunc(V a) { return vrndq_f32(a); }
  static V Abs(V a) { return vabsq_f32(a); }
  static V CopySign(V a, V b) { return vbslq_f32(vdupq_n_u32(uint32_t{1} << 31), b, a); }
  static bool Any(M m) { return vmaxvq_u32(m) != 0; }
  static uint64_t MaskBits(M m) {
    static constexpr uint32_t kBit[4] = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(m, vld1q_u32(kBit)));
  }
  static W::V PromoteLow(V v) { return vcvt_f64_f32(vget_low_f32(v)); }
  static W::V PromoteHigh(V v) { return vcvt_high_f64_f32(v); }
  static V Demote(W::V low, W::V high) { return vcvt_high_f32_f64(vcvt_f32_f64(low), high); }
};

}  // namespace

ZELVAN_FLOOR_MOD_ENTRY_POINTS(F32, F64)

}  // namespace neon
}  // namespace zelvan

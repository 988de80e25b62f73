// SPDX-License-Identifier: Apache-2.0
// AArch64 Advanced SIMD FloorMod: one 128-bit vector a block (4 floats or 2
// doubles), divide, round toward zero (frintz) and fused multiply-subtract
// (fmls) on the one-step path, the wide paths of floor_mod_simd.h beside.
#include <arm_neon.h>
#include <math.h>  // the C functions

#include <cstddef>
#include <cstdint>

#include "elementwise/floor_mod_kernels.h"
#include "elementwise/floor_mod_simd.h"

namespace zelvan {
namespace neon {
namespace {

struct F64 {
  using T = double;
  using V = float64x2_t;
  using U = uint64x2_t;
  using M = uint64x2_t;
  static constexpr size_t kLanes = 2;
  // The estimates round in the current mode: 49 bits a step.
  static constexpr int kStepBits = 49;
  static V Load(const double* p) { return vld1q_f64(p); }
  static V LoadPartial(const double* p, M /*m*/) { return Load(p); }
  static void Store(double* p, V v) { vst1q_f64(p, v); }
  static void StorePartial(double* p, M /*m*/, V v) { Store(p, v); }
  static V Splat(double v) { return vdupq_n_f64(v); }
  static V Zero() { return vdupq_n_f64(0.0); }
  static U SplatBits(uint64_t b) { return vdupq_n_u64(b); }
  static U BitsOf(V v) { return vreinterpretq_u64_f64(v); }
  static V FromBits(U u) { return vreinterpretq_f64_u64(u); }
  static V Add(V a, V b) { return vaddq_f64(a, b); }
  static V Sub(V a, V b) { return vsubq_f64(a, b); }
  static V Mul(V a, V b) { return vmulq_f64(a, b); }
  static V Div(V a, V b) { return vdivq_f64(a, b); }
  static V NegMulAdd(V a, V b, V c) { return vfmsq_f64(c, a, b); }  // c - a * b, one rounding
  static V MulAdd(V a, V b, V c) { return vfmaq_f64(c, a, b); }
  static V MulEstimate(V a, V b) { return vmulq_f64(a, b); }
  static V Reciprocal(V d) { return vdivq_f64(vdupq_n_f64(1.0), d); }
  static V Trunc(V a) { return vrndq_f64(a); }
  static V RoundNearest(V a) { return vrndnq_f64(a); }
  static V Abs(V a) { return vabsq_f64(a); }
  static V CopySign(V magnitude, V sign) { return vbslq_f64(vdupq_n_u64(uint64_t{1} << 63), sign, magnitude); }
  static V Max(V a, V b) { return vmaxq_f64(a, b); }
  static V Min(V a, V b) { return vminq_f64(a, b); }
  static V Select(M m, V a, V b) { return vbslq_f64(m, a, b); }
  static U SelectU(M m, U a, U b) { return vbslq_u64(m, a, b); }
  static M Lt(V a, V b) { return vcltq_f64(a, b); }
  static M Le(V a, V b) { return vcleq_f64(a, b); }
  static M Ge(V a, V b) { return vcgeq_f64(a, b); }
  static M Gt(V a, V b) { return vcgtq_f64(a, b); }
  static M LtU(U a, U b) { return vcltq_u64(a, b); }
  static M GtU(U a, U b) { return vcgtq_u64(a, b); }
  static U AddU(U a, U b) { return vaddq_u64(a, b); }
  static U SubU(U a, U b) { return vsubq_u64(a, b); }
  template <int k>
  static U ShrU(U a) {
    return vshrq_n_u64(a, k);
  }
  template <int k>
  static U ShlU(U a) {
    return vshlq_n_u64(a, k);
  }
  static M And(M a, M b) { return vandq_u64(a, b); }
  static M Or(M a, M b) { return vorrq_u64(a, b); }
  static M AndNot(M a, M b) { return vbicq_u64(a, b); }
  static M All() { return vdupq_n_u64(~uint64_t{0}); }
  static M None() { return vdupq_n_u64(0); }
  static bool Any(M m) { return vmaxvq_u32(vreinterpretq_u32_u64(m)) != 0; }
  static uint64_t MaskBits(M m) { return (vgetq_lane_u64(m, 0) & 1) | (vgetq_lane_u64(m, 1) & 1) << 1; }
  static double Library(double x, double y) { return fmod(x, y); }
};

struct F32 {
  using T = float;
  using V = float32x4_t;
  using U = uint32x4_t;
  using M = uint32x4_t;
  using W = F64;
  static constexpr size_t kLanes = 4;
  static V Load(const float* p) { return vld1q_f32(p); }
  static V LoadPartial(const float* p, M /*m*/) { return Load(p); }
  static void Store(float* p, V v) { vst1q_f32(p, v); }
  static void StorePartial(float* p, M /*m*/, V v) { Store(p, v); }
  static V Splat(float v) { return vdupq_n_f32(v); }
  static V Zero() { return vdupq_n_f32(0.0F); }
  static U SplatBits(uint32_t b) { return vdupq_n_u32(b); }
  static U BitsOf(V v) { return vreinterpretq_u32_f32(v); }
  static V Add(V a, V b) { return vaddq_f32(a, b); }
  static V Mul(V a, V b) { return vmulq_f32(a, b); }
  static V Div(V a, V b) { return vdivq_f32(a, b); }
  static V NegMulAdd(V a, V b, V c) { return vfmsq_f32(c, a, b); }
  static V Trunc(V a) { return vrndq_f32(a); }
  static V Abs(V a) { return vabsq_f32(a); }
  static V CopySign(V magnitude, V sign) { return vbslq_f32(vdupq_n_u32(uint32_t{1} << 31), sign, magnitude); }
  static V Select(M m, V a, V b) { return vbslq_f32(m, a, b); }
  static M Lt(V a, V b) { return vcltq_f32(a, b); }
  static M Le(V a, V b) { return vcleq_f32(a, b); }
  static M Ge(V a, V b) { return vcgeq_f32(a, b); }
  static M LtU(U a, U b) { return vcltq_u32(a, b); }
  static U SubU(U a, U b) { return vsubq_u32(a, b); }
  static M And(M a, M b) { return vandq_u32(a, b); }
  static M Or(M a, M b) { return vorrq_u32(a, b); }
  static M AndNot(M a, M b) { return vbicq_u32(a, b); }
  static M All() { return vdupq_n_u32(~uint32_t{0}); }
  static M None() { return vdupq_n_u32(0); }
  static bool Any(M m) { return vmaxvq_u32(m) != 0; }
  static uint64_t MaskBits(M m) {
    static constexpr uint32_t kBit[4] = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(m, vld1q_u32(kBit)));
  }
  static float Library(float x, float y) { return fmodf(x, y); }
  static W::V PromoteLow(V v) { return vcvt_f64_f32(vget_low_f32(v)); }
  static W::V PromoteHigh(V v) { return vcvt_high_f64_f32(v); }
  static V Demote(W::V low, W::V high) { return vcvt_high_f32_f64(vcvt_f32_f64(low), high); }
};

}  // namespace

ZELVAN_FLOOR_MOD_ENTRY_POINTS(F32, F64)

}  // namespace neon
}  // namespace zelvan

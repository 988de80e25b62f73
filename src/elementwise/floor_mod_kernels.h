// SPDX-License-Identifier: Apache-2.0
// FloorMod kernels: out[i] = fmod(x, y) exactly, bit for bit (NaN where fmod
// gives NaN), where x and y are each an array or a broadcast scalar, in any
// rounding mode and with flush-to-zero or denormals-are-zero on or off. out
// may be the same buffer as an array operand.
//
// Every lane the kernels compute themselves has an exactly representable
// result, and every operation on the way to it is either exact or only
// feeds an estimate whose error the next exact step absorbs. So the bits
// cannot depend on the rounding mode; and as no operand and no intermediate
// is subnormal, flushing cannot touch them either. The kernels work on
// a = |x| and b = |y| and give the result x's sign; lanes go three ways:
//  - a subnormal operand (told by its bits: a comparison would see zero
//    under denormals-are-zero): fmodf / fmod, which then decides what
//    flushing means, as it does in the tail;
//  - a quotient below 2^p (p the precision) and b no smaller than a bound
//    above which half its unit, the finest remainder formed, is normal: one
//    step, t = trunc(a / b), r = a - t b with one rounding. r is exact when
//    t is the true truncated quotient or one past it; one past leaves r
//    negative, and one b mends it. Zeros, infinities and NaN take this step
//    too; a finite x over an infinite y is mended to x;
//  - any other finite x over a normal y ("wide"): a is reduced in exact
//    steps, each removing a multiple of b that an estimate of the quotient
//    gives. Float lanes run in double, where every float-sized remainder
//    is exact and far from double's subnormals whatever the low bits of
//    the multiple: with a reciprocal within 2^-40 a step takes 38 bits off
//    the quotient (28 without fused multiply-add). Double lanes take 49 bits a step (50 where the estimate
//    rounds to nearest), removing a multiple of b 2^k whose quotient is
//    then within one of the truth, k falling to 0; divisors so small that
//    a remainder could be subnormal are first scaled up by 2^64, in two
//    passes so that the dividend cannot overflow. A result that is
//    subnormal goes to fmodf / fmod after all. At most 7 steps for float
//    and 43 for double (the largest dividend over the smallest normal
//    divisor).
// The last n mod W elements go through fmodf / fmod directly.
#ifndef ZELVAN_ELEMENTWISE_FLOOR_MOD_KERNELS_H_
#define ZELVAN_ELEMENTWISE_FLOOR_MOD_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "common/arch.h"

// The six kernels of a family, declared in namespace zelvan::family.
#define ZELVAN_DECLARE_FLOOR_MOD_KERNELS(family)                          \
  namespace zelvan::family {                                              \
  void FloorMod(const float* x, const float* y, float* out, size_t n);    \
  void FloorMod(float x, const float* y, float* out, size_t n);           \
  void FloorMod(const float* x, float y, float* out, size_t n);           \
  void FloorMod(const double* x, const double* y, double* out, size_t n); \
  void FloorMod(double x, const double* y, double* out, size_t n);        \
  void FloorMod(const double* x, double y, double* out, size_t n);        \
  }

ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable)
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(neon)
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(avx512)

namespace zelvan {

// The bit layout of T and the bounds between the lane classes above.
template <class T>
struct FloorModLayout;

template <>
struct FloorModLayout<float> {
  using Bits = uint32_t;
  static constexpr int kMantissaBits = 23;
  // One step is exact below this quotient,
  static constexpr float kOneStepQuotient = 0x1p24F;
  // and from this divisor up: half its unit, the finest remainder the step
  // forms, is no finer than the smallest normal.
  static constexpr float kTinyDivisor = 0x1p-102F;
};

template <>
struct FloorModLayout<double> {
  using Bits = uint64_t;
  static constexpr int kMantissaBits = 52;
  static constexpr double kOneStepQuotient = 0x1p53;
  static constexpr double kTinyDivisor = 0x1p-969;
  // The wide path scales tiny divisors up by this much.
  static constexpr double kTinyScale = 0x1p64;
};

}  // namespace zelvan

#endif  // ZELVAN_ELEMENTWISE_FLOOR_MOD_KERNELS_H_

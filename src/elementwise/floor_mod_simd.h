// SPDX-License-Identifier: Apache-2.0
// The FloorMod block algorithm of floor_mod_kernels.h, written once over a
// vector descriptor D and compiled for each instruction set that has one
// (floor_mod_neon.cc, floor_mod_avx512.cc).
//
// D names T (float or double), V (a vector of T), U (the unsigned integers
// of the same width), M (a lane mask) and kLanes, and these operations:
//   Load, Store, LoadPartial/StorePartial (the lanes of a mask; a
//   descriptor of 128 bits gets only full masks) with FirstLanes, Splat,
//   Zero, SplatBits, BitsOf, FromBits, Add, Mul, Div, NegMulAdd (c - a b,
//   one rounding), Trunc, Abs, CopySign (magnitude of a, sign of b),
//   Select (m ? a : b), Lt, Le, Ge (on V), LtU, SubU (on U), And, Or,
//   AndNot (a & ~b), All, None, Any, MaskBits (lane i to bit i), Library
//   (the C library's remainder).
// The double descriptor also names Gt, Max, Min, RoundNearest (ties to
// even, whatever the rounding mode), GtU, AddU, ShrU, ShlU, SelectU,
// Reciprocal (of a normal d) and MulEstimate (a product), whose errors
// together stay within 2^-51 or, where both round to nearest, 2^-52 +
// 2^-56; and kStepBits, 49 or 50 to match. The float descriptor names W,
// the double descriptor of the same vector width, with PromoteLow and
// PromoteHigh (exact) and Demote.
#ifndef ZELVAN_ELEMENTWISE_FLOOR_MOD_SIMD_H_
#define ZELVAN_ELEMENTWISE_FLOOR_MOD_SIMD_H_

#include <cstddef>
#include <cstdint>
#include <limits>

#include "elementwise/floor_mod_kernels.h"

namespace zelvan {
namespace floor_mod_simd {

// Subnormal operands, told by their bits: a comparison would take them for
// zero under denormals-are-zero. abs holds |v|.
template <class D>
ZELVAN_KERNEL_INLINE typename D::M Subnormal(typename D::V abs) {
  using L = FloorModLayout<typename D::T>;
  using B = typename L::Bits;
  const auto mantissa = D::SplatBits((B{1} << L::kMantissaBits) - 1);
  return D::LtU(D::SubU(D::BitsOf(abs), D::SplatBits(1)), mantissa);
}

// The lanes the one-step path computes exactly: x not subnormal, y normal
// and not tiny, |x / y| below 2^p. Infinities, NaN and zeros fail the test
// and take the complete path; so do subnormal divisors, which compare
// below the tiny bound with or without denormals-are-zero.
template <class D>
ZELVAN_KERNEL_INLINE typename D::M OneStepLanes(typename D::V a, typename D::V b) {
  using L = FloorModLayout<typename D::T>;
  const auto inRange =
      D::And(D::Ge(b, D::Splat(L::kTinyDivisor)), D::Lt(b, D::Splat(std::numeric_limits<typename D::T>::infinity())));
  // a 2^-p is exact where it matters: rounded, it is below b only for
  // quotients far below 1. (b 2^p could overflow to the largest finite
  // value, not to infinity, in a directed rounding mode.)
  const auto near = D::Lt(D::Mul(a, D::Splat(1 / L::kOneStepQuotient)), b);
  return D::AndNot(D::And(inRange, near), Subnormal<D>(a));
}

// One step on a = |x|, b = |y|: t = trunc(a / b), r = a - t b with one
// rounding. r is exact when t is the true truncated quotient or one past
// it; one past leaves r negative, and one b mends it.
template <class D>
ZELVAN_KERNEL_INLINE typename D::V OneStep(typename D::V x, typename D::V a, typename D::V b) {
  const auto r = D::NegMulAdd(D::Trunc(D::Div(a, b)), b, a);
  return D::CopySign(D::Select(D::Lt(r, D::Zero()), D::Add(r, b), r), x);
}

// The one step on any lane that is neither wide nor subnormal: it gives
// fmod's NaN for a NaN, an infinite x or a zero y, and x's signed zero for
// a zero x. Only a finite x over an infinite y needs mending to x.
template <class D>
ZELVAN_KERNEL_INLINE typename D::V OneStepAnyLane(typename D::V x, typename D::V a, typename D::V b) {
  const auto keepX = D::And(D::Ge(b, D::Splat(std::numeric_limits<typename D::T>::infinity())),
                            D::Le(a, D::Splat(std::numeric_limits<typename D::T>::max())));
  return D::Select(keepX, x, OneStep<D>(x, a, b));
}

// The wide paths work on a group of G vectors at once: each step is a chain
// of multiply, round and multiply-add, and one vector's chain alone would
// leave the core waiting on its latency.

// One exact scaled step on double lanes: r -= q bs for q the integer
// nearest the estimate r invs. With |r / bs| below 2^D::kStepBits the
// estimate is off by less than 1/2, q by less than 1, and the remainder,
// within (-bs, bs) and a multiple of half d's unit, is exact.
template <class D>
ZELVAN_KERNEL_INLINE typename D::V ScaledStep(typename D::V r, typename D::V bs, typename D::V invs) {
  return D::NegMulAdd(D::RoundNearest(D::MulEstimate(r, invs)), bs, r);
}

// From the scale 2^k of bs down to 2^0, D::kStepBits at a time. far:
// whether some lane's k exceeds that, so that it needs a step between.
template <class D, size_t G>
ZELVAN_KERNEL_INLINE void ScaledSteps(typename D::V* r, typename D::V* bs, typename D::V* invs, const typename D::V* d,
                                      const typename D::V* inv, bool far) {
  const auto down = D::Splat(1.0 / static_cast<double>(uint64_t{1} << D::kStepBits));
  const auto up = D::Splat(static_cast<double>(uint64_t{1} << D::kStepBits));
  for (size_t g = 0; g < G; ++g) {
    r[g] = ScaledStep<D>(r[g], bs[g], invs[g]);
  }
  // The exponents span 2^11, so no lane needs more steps than this; the
  // bound holds even if the invariants above were broken.
  constexpr int kMaxSteps = 2048 / D::kStepBits + 1;
  for (int step = 0; far && step < kMaxSteps; ++step) {
    auto farther = D::None();
    for (size_t g = 0; g < G; ++g) {
      bs[g] = D::Max(D::Mul(bs[g], down), d[g]);
      invs[g] = D::Min(D::Mul(invs[g], up), inv[g]);
      r[g] = ScaledStep<D>(r[g], bs[g], invs[g]);
      farther = D::Or(farther, D::Gt(bs[g], D::Mul(d[g], up)));
    }
    far = D::Any(farther);
  }
  // A lane that reached 2^0 already takes this step again, which keeps it
  // within (-d, d).
  for (size_t g = 0; g < G; ++g) {
    r[g] = ScaledStep<D>(r[g], d[g], inv[g]);
  }
}

// r = fmod(a, b) for non-negative double lanes, a finite and b normal;
// the bits of the lanes whose result is subnormal go to subnormal.
template <class D, size_t G>
ZELVAN_KERNEL_INLINE void WideDouble(const typename D::V* a, const typename D::V* b, typename D::V* r,
                                     uint64_t* subnormal) {
  using L = FloorModLayout<double>;
  using V = typename D::V;
  using M = typename D::M;
  constexpr int kShift = L::kMantissaBits;
  constexpr double kTinyUp = L::kTinyScale;
  constexpr double kSecond = kTinyUp / static_cast<double>(uint64_t{1} << D::kStepBits);
  constexpr double kStep = static_cast<double>(uint64_t{1} << D::kStepBits);
  V d[G];
  V inv[G];
  V bs[G];
  V invs[G];
  M tiny[G];
  auto anyTiny = D::None();
  auto near = D::All();
  for (size_t g = 0; g < G; ++g) {
    tiny[g] = D::Lt(b[g], D::Splat(L::kTinyDivisor));
    anyTiny = D::Or(anyTiny, tiny[g]);
    d[g] = D::Select(tiny[g], D::Mul(b[g], D::Splat(kTinyUp)), b[g]);
    inv[g] = D::Reciprocal(d[g]);
    r[g] = a[g];
    // Quotients below 2^(2 kStepBits): a 2^-(2 kStepBits) is exact where it
    // matters, as in OneStepLanes.
    near = D::And(near, D::Lt(D::Mul(a[g], D::Splat(1 / (kStep * kStep))), d[g]));
  }
  if (!D::Any(D::AndNot(D::All(), near))) {
    // Every quotient is below 2^(2 kStepBits): a step at the scale
    // 2^kStepBits and one at 2^0, the first exact also where its quotient
    // is below 1. d 2^kStepBits cannot overflow: a wide lane's d is below
    // 2^(1024 - 53).
    for (size_t g = 0; g < G; ++g) {
      r[g] = ScaledStep<D>(r[g], D::Mul(d[g], D::Splat(kStep)), D::Mul(inv[g], D::Splat(1 / kStep)));
      r[g] = ScaledStep<D>(r[g], d[g], inv[g]);
    }
  } else {
    auto far = D::None();
    for (size_t g = 0; g < G; ++g) {
      // The first step's scale 2^k puts its quotient below 2^kStepBits; bs
      // and invs stay normal, bs being at most a 2^-48.
      const auto ea = D::template ShrU<kShift>(D::BitsOf(a[g]));
      const auto floorK = D::AddU(D::template ShrU<kShift>(D::BitsOf(d[g])), D::SplatBits(D::kStepBits - 1));
      const auto k = D::SelectU(D::GtU(ea, floorK), D::SubU(ea, floorK), D::SplatBits(0));
      far = D::Or(far, D::GtU(k, D::SplatBits(D::kStepBits)));
      const auto shift = D::template ShlU<kShift>(k);
      bs[g] = D::FromBits(D::AddU(D::BitsOf(d[g]), shift));
      invs[g] = D::FromBits(D::SubU(D::BitsOf(inv[g]), shift));
    }
    ScaledSteps<D, G>(r, bs, invs, d, inv, D::Any(far));
  }
  const bool someTiny = D::Any(anyTiny);
  if (someTiny) {
    // Tiny divisors took the dividend below d = b 2^64; scaled up by as
    // much, the rest runs clear of the subnormals in two steps.
    for (size_t g = 0; g < G; ++g) {
      r[g] = D::Select(tiny[g], D::Mul(r[g], D::Splat(kTinyUp)), r[g]);
      bs[g] = D::Select(tiny[g], D::Mul(d[g], D::Splat(kSecond)), d[g]);
      invs[g] = D::Select(tiny[g], D::Mul(inv[g], D::Splat(1 / kSecond)), inv[g]);
    }
    ScaledSteps<D, G>(r, bs, invs, d, inv, false);
  }
  for (size_t g = 0; g < G; ++g) {
    r[g] = D::Select(D::Lt(r[g], D::Zero()), D::Add(r[g], d[g]), r[g]);
  }
  if (someTiny) {
    for (size_t g = 0; g < G; ++g) {
      subnormal[g] = D::MaskBits(D::And(D::And(tiny[g], D::Gt(r[g], D::Zero())),
                                        D::Lt(r[g], D::Splat(std::numeric_limits<double>::min() * kTinyUp))));
      r[g] = D::Select(tiny[g], D::Mul(r[g], D::Splat(1 / kTinyUp)), r[g]);
    }
  }
}

// r = fmod(a, b) for non-negative float lanes, a finite and b normal,
// reduced in double in the two halves of each vector; the bits of the
// lanes whose result is subnormal go to subnormal.
template <class D, size_t G>
ZELVAN_KERNEL_INLINE void WideFloat(const typename D::V* a, const typename D::V* b, typename D::V* res,
                                    uint64_t* subnormal) {
  using W = typename D::W;
  using V = typename W::V;
  constexpr size_t kHalves = 2 * G;
  V r[kHalves];
  V bd[kHalves];
  V inv[kHalves];
  const auto one = W::Splat(1.0);
  // A reciprocal a little small, so that every estimate falls short of the
  // quotient and the remainder stays positive.
  const auto shrink = W::Splat(1 - 1.0 / static_cast<double>(uint64_t{1} << 40));
  using L = FloorModLayout<float>;
  auto near = D::All();
  auto anyTiny = D::None();
  for (size_t g = 0; g < G; ++g) {
    near = D::And(near, D::Lt(D::Mul(a[g], D::Splat(0x1p-76F)), b[g]));
    anyTiny = D::Or(anyTiny, D::Lt(b[g], D::Splat(L::kTinyDivisor)));
    const auto inv0 = D::Div(D::Splat(1.0F), b[g]);
    r[2 * g] = D::PromoteLow(a[g]);
    r[2 * g + 1] = D::PromoteHigh(a[g]);
    bd[2 * g] = D::PromoteLow(b[g]);
    bd[2 * g + 1] = D::PromoteHigh(b[g]);
    inv[2 * g] = D::PromoteLow(inv0);
    inv[2 * g + 1] = D::PromoteHigh(inv0);
  }
  for (size_t h = 0; h < kHalves; ++h) {
    // One Newton step takes the float reciprocal within 2^-45 of 1 / b.
    inv[h] = W::Mul(W::MulAdd(inv[h], W::NegMulAdd(bd[h], inv[h], one), inv[h]), shrink);
  }
  // q b and the remainder are exact whatever q's low bits: both are
  // multiples of b's float unit and the remainder is within 2^-38 q b
  // (plus b, for the truncation), so a step takes 38 bits off the quotient.
  const auto step = [&](size_t h)
                        ZELVAN_LAMBDA_INLINE { r[h] = W::NegMulAdd(W::Trunc(W::Mul(r[h], inv[h])), bd[h], r[h]); };
  if (!D::Any(D::AndNot(D::All(), near))) {
    // Below 2^76, two steps leave less than 2 b.
    for (size_t h = 0; h < kHalves; ++h) {
      step(h);
      step(h);
    }
  } else {
    // A quotient below 2^254 needs 7 steps at most; the bound holds even if
    // the invariants above were broken.
    for (int steps = 0; steps < 12; ++steps) {
      auto more = W::None();
      for (size_t h = 0; h < kHalves; ++h) {
        step(h);
        more = W::Or(more, W::Ge(r[h], W::Add(bd[h], bd[h])));
      }
      if (!W::Any(more)) {
        break;
      }
    }
  }
  for (size_t h = 0; h < kHalves; ++h) {
    r[h] = W::Select(W::Ge(r[h], bd[h]), W::Sub(r[h], bd[h]), r[h]);
  }
  if (D::Any(anyTiny)) {
    // Only a divisor below 2^-102 leaves room for a subnormal remainder.
    const auto smallest = W::Splat(static_cast<double>(std::numeric_limits<float>::min()));
    for (size_t h = 0; h < kHalves; ++h) {
      subnormal[h / 2] |= W::MaskBits(W::And(W::Gt(r[h], W::Zero()), W::Lt(r[h], smallest))) << ((h % 2) * W::kLanes);
    }
  }
  for (size_t g = 0; g < G; ++g) {
    res[g] = D::Demote(r[2 * g], r[2 * g + 1]);
  }
}

// An array operand loads a block; a scalar one was broadcast once. m
// names the lanes to load (all but in the last, partial block).
template <class D>
struct ArrayIn {
  const typename D::T* data;
  typename D::V Block(size_t i, typename D::M m) const { return D::LoadPartial(data + i, m); }
  typename D::V Block(size_t i) const { return D::Load(data + i); }
  typename D::T operator[](size_t i) const { return data[i]; }
};
template <class D>
struct ScalarIn {
  explicit ScalarIn(typename D::T v) : value(v), lanes(D::Splat(v)) {}
  typename D::T value;
  typename D::V lanes;
  typename D::V Block(size_t /*i*/, typename D::M /*m*/) const { return lanes; }
  typename D::V Block(size_t /*i*/) const { return lanes; }
  typename D::T operator[](size_t /*i*/) const { return value; }
};

// The lanes of G vectors beyond the one step, given a = |x|, b = |y| and
// the one-step lanes: wide lanes (a finite x over a normal y) are reduced
// in steps, library lanes (a subnormal operand) go to the C library, and
// the rest (zeros, infinities, NaN) take the one step after all.
template <class D, size_t G, class B>
ZELVAN_KERNEL_INLINE void BeyondOneStep(const B& ys, size_t i, typename D::M m, const typename D::V* x,
                                        const typename D::V* a, const typename D::V* b, const typename D::M* oneStep,
                                        typename D::T* out) {
  using T = typename D::T;
  typename D::V res[G];
  typename D::M wide[G];
  typename D::M library[G];
  auto anyWide = D::None();
  for (size_t g = 0; g < G; ++g) {
    const auto subnormalX = Subnormal<D>(a[g]);
    const auto regular = D::AndNot(D::And(D::Le(a[g], D::Splat(std::numeric_limits<T>::max())),
                                          D::And(D::Ge(b[g], D::Splat(std::numeric_limits<T>::min())),
                                                 D::Lt(b[g], D::Splat(std::numeric_limits<T>::infinity())))),
                                   subnormalX);
    wide[g] = D::AndNot(regular, oneStep[g]);
    anyWide = D::Or(anyWide, wide[g]);
    library[g] = D::Or(subnormalX, Subnormal<D>(b[g]));
    res[g] = D::Any(D::AndNot(m, wide[g])) ? OneStepAnyLane<D>(x[g], a[g], b[g]) : D::Zero();
  }
  uint64_t libraryBits[G];
  for (size_t g = 0; g < G; ++g) {
    libraryBits[g] = D::MaskBits(library[g]);
  }
  if (D::Any(anyWide)) {
    // Other lanes run on 0 over 1, so that every lane's steps end.
    typename D::V wa[G];
    typename D::V wb[G];
    typename D::V wr[G];
    uint64_t subnormal[G] = {};
    for (size_t g = 0; g < G; ++g) {
      wa[g] = D::Select(wide[g], a[g], D::Zero());
      wb[g] = D::Select(wide[g], b[g], D::Splat(T(1)));
    }
    if constexpr (sizeof(T) == 4) {
      WideFloat<D, G>(wa, wb, wr, subnormal);
    } else {
      WideDouble<D, G>(wa, wb, wr, subnormal);
    }
    for (size_t g = 0; g < G; ++g) {
      res[g] = D::Select(wide[g], D::CopySign(wr[g], x[g]), res[g]);
      libraryBits[g] |= subnormal[g] & D::MaskBits(wide[g]);
    }
  }
  for (size_t g = 0; g < G; ++g) {
    if (libraryBits[g] != 0) {
      T xl[D::kLanes];
      T yl[D::kLanes];
      T rl[D::kLanes];
      D::Store(xl, x[g]);
      D::Store(yl, ys.Block(i + g * D::kLanes, m));
      D::Store(rl, res[g]);
      for (size_t k = 0; k < D::kLanes; ++k) {
        if (((libraryBits[g] >> k) & 1) != 0) {
          rl[k] = D::Library(xl[k], yl[k]);
        }
      }
      res[g] = D::Load(rl);
    }
    D::StorePartial(out + i + g * D::kLanes, m, res[g]);
  }
}

// out[i ...] = the remainders of G vectors from i on, m as for ArrayIn.
template <class D, size_t G, class A, class B>
ZELVAN_KERNEL_INLINE void Group(const A& xs, const B& ys, size_t i, typename D::M m, typename D::T* out) {
  typename D::V x[G];
  typename D::V a[G];
  typename D::V b[G];
  typename D::M oneStep[G];
  auto all = m;
  for (size_t g = 0; g < G; ++g) {
    x[g] = xs.Block(i + g * D::kLanes, m);
    a[g] = D::Abs(x[g]);
    b[g] = D::Abs(ys.Block(i + g * D::kLanes, m));
    oneStep[g] = OneStepLanes<D>(a[g], b[g]);
    all = D::And(all, oneStep[g]);
  }
  if (__builtin_expect(static_cast<long>(D::Any(D::AndNot(m, all))), 0) != 0) {
    BeyondOneStep<D, G>(ys, i, m, x, a, b, oneStep, out);
    return;
  }
  for (size_t g = 0; g < G; ++g) {
    D::StorePartial(out + i + g * D::kLanes, m, OneStep<D>(x[g], a[g], b[g]));
  }
}

// Whole 128-bit steps of W elements (4 floats, 2 doubles) are computed in
// vectors, as many at once as D holds and in groups of kGroup vectors; the
// last n mod W elements go through the C library. A descriptor wider than
// 128 bits takes the steps that do not fill a vector in one masked block.
constexpr size_t kGroup = 4;

template <class D, class A, class B>
ZELVAN_KERNEL_INLINE void FloorModLoop(const A& xs, const B& ys, typename D::T* out, size_t n) {
  constexpr size_t kStep = 16 / sizeof(typename D::T);
  const size_t blocked = n - n % kStep;
  size_t i = 0;
  for (; i + kGroup * D::kLanes <= blocked; i += kGroup * D::kLanes) {
    Group<D, kGroup>(xs, ys, i, D::All(), out);
  }
  for (; i + D::kLanes <= blocked; i += D::kLanes) {
    Group<D, 1>(xs, ys, i, D::All(), out);
  }
  if constexpr (D::kLanes > kStep) {
    if (i < blocked) {
      Group<D, 1>(xs, ys, i, D::FirstLanes(blocked - i), out);
      i = blocked;
    }
  }
  for (; i < n; ++i) {
    out[i] = D::Library(xs[i], ys[i]);
  }
}

// The six entry points of a kernel family over descriptors F (float) and
// G (double).
#define ZELVAN_FLOOR_MOD_ENTRY_POINTS(F, G)                                                                 \
  void FloorMod(const float* x, const float* y, float* out, size_t n) {                                     \
    floor_mod_simd::FloorModLoop<F>(floor_mod_simd::ArrayIn<F>{x}, floor_mod_simd::ArrayIn<F>{y}, out, n);  \
  }                                                                                                         \
  void FloorMod(float x, const float* y, float* out, size_t n) {                                            \
    floor_mod_simd::FloorModLoop<F>(floor_mod_simd::ScalarIn<F>(x), floor_mod_simd::ArrayIn<F>{y}, out, n); \
  }                                                                                                         \
  void FloorMod(const float* x, float y, float* out, size_t n) {                                            \
    floor_mod_simd::FloorModLoop<F>(floor_mod_simd::ArrayIn<F>{x}, floor_mod_simd::ScalarIn<F>(y), out, n); \
  }                                                                                                         \
  void FloorMod(const double* x, const double* y, double* out, size_t n) {                                  \
    floor_mod_simd::FloorModLoop<G>(floor_mod_simd::ArrayIn<G>{x}, floor_mod_simd::ArrayIn<G>{y}, out, n);  \
  }                                                                                                         \
  void FloorMod(double x, const double* y, double* out, size_t n) {                                         \
    floor_mod_simd::FloorModLoop<G>(floor_mod_simd::ScalarIn<G>(x), floor_mod_simd::ArrayIn<G>{y}, out, n); \
  }                                                                                                         \
  void FloorMod(const double* x, double y, double* out, size_t n) {                                         \
    floor_mod_simd::FloorModLoop<G>(floor_mod_simd::ArrayIn<G>{x}, floor_mod_simd::ScalarIn<G>(y), out, n); \
  }

}  // namespace floor_mod_simd
}  // namespace zelvan

#endif  // ZELVAN_ELEMENTWISE_FLOOR_MOD_SIMD_H_

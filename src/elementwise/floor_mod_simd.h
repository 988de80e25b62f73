// SPDX-License-Identifier: Apache-2.0
// The FloorMod block algorithm of floor_mod_kernels.h, written once over a
// vector descriptor D: Lanes below, which defines every operation, with a
// target's intrinsics in place of those they do better. A target that
// lacks an exact operation supplies an exact substitute; the body never
// branches on the target. Reciprocal and MulEstimate err together by at
// most 2^-51 or, both rounding to nearest, 2^-52 + 2^-56: kStepBits, 49 or
// 50, is the quotient a step may take. A float descriptor names W, the
// double descriptor its lanes are reduced in, two vectors to one.
#ifndef ZELVAN_ELEMENTWISE_FLOOR_MOD_SIMD_H_
#define ZELVAN_ELEMENTWISE_FLOOR_MOD_SIMD_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "elementwise/floor_mod_kernels.h"

// The loops over a group's vectors are unrolled whole, so that each
// vector stays in registers: left to the heuristics, a descriptor of
// generic vectors keeps them in memory and loops over them.
#define ZELVAN_UNROLL_GROUP _Pragma("GCC unroll 8")

namespace zelvan {
namespace floor_mod_simd {

// A vector of kBytes in the compiler's generic vectors, which lowers each
// operator to the target's widest registers; an operation without an
// operator runs lane by lane, which the compiler vectorises. Masks are
// lanes of all ones or all zeros.
template <class TT, class Bits, size_t kBytes>
struct Lanes {
  using T = TT;
  static constexpr size_t kLanes = kBytes / sizeof(T);
  typedef T V __attribute__((vector_size(kBytes)));
  typedef Bits U __attribute__((vector_size(kBytes)));
  using M = U;
  template <class F, class... A>
  ZELVAN_KERNEL_INLINE static V Map(F f, A... a) {
    V r{};
    for (size_t k = 0; k < kLanes; ++k) {
      r[k] = f(a[k]...);
    }
    return r;
  }
  // Loads and stores of T's own alignment.
  typedef T Unaligned __attribute__((vector_size(kBytes), aligned(alignof(T)), may_alias));
  ZELVAN_KERNEL_INLINE static V Load(const T* p) { return *reinterpret_cast<const Unaligned*>(p); }
  ZELVAN_KERNEL_INLINE static void Store(T* p, V v) { *reinterpret_cast<Unaligned*>(p) = v; }
  // Not 0 + v, which would lose the sign of -0.
  ZELVAN_KERNEL_INLINE static V Splat(T v) {
    return Map([v](T) ZELVAN_LAMBDA_INLINE { return v; }, V{});
  }
  ZELVAN_KERNEL_INLINE static V Zero() { return V{}; }
  ZELVAN_KERNEL_INLINE static U SplatBits(Bits b) { return U{} + b; }
  ZELVAN_KERNEL_INLINE static U BitsOf(V v) { return (U)v; }
  ZELVAN_KERNEL_INLINE static V FromBits(U u) { return (V)u; }
  ZELVAN_KERNEL_INLINE static V Add(V a, V b) { return a + b; }
  ZELVAN_KERNEL_INLINE static V Sub(V a, V b) { return a - b; }
  ZELVAN_KERNEL_INLINE static V Mul(V a, V b) { return a * b; }
  ZELVAN_KERNEL_INLINE static V Div(V a, V b) { return a / b; }
  // c - a b and a b + c, one rounding.
  ZELVAN_KERNEL_INLINE static V NegMulAdd(V a, V b, V c) {
    return Map([](T x, T y, T z) ZELVAN_LAMBDA_INLINE { return std::fma(-x, y, z); }, a, b, c);
  }
  ZELVAN_KERNEL_INLINE static V MulAdd(V a, V b, V c) {
    return Map([](T x, T y, T z) ZELVAN_LAMBDA_INLINE { return std::fma(x, y, z); }, a, b, c);
  }
  ZELVAN_KERNEL_INLINE static V Trunc(V a) {
    return Map([](T x) ZELVAN_LAMBDA_INLINE { return std::trunc(x); }, a);
  }
  // An integer within 1/2 of a: floor(a + 1/2) is, like the nearest, and
  // the sum is exact for the |a| below 2^50 it is taken of.
  ZELVAN_KERNEL_INLINE static V RoundNearest(V a) {
    return Map([](T x) ZELVAN_LAMBDA_INLINE { return std::floor(x + T(0.5)); }, a);
  }
  // The quotient estimates round in the current mode: 49 bits a step.
  static constexpr int kStepBits = 49;
  ZELVAN_KERNEL_INLINE static V MulEstimate(V a, V b) { return a * b; }
  ZELVAN_KERNEL_INLINE static V Reciprocal(V d) { return Splat(1) / d; }
  // Float lanes reduced in double: the integer quotient whose multiple of
  // the divisor a step removes (all of it here), and the bits that takes.
  static constexpr int kFloatStepBits = 38;
  ZELVAN_KERNEL_INLINE static V TruncQuotient(V a) { return Trunc(a); }
  ZELVAN_KERNEL_INLINE static V Abs(V a) { return FromBits(BitsOf(a) & ~kSign); }
  // The magnitude of a with the sign of b.
  ZELVAN_KERNEL_INLINE static V CopySign(V a, V b) { return FromBits((BitsOf(a) & ~kSign) | (BitsOf(b) & kSign)); }
  ZELVAN_KERNEL_INLINE static U SelectU(M m, U a, U b) { return (a & m) | (b & ~m); }
  ZELVAN_KERNEL_INLINE static V Select(M m, V a, V b) { return FromBits(SelectU(m, BitsOf(a), BitsOf(b))); }
  ZELVAN_KERNEL_INLINE static V Max(V a, V b) { return Select(Gt(a, b), a, b); }
  ZELVAN_KERNEL_INLINE static V Min(V a, V b) { return Select(Lt(a, b), a, b); }
  ZELVAN_KERNEL_INLINE static M Lt(V a, V b) { return (M)(a < b); }
  ZELVAN_KERNEL_INLINE static M Le(V a, V b) { return (M)(a <= b); }
  ZELVAN_KERNEL_INLINE static M Ge(V a, V b) { return (M)(a >= b); }
  ZELVAN_KERNEL_INLINE static M Gt(V a, V b) { return (M)(a > b); }
  ZELVAN_KERNEL_INLINE static M LtU(U a, U b) { return (M)(a < b); }
  ZELVAN_KERNEL_INLINE static M GtU(U a, U b) { return (M)(a > b); }
  ZELVAN_KERNEL_INLINE static U AddU(U a, U b) { return a + b; }
  ZELVAN_KERNEL_INLINE static U SubU(U a, U b) { return a - b; }
  ZELVAN_KERNEL_INLINE static U ShrU(U a, int k) { return a >> k; }
  ZELVAN_KERNEL_INLINE static U ShlU(U a, int k) { return a << k; }
  ZELVAN_KERNEL_INLINE static M And(M a, M b) { return a & b; }
  ZELVAN_KERNEL_INLINE static M Or(M a, M b) { return a | b; }
  ZELVAN_KERNEL_INLINE static M AndNot(M a, M b) { return a & ~b; }
  ZELVAN_KERNEL_INLINE static M All() { return SplatBits(~Bits{0}); }
  ZELVAN_KERNEL_INLINE static M None() { return SplatBits(0); }
  // Compared whole with zero: a lane-by-lane reduction would move every
  // lane out of the vector.
  ZELVAN_KERNEL_INLINE static bool Any(M m) {
    return std::memcmp(&m, &kNone, sizeof m) != 0;  // NOLINT(bugprone-suspicious-memory-comparison): no padding
  }
  // Lane i to bit i.
  ZELVAN_KERNEL_INLINE static uint64_t MaskBits(M m) {
    uint64_t bits = 0;
    for (size_t k = 0; k < kLanes; ++k) {
      bits |= static_cast<uint64_t>(m[k] & 1) << k;
    }
    return bits;
  }
  // The C library's remainder.
  ZELVAN_KERNEL_INLINE static T Library(T x, T y) { return std::fmod(x, y); }

 private:
  static constexpr Bits kSign = Bits{1} << (8 * sizeof(T) - 1);
  static constexpr M kNone{};
};

// Subnormal operands, told by their bits: a comparison would take them for
// zero under denormals-are-zero. abs holds |v|.
template <class D>
ZELVAN_KERNEL_INLINE typename D::M Subnormal(typename D::V abs) {
  using L = FloorModLayout<typename D::T>;
  using B = typename L::Bits;
  const auto mantissa = D::SplatBits((B{1} << L::kMantissaBits) - 1);
  return D::LtU(D::SubU(D::BitsOf(abs), D::SplatBits(1)), mantissa);
}

// The lanes the one step computes exactly. Infinities, NaN, zeros and
// subnormal divisors (below the tiny bound with or without
// denormals-are-zero) fail the test and take the complete path.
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

// The one step of floor_mod_kernels.h on a = |x|, b = |y|.
template <class D>
ZELVAN_KERNEL_INLINE typename D::V OneStep(typename D::V x, typename D::V a, typename D::V b) {
  const auto r = D::NegMulAdd(D::Trunc(D::Div(a, b)), b, a);
  return D::CopySign(D::Select(D::Lt(r, D::Zero()), D::Add(r, b), r), x);
}

// The one step on any lane neither wide nor subnormal gives fmod's NaN and
// signed zeros; only a finite x over an infinite y needs mending to x.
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
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    r[g] = ScaledStep<D>(r[g], bs[g], invs[g]);
  }
  // The exponents span 2^11, so no lane needs more steps than this; the
  // bound holds even if the invariants above were broken.
  constexpr int kMaxSteps = 2048 / D::kStepBits + 1;
  for (int step = 0; far && step < kMaxSteps; ++step) {
    auto farther = D::None();
    ZELVAN_UNROLL_GROUP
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
  ZELVAN_UNROLL_GROUP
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
  ZELVAN_UNROLL_GROUP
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
    ZELVAN_UNROLL_GROUP
    for (size_t g = 0; g < G; ++g) {
      r[g] = ScaledStep<D>(r[g], D::Mul(d[g], D::Splat(kStep)), D::Mul(inv[g], D::Splat(1 / kStep)));
      r[g] = ScaledStep<D>(r[g], d[g], inv[g]);
    }
  } else {
    auto far = D::None();
    ZELVAN_UNROLL_GROUP
    for (size_t g = 0; g < G; ++g) {
      // The first step's scale 2^k puts its quotient below 2^kStepBits; bs
      // and invs stay normal, bs being at most a 2^-48.
      const auto ea = D::ShrU(D::BitsOf(a[g]), kShift);
      const auto floorK = D::AddU(D::ShrU(D::BitsOf(d[g]), kShift), D::SplatBits(D::kStepBits - 1));
      const auto k = D::SelectU(D::GtU(ea, floorK), D::SubU(ea, floorK), D::SplatBits(0));
      far = D::Or(far, D::GtU(k, D::SplatBits(D::kStepBits)));
      const auto shift = D::ShlU(k, kShift);
      bs[g] = D::FromBits(D::AddU(D::BitsOf(d[g]), shift));
      invs[g] = D::FromBits(D::SubU(D::BitsOf(inv[g]), shift));
    }
    ScaledSteps<D, G>(r, bs, invs, d, inv, D::Any(far));
  }
  const bool someTiny = D::Any(anyTiny);
  if (someTiny) {
    // Tiny divisors took the dividend below d = b 2^64; scaled up by as
    // much, the rest runs clear of the subnormals in two steps.
    ZELVAN_UNROLL_GROUP
    for (size_t g = 0; g < G; ++g) {
      r[g] = D::Select(tiny[g], D::Mul(r[g], D::Splat(kTinyUp)), r[g]);
      bs[g] = D::Select(tiny[g], D::Mul(d[g], D::Splat(kSecond)), d[g]);
      invs[g] = D::Select(tiny[g], D::Mul(inv[g], D::Splat(1 / kSecond)), inv[g]);
    }
    ScaledSteps<D, G>(r, bs, invs, d, inv, false);
  }
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    r[g] = D::Select(D::Lt(r[g], D::Zero()), D::Add(r[g], d[g]), r[g]);
  }
  if (someTiny) {
    ZELVAN_UNROLL_GROUP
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
  // A reciprocal a little small, so that every estimate falls short of the
  // quotient and the remainder stays positive.
  const auto shrink = W::Splat(1 - 1.0 / static_cast<double>(uint64_t{1} << 40));
  // Quotients below 2^(2 kFloatStepBits) take two steps.
  constexpr double kStep = static_cast<double>(uint64_t{1} << W::kFloatStepBits);
  constexpr auto kNear = static_cast<float>(1 / (kStep * kStep));
  auto near = D::All();
  auto anyTiny = D::None();
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    near = D::And(near, D::Lt(D::Mul(a[g], D::Splat(kNear)), b[g]));
    anyTiny = D::Or(anyTiny, D::Lt(b[g], D::Splat(FloorModLayout<float>::kTinyDivisor)));
    const auto inv0 = D::Div(D::Splat(1.0F), b[g]);
    r[2 * g] = D::PromoteLow(a[g]);
    r[2 * g + 1] = D::PromoteHigh(a[g]);
    bd[2 * g] = D::PromoteLow(b[g]);
    bd[2 * g + 1] = D::PromoteHigh(b[g]);
    inv[2 * g] = D::PromoteLow(inv0);
    inv[2 * g + 1] = D::PromoteHigh(inv0);
  }
  ZELVAN_UNROLL_GROUP
  for (size_t h = 0; h < kHalves; ++h) {
    // One Newton step takes the float reciprocal within 2^-45 of 1 / b.
    inv[h] = W::Mul(W::MulAdd(inv[h], W::NegMulAdd(bd[h], inv[h], W::Splat(1.0)), inv[h]), shrink);
  }
  // The remainder is within 2^-38 q b (plus b, for the truncation): a step
  // takes kFloatStepBits off the quotient.
  const auto step = [&](size_t h) ZELVAN_LAMBDA_INLINE {
    r[h] = W::NegMulAdd(W::TruncQuotient(W::Mul(r[h], inv[h])), bd[h], r[h]);
  };
  if (!D::Any(D::AndNot(D::All(), near))) {
    // Two steps leave less than 2 b.
    ZELVAN_UNROLL_GROUP
    for (size_t h = 0; h < kHalves; ++h) {
      step(h);
      step(h);
    }
  } else {
    // A quotient below 2^254 needs 7 steps at most, 10 with 28-bit steps;
    // the bound holds even if the invariants above were broken.
    for (int steps = 0; steps < 12; ++steps) {
      auto more = W::None();
      ZELVAN_UNROLL_GROUP
      for (size_t h = 0; h < kHalves; ++h) {
        step(h);
        more = W::Or(more, W::Ge(r[h], W::Add(bd[h], bd[h])));
      }
      if (!W::Any(more)) {
        break;
      }
    }
  }
  ZELVAN_UNROLL_GROUP
  for (size_t h = 0; h < kHalves; ++h) {
    r[h] = W::Select(W::Ge(r[h], bd[h]), W::Sub(r[h], bd[h]), r[h]);
  }
  if (D::Any(anyTiny)) {
    // Only a divisor below 2^-102 leaves room for a subnormal remainder.
    const auto smallest = W::Splat(static_cast<double>(std::numeric_limits<float>::min()));
    ZELVAN_UNROLL_GROUP
    for (size_t h = 0; h < kHalves; ++h) {
      subnormal[h / 2] |= W::MaskBits(W::And(W::Gt(r[h], W::Zero()), W::Lt(r[h], smallest))) << ((h % 2) * W::kLanes);
    }
  }
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    res[g] = D::Demote(r[2 * g], r[2 * g + 1]);
  }
}

// An array operand loads a block; a scalar one was broadcast once.
template <class D>
struct ArrayIn {
  const typename D::T* data;
  typename D::V Block(size_t i) const { return D::Load(data + i); }
  typename D::T operator[](size_t i) const { return data[i]; }
};
template <class D>
struct ScalarIn {
  ScalarIn(typename D::T v) : value(v), lanes(D::Splat(v)) {}
  typename D::T value;
  typename D::V lanes;
  typename D::V Block(size_t /*i*/) const { return lanes; }
  typename D::T operator[](size_t /*i*/) const { return value; }
};
// The operand an argument x of type X is, built as In<D, X>{x}.
template <class D, class X>
using In = std::conditional_t<std::is_pointer_v<X>, ArrayIn<D>, ScalarIn<D>>;

// The lanes of G vectors beyond the one step, given a = |x|, b = |y| and
// the one-step lanes: wide lanes (a finite x over a normal y) are reduced
// in steps, library lanes (a subnormal operand) go to the C library, and
// the rest (zeros, infinities, NaN) take the one step after all.
template <class D, size_t G, class A, class B>
ZELVAN_KERNEL_INLINE void BeyondOneStep(const A& xs, const B& ys, size_t i, const typename D::V* x,
                                        const typename D::V* a, const typename D::V* b, const typename D::M* oneStep,
                                        typename D::T* out) {
  using T = typename D::T;
  typename D::V res[G];
  typename D::M wide[G];
  typename D::V wa[G];
  typename D::V wb[G];
  uint64_t libraryBits[G];
  auto anyWide = D::None();
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    const auto subnormalX = Subnormal<D>(a[g]);
    const auto regular = D::AndNot(D::And(D::Le(a[g], D::Splat(std::numeric_limits<T>::max())),
                                          D::And(D::Ge(b[g], D::Splat(std::numeric_limits<T>::min())),
                                                 D::Lt(b[g], D::Splat(std::numeric_limits<T>::infinity())))),
                                   subnormalX);
    wide[g] = D::AndNot(regular, oneStep[g]);
    anyWide = D::Or(anyWide, wide[g]);
    libraryBits[g] = D::MaskBits(D::Or(subnormalX, Subnormal<D>(b[g])));
    res[g] = D::Any(D::AndNot(D::All(), wide[g])) ? OneStepAnyLane<D>(x[g], a[g], b[g]) : D::Zero();
    // The wide steps run other lanes on 0 over 1, so that every lane's end.
    wa[g] = D::Select(wide[g], a[g], D::Zero());
    wb[g] = D::Select(wide[g], b[g], D::Splat(T(1)));
  }
  if (D::Any(anyWide)) {
    typename D::V wr[G];
    uint64_t subnormal[G] = {};
    if constexpr (sizeof(T) == 4) {
      WideFloat<D, G>(wa, wb, wr, subnormal);
    } else {
      WideDouble<D, G>(wa, wb, wr, subnormal);
    }
    ZELVAN_UNROLL_GROUP
    for (size_t g = 0; g < G; ++g) {
      res[g] = D::Select(wide[g], D::CopySign(wr[g], x[g]), res[g]);
      libraryBits[g] |= subnormal[g] & D::MaskBits(wide[g]);
    }
  }
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    if (libraryBits[g] != 0) {
      T rl[D::kLanes];
      D::Store(rl, res[g]);
      for (size_t k = 0, j = i + g * D::kLanes; k < D::kLanes; ++k, ++j) {
        if (((libraryBits[g] >> k) & 1) != 0) {
          rl[k] = D::Library(xs[j], ys[j]);
        }
      }
      res[g] = D::Load(rl);
    }
    D::Store(out + i + g * D::kLanes, res[g]);
  }
}

// out[i ...] = the remainders of G vectors from i on.
template <class D, size_t G, class A, class B>
ZELVAN_KERNEL_INLINE void Group(const A& xs, const B& ys, size_t i, typename D::T* out) {
  typename D::V x[G];
  typename D::V a[G];
  typename D::V b[G];
  typename D::M oneStep[G];
  auto all = D::All();
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    x[g] = xs.Block(i + g * D::kLanes);
    a[g] = D::Abs(x[g]);
    b[g] = D::Abs(ys.Block(i + g * D::kLanes));
    oneStep[g] = OneStepLanes<D>(a[g], b[g]);
    all = D::And(all, oneStep[g]);
  }
  if (__builtin_expect(static_cast<long>(D::Any(D::AndNot(D::All(), all))), 0) != 0) {
    BeyondOneStep<D, G>(xs, ys, i, x, a, b, oneStep, out);
    return;
  }
  ZELVAN_UNROLL_GROUP
  for (size_t g = 0; g < G; ++g) {
    D::Store(out + i + g * D::kLanes, OneStep<D>(x[g], a[g], b[g]));
  }
}

// Whole 128-bit steps of W elements (4 floats, 2 doubles) are computed in
// vectors, as many at once as D holds and in groups of kGroup vectors; the
// last n mod W elements go through the C library. A descriptor wider than
// 128 bits takes the steps that do not fill a vector in a padded copy.
constexpr size_t kGroup = 4;

template <class D, class A, class B>
ZELVAN_KERNEL_INLINE void FloorModLoop(const A& xs, const B& ys, typename D::T* out, size_t n) {
  using T = typename D::T;
  constexpr size_t kStep = 16 / sizeof(T);
  const size_t blocked = n - n % kStep;
  size_t i = 0;
  for (; i + kGroup * D::kLanes <= blocked; i += kGroup * D::kLanes) {
    Group<D, kGroup>(xs, ys, i, out);
  }
  for (; i + D::kLanes <= blocked; i += D::kLanes) {
    Group<D, 1>(xs, ys, i, out);
  }
  if constexpr (D::kLanes > kStep) {
    if (i < blocked) {
      T x[D::kLanes];
      T y[D::kLanes];
      T r[D::kLanes];
      for (size_t k = 0; k < D::kLanes; ++k) {
        x[k] = i + k < blocked ? xs[i + k] : T(0);
        y[k] = i + k < blocked ? ys[i + k] : T(1);
      }
      Group<D, 1>(ArrayIn<D>{x}, ArrayIn<D>{y}, 0, r);
      std::memcpy(out + i, r, (blocked - i) * sizeof(T));
      i = blocked;
    }
  }
  for (; i < n; ++i) {
    out[i] = D::Library(xs[i], ys[i]);
  }
}

// The six entry points of a kernel family over descriptors F (float) and
// G (double).
#define ZELVAN_FLOOR_MOD_ENTRY(D, X, Y, Out)                                                           \
  void FloorMod(X x, Y y, Out out, size_t n) {                                                         \
    floor_mod_simd::FloorModLoop<D>(floor_mod_simd::In<D, X>{x}, floor_mod_simd::In<D, Y>{y}, out, n); \
  }
#define ZELVAN_FLOOR_MOD_ENTRY_POINTS(F, G)                        \
  ZELVAN_FLOOR_MOD_ENTRY(F, const float*, const float*, float*)    \
  ZELVAN_FLOOR_MOD_ENTRY(F, float, const float*, float*)           \
  ZELVAN_FLOOR_MOD_ENTRY(F, const float*, float, float*)           \
  ZELVAN_FLOOR_MOD_ENTRY(G, const double*, const double*, double*) \
  ZELVAN_FLOOR_MOD_ENTRY(G, double, const double*, double*)        \
  ZELVAN_FLOOR_MOD_ENTRY(G, const double*, double, double*)

}  // namespace floor_mod_simd
}  // namespace zelvan

#endif  // ZELVAN_ELEMENTWISE_FLOOR_MOD_SIMD_H_

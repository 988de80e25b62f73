// SPDX-License-Identifier: Apache-2.0
// Portable FloorMod: the algorithm of floor_mod_simd.h lane by lane, in
// loops over a chunk that the compiler vectorises.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "elementwise/floor_mod_kernels.h"
#include "elementwise/operand.h"

namespace zelvan {
namespace portable {
namespace {

template <class T>
using Layout = FloorModLayout<T>;

// Masks are ints combined with & and |, never && or ||, so that loop bodies
// stay free of control flow and vectorise. GCC 12 does not vectorise a loop
// that stores ints computed from floating-point compares and also reduces
// into a scalar, nor std::signbit or std::fmax on double: the loops below
// keep clear of those.
constexpr int kOneStepLane = 1;
constexpr int kWideLane = 2;
constexpr int kLibraryLane = 4;

// Work is done a chunk at a time into local buffers, so that a lane that
// needs a later pass can still read its operands when out aliases them.
constexpr size_t kChunk = 64;

ZELVAN_KERNEL_INLINE float LibraryFmod(float x, float y) { return std::fmod(x, y); }
ZELVAN_KERNEL_INLINE double LibraryFmod(double x, double y) { return std::fmod(x, y); }

// Told by the bits: a comparison takes a subnormal for zero under
// denormals-are-zero. abs is |v|.
template <class T>
ZELVAN_KERNEL_INLINE int Subnormal(T abs) {
  typename Layout<T>::Bits bits;
  std::memcpy(&bits, &abs, sizeof abs);
  return static_cast<int>(bits - 1 < (decltype(bits){1} << Layout<T>::kMantissaBits) - 1);
}

template <class T>
ZELVAN_KERNEL_INLINE int OneStepLane(T a, T b) {
  return static_cast<int>(b >= Layout<T>::kTinyDivisor) & static_cast<int>(b < std::numeric_limits<T>::infinity()) &
         static_cast<int>(a * (1 / Layout<T>::kOneStepQuotient) < b) & (Subnormal(a) ^ 1);
}

// Float lanes divide in float. Without fused multiply-add (std::fma would
// be a library call per lane) the remainder is formed in double, where
// t * b (24 by 24 bits) and the difference are exact.
template <bool kFma>
ZELVAN_KERNEL_INLINE float OneStep(float x, float a, float b) {
  const float t = std::trunc(a / b);
  const float r = kFma ? std::fma(-t, b, a) : static_cast<float>(double{a} - double{t} * double{b});
  return std::copysign(r < 0 ? r + b : r, x);
}

// Double lanes have no cheap exact form without fused multiply-add.
template <bool kFma>
ZELVAN_KERNEL_INLINE double OneStep(double x, double a, double b) {
  const double r = std::fma(-std::trunc(a / b), b, a);
  return std::copysign(r < 0 ? r + b : r, x);
}

template <bool kFma, class T>
ZELVAN_KERNEL_INLINE T OneStepAnyLane(T x, T a, T b) {
  const int keepX =
      static_cast<int>(b == std::numeric_limits<T>::infinity()) & static_cast<int>(a <= std::numeric_limits<T>::max());
  return keepX ? x : OneStep<kFma>(x, a, b);
}

template <class T>
ZELVAN_KERNEL_INLINE int LaneClass(T a, T b, int oneStep) {
  const int library = Subnormal(a) | Subnormal(b);
  const int wideCandidate = static_cast<int>(a <= std::numeric_limits<T>::max()) &
                            static_cast<int>(b >= std::numeric_limits<T>::min()) &
                            static_cast<int>(b < std::numeric_limits<T>::infinity()) & (oneStep ^ 1);
  return library ? kLibraryLane : (wideCandidate ? kWideLane : kOneStepLane);
}

// Wide float lanes, in double (see floor_mod_simd.h): res[j] for every lane
// of class kWideLane, whose class turns to kLibraryLane where the result is
// subnormal. Other lanes run on 0 over 1.
template <bool kFma, class A, class B>
ZELVAN_KERNEL_INLINE void WideFloat(A x, B y, size_t base, size_t len, int* cls, float* res) {
  constexpr double kShrink = 1 - 1.0 / static_cast<double>(uint64_t{1} << 40);
  double r[kChunk];
  double d[kChunk];
  double inv[kChunk];
  for (size_t j = 0; j < len; ++j) {
    const int wide = static_cast<int>(cls[j] == kWideLane);
    r[j] = wide ? double{std::fabs(x[base + j])} : 0.0;
    const float b = wide ? std::fabs(y[base + j]) : 1.0F;
    d[j] = b;
    // A Newton step takes the float reciprocal within 2^-45 of 1 / b (b
    // times it, and 1 minus that, are exact); shrunk, every estimate falls
    // short of the quotient and the remainder stays positive.
    const double inv0 = 1.0F / b;
    inv[j] = (inv0 + inv0 * (1.0 - double{b} * inv0)) * kShrink;
  }
  // With fused multiply-add, q b and the remainder are exact whatever q's
  // low bits. Without, q keeps its top 29 bits so that q b is exact.
  // A quotient below 2^254 needs 7 steps at most, 10 with the shorter q;
  // the bound holds even if the invariants above were broken.
  int more = 1;
  for (int steps = 0; more != 0 && steps < 16; ++steps) {
    more = 0;
    for (size_t j = 0; j < len; ++j) {
      double q = std::trunc(r[j] * inv[j]);
      if (!kFma) {
        uint64_t bits;
        std::memcpy(&bits, &q, sizeof q);
        bits &= ~((uint64_t{1} << 24) - 1);
        std::memcpy(&q, &bits, sizeof q);
      }
      r[j] = kFma ? std::fma(-q, d[j], r[j]) : r[j] - q * d[j];
      more |= static_cast<int>(r[j] >= 2 * d[j]);
    }
  }
  for (size_t j = 0; j < len; ++j) {
    r[j] = r[j] >= d[j] ? r[j] - d[j] : r[j];
    res[j] = cls[j] == kWideLane ? std::copysign(static_cast<float>(r[j]), x[base + j]) : res[j];
  }
  for (size_t j = 0; j < len; ++j) {
    const int subnormal = static_cast<int>(r[j] > 0) & static_cast<int>(r[j] < std::numeric_limits<float>::min());
    cls[j] = static_cast<int>(cls[j] == kWideLane) & subnormal ? kLibraryLane : cls[j];
  }
}

// Exact scaled steps on double lanes (see floor_mod_simd.h).
ZELVAN_KERNEL_INLINE double ScaledStep(double r, double bs, double invs) {
  // floor(v + 0.5) is within 1/2 of v, like the nearest integer, and the
  // sum is exact for the |v| below 2^50 it is taken of.
  return std::fma(-std::floor(r * invs + 0.5), bs, r);
}

ZELVAN_KERNEL_INLINE void ScaledSteps(double* r, double* bs, double* invs, const double* d, const double* inv,
                                      size_t len) {
  constexpr int kStepBits = Layout<double>::kStepBits;
  constexpr double kDown = 1.0 / static_cast<double>(uint64_t{1} << kStepBits);
  constexpr double kUp = static_cast<double>(uint64_t{1} << kStepBits);
  for (size_t j = 0; j < len; ++j) {
    r[j] = ScaledStep(r[j], bs[j], invs[j]);
  }
  // The exponents span 2^11, so no lane needs more steps than this.
  for (int steps = 0; steps < 2048 / kStepBits + 1; ++steps) {
    int far = 0;
    for (size_t j = 0; j < len; ++j) {
      far |= static_cast<int>(bs[j] > d[j] * kUp);
    }
    if (far == 0) {
      break;
    }
    for (size_t j = 0; j < len; ++j) {
      const double down = bs[j] * kDown;
      const double up = invs[j] * kUp;
      bs[j] = down > d[j] ? down : d[j];
      invs[j] = up < inv[j] ? up : inv[j];
      r[j] = ScaledStep(r[j], bs[j], invs[j]);
    }
  }
  for (size_t j = 0; j < len; ++j) {
    r[j] = ScaledStep(r[j], d[j], inv[j]);
  }
}

template <bool kFma, class A, class B>
ZELVAN_KERNEL_INLINE void WideDouble(A x, B y, size_t base, size_t len, int* cls, double* res) {
  using L = Layout<double>;
  constexpr int kShift = L::kMantissaBits;
  constexpr double kSecond = L::kTinyScale / static_cast<double>(uint64_t{1} << L::kStepBits);
  double r[kChunk];
  double d[kChunk];
  double inv[kChunk];
  double bs[kChunk];
  double invs[kChunk];
  int tiny[kChunk];
  for (size_t j = 0; j < len; ++j) {
    const int wide = static_cast<int>(cls[j] == kWideLane);
    r[j] = wide ? std::fabs(x[base + j]) : 0.0;
    const double b = wide ? std::fabs(y[base + j]) : 1.0;
    tiny[j] = wide & static_cast<int>(b < L::kTinyDivisor);
    d[j] = tiny[j] ? b * L::kTinyScale : b;
    inv[j] = 1.0 / d[j];
    uint64_t rBits;
    uint64_t dBits;
    uint64_t invBits;
    std::memcpy(&rBits, &r[j], sizeof rBits);
    std::memcpy(&dBits, &d[j], sizeof dBits);
    std::memcpy(&invBits, &inv[j], sizeof invBits);
    const uint64_t floorK = (dBits >> kShift) + (L::kStepBits - 1);
    const uint64_t ex = rBits >> kShift;
    const uint64_t shift = (ex > floorK ? ex - floorK : 0) << kShift;
    dBits += shift;
    invBits -= shift;
    std::memcpy(&bs[j], &dBits, sizeof dBits);
    std::memcpy(&invs[j], &invBits, sizeof invBits);
  }
  ScaledSteps(r, bs, invs, d, inv, len);
  int anyTiny = 0;
  for (size_t j = 0; j < len; ++j) {
    anyTiny |= tiny[j];
  }
  if (anyTiny != 0) {
    for (size_t j = 0; j < len; ++j) {
      r[j] = tiny[j] ? r[j] * L::kTinyScale : r[j];
      bs[j] = tiny[j] ? d[j] * kSecond : d[j];
      invs[j] = tiny[j] ? inv[j] * (1 / kSecond) : inv[j];
    }
    ScaledSteps(r, bs, invs, d, inv, len);
  }
  for (size_t j = 0; j < len; ++j) {
    r[j] = r[j] < 0 ? r[j] + d[j] : r[j];
    const double scaled = tiny[j] ? r[j] * (1 / L::kTinyScale) : r[j];
    res[j] = cls[j] == kWideLane ? std::copysign(scaled, x[base + j]) : res[j];
    // Only a tiny divisor's result can be subnormal.
    r[j] = tiny[j] ? r[j] : 0.0;
  }
  for (size_t j = 0; j < len; ++j) {
    const int subnormal =
        static_cast<int>(r[j] > 0) & static_cast<int>(r[j] < std::numeric_limits<double>::min() * L::kTinyScale);
    cls[j] = static_cast<int>(cls[j] == kWideLane) & subnormal ? kLibraryLane : cls[j];
  }
}

template <bool kFma, class A, class B>
ZELVAN_KERNEL_INLINE void Wide(A x, B y, size_t base, size_t len, int* cls, float* res) {
  WideFloat<kFma>(x, y, base, len, cls, res);
}
template <bool kFma, class A, class B>
ZELVAN_KERNEL_INLINE void Wide(A x, B y, size_t base, size_t len, int* cls, double* res) {
  WideDouble<kFma>(x, y, base, len, cls, res);
}

// The lanes of a chunk that one step does not serve. Inline like the rest:
// a clone runs its wider instructions only in code inlined into it.
template <bool kFma, class T, class A, class B>
ZELVAN_KERNEL_INLINE void BeyondOneStep(A x, B y, size_t base, size_t len, T* res) {
  int cls[kChunk];
  for (size_t j = 0; j < len; ++j) {
    const T a = std::fabs(x[base + j]);
    const T b = std::fabs(y[base + j]);
    cls[j] = LaneClass(a, b, OneStepLane(a, b));
  }
  for (size_t j = 0; j < len; ++j) {
    const T a = std::fabs(x[base + j]);
    const T b = std::fabs(y[base + j]);
    res[j] = cls[j] == kOneStepLane ? OneStepAnyLane<kFma>(x[base + j], a, b) : res[j];
  }
  int classes = 0;
  for (size_t j = 0; j < len; ++j) {
    classes |= cls[j];
  }
  if ((classes & kWideLane) != 0) {
    Wide<kFma>(x, y, base, len, cls, res);
    for (size_t j = 0; j < len; ++j) {
      classes |= cls[j];
    }
  }
  if ((classes & kLibraryLane) != 0) {
    for (size_t j = 0; j < len; ++j) {
      if (cls[j] == kLibraryLane) {
        res[j] = LibraryFmod(x[base + j], y[base + j]);
      }
    }
  }
}

template <bool kFma, class T, class A, class B>
ZELVAN_KERNEL_INLINE void FloorModLoopWith(A x, B y, T* out, size_t n) {
  constexpr size_t kLanes = 16 / sizeof(T);
  const size_t blocked = n - n % kLanes;
  for (size_t base = 0; base < blocked; base += kChunk) {
    const size_t len = blocked - base < kChunk ? blocked - base : kChunk;
    T res[kChunk];
    int beyond = 0;
    for (size_t j = 0; j < len; ++j) {
      const T a = std::fabs(x[base + j]);
      const T b = std::fabs(y[base + j]);
      res[j] = OneStep<kFma>(x[base + j], a, b);
      beyond |= OneStepLane(a, b) ^ 1;
    }
    if (beyond != 0) {
      BeyondOneStep<kFma>(x, y, base, len, res);
    }
    for (size_t j = 0; j < len; ++j) {
      out[base + j] = res[j];
    }
  }
  for (size_t i = blocked; i < n; ++i) {
    out[i] = LibraryFmod(x[i], y[i]);
  }
}

// The float formula is chosen once per call, so each loop stays
// branch-free.
template <class T, class A, class B>
ZELVAN_KERNEL_INLINE void FloorModLoop(A x, B y, T* out, size_t n) {
  if constexpr (sizeof(T) == 4) {
    if (!FmaIsNative()) {
      FloorModLoopWith<false>(x, y, out, n);
      return;
    }
  }
  FloorModLoopWith<true>(x, y, out, n);
}

}  // namespace

ZELVAN_PORTABLE_CLONES void FloorMod(const float* x, const float* y, float* out, size_t n) {
  FloorModLoop(Operand(x), Operand(y), out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(float x, const float* y, float* out, size_t n) {
  FloorModLoop(Operand(x), Operand(y), out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(const float* x, float y, float* out, size_t n) {
  FloorModLoop(Operand(x), Operand(y), out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(const double* x, const double* y, double* out, size_t n) {
  FloorModLoop(Operand(x), Operand(y), out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(double x, const double* y, double* out, size_t n) {
  FloorModLoop(Operand(x), Operand(y), out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(const double* x, double y, double* out, size_t n) {
  FloorModLoop(Operand(x), Operand(y), out, n);
}

}  // namespace portable
}  // namespace zelvan

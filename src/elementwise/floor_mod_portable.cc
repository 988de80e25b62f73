// SPDX-License-Identifier: Apache-2.0
// Portable FloorMod: the algorithm of floor_mod_simd.h over its plain
// vectors, as wide as the running clone's registers.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "elementwise/floor_mod_kernels.h"
#include "elementwise/floor_mod_simd.h"

namespace zelvan {
namespace portable {
namespace {

using floor_mod_simd::Lanes;

// Without fused multiply-add (decided once per call: std::fma would be a
// library call per lane), double lanes keep std::fma where they need one,
// and float lanes form c - a b in double, where a b (24 by 24 bits) and
// the difference are exact. Float lanes reduced in double keep the top 29
// bits of each integer quotient, so that plain arithmetic takes its
// product with a float divisor exactly; a step removes 28 bits.
template <size_t kBytes>
struct F64ForFloatWithoutFma : Lanes<double, uint64_t, kBytes> {
  using Base = Lanes<double, uint64_t, kBytes>;
  using typename Base::V;
  static constexpr int kFloatStepBits = 28;
  ZELVAN_KERNEL_INLINE static V TruncQuotient(V a) {
    return Base::FromBits(Base::BitsOf(Base::Trunc(a)) & ~((uint64_t{1} << 24) - 1));
  }
  ZELVAN_KERNEL_INLINE static V NegMulAdd(V a, V b, V c) { return c - a * b; }
};

template <bool kFma, size_t kBytes>
struct F32 : Lanes<float, uint32_t, kBytes> {
  using Base = Lanes<float, uint32_t, kBytes>;
  using typename Base::V;
  using W = std::conditional_t<kFma, Lanes<double, uint64_t, kBytes>, F64ForFloatWithoutFma<kBytes>>;
  ZELVAN_KERNEL_INLINE static V NegMulAdd(V a, V b, V c) {
    const auto lane = [](float x, float y, float z) ZELVAN_LAMBDA_INLINE {
      return kFma ? std::fma(-x, y, z) : static_cast<float>(double{z} - double{x} * double{y});
    };
    return Base::Map(lane, a, b, c);
  }
  ZELVAN_KERNEL_INLINE static typename W::V Promote(V v, size_t from) {
    typename W::V r{};
    for (size_t k = 0; k < W::kLanes; ++k) {
      r[k] = v[from + k];
    }
    return r;
  }
  ZELVAN_KERNEL_INLINE static typename W::V PromoteLow(V v) { return Promote(v, 0); }
  ZELVAN_KERNEL_INLINE static typename W::V PromoteHigh(V v) { return Promote(v, W::kLanes); }
  ZELVAN_KERNEL_INLINE static V Demote(typename W::V low, typename W::V high) {
    V r{};
    for (size_t k = 0; k < Base::kLanes; ++k) {
      r[k] = static_cast<float>(k < W::kLanes ? low[k] : high[k - W::kLanes]);
    }
    return r;
  }
};

template <class T, bool kFma, size_t kBytes, class X, class Y>
ZELVAN_KERNEL_INLINE void FloorModWith(X x, Y y, T* out, size_t n) {
  using D = std::conditional_t<sizeof(T) == 4, F32<kFma, kBytes>, Lanes<double, uint64_t, kBytes>>;
  floor_mod_simd::FloorModLoop<D>(floor_mod_simd::In<D, X>{x}, floor_mod_simd::In<D, Y>{y}, out, n);
}

// The vector width is the running code's own, chosen once per call so
// that each loop stays branch-free.
template <class T, class X, class Y>
ZELVAN_KERNEL_INLINE void FloorModLoop(X x, Y y, T* out, size_t n) {
  const size_t bytes = VectorBytes();
  if (bytes >= 64) {
    FloorModWith<T, true, 64>(x, y, out, n);
  } else if (bytes >= 32) {
    FloorModWith<T, true, 32>(x, y, out, n);
  } else if (FmaIsNative()) {
    FloorModWith<T, true, 16>(x, y, out, n);
  } else {
    FloorModWith<T, false, 16>(x, y, out, n);
  }
}

}  // namespace

ZELVAN_PORTABLE_CLONES void FloorMod(const float* x, const float* y, float* out, size_t n) {
  FloorModLoop(x, y, out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(float x, const float* y, float* out, size_t n) { FloorModLoop(x, y, out, n); }
ZELVAN_PORTABLE_CLONES void FloorMod(const float* x, float y, float* out, size_t n) { FloorModLoop(x, y, out, n); }
ZELVAN_PORTABLE_CLONES void FloorMod(const double* x, const double* y, double* out, size_t n) {
  FloorModLoop(x, y, out, n);
}
ZELVAN_PORTABLE_CLONES void FloorMod(double x, const double* y, double* out, size_t n) { FloorModLoop(x, y, out, n); }
ZELVAN_PORTABLE_CLONES void FloorMod(const double* x, double y, double* out, size_t n) { FloorModLoop(x, y, out, n); }

}  // namespace portable
}  // namespace zelvan

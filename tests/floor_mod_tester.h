// SPDX-License-Identifier: Apache-2.0
// One tester for every FloorMod variant: each element must equal fmodf/fmod
// of its operands, called in the same floating-point environment, bit for
// bit (any NaN where they give NaN), whatever its position, and with the
// output separate or aliasing an operand.
#ifndef ZELVAN_TESTS_FLOOR_MOD_TESTER_H_
#define ZELVAN_TESTS_FLOOR_MOD_TESTER_H_

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "elementwise_tester.h"
#include "fp_env.h"

namespace zelvan_test {

template <class T>
using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;

template <class T>
bool SameResult(T got, T want) {
  if (std::isnan(want)) return std::isnan(got);
  Bits<T> a, b;
  std::memcpy(&a, &got, sizeof(T));
  std::memcpy(&b, &want, sizeof(T));
  return a == b;
}

// The bits of v in hex: printing the value itself would do arithmetic on
// it, which a subnormal does not survive under denormals-are-zero.
template <class T>
std::string BitsText(T v) {
  Bits<T> b;
  std::memcpy(&b, &v, sizeof(T));
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", static_cast<int>(2 * sizeof(T)), static_cast<unsigned long long>(b));
  return text;
}

template <class T>
struct Operands {
  T x;
  T y;
};

// Values that each break some quotient formula: signed zeros, infinities,
// quiet and signalling NaNs, the largest finite value, the smallest normal
// and the subnormals, ordinary numbers, and the bounds between the kernels'
// paths (a quotient of 2^p, a divisor of 2^-102 or 2^-969).
template <class T>
std::vector<T> HardValues() {
  using L = std::numeric_limits<T>;
  constexpr int kDigits = L::digits;
  const T tinyBound = std::ldexp(T(1), kDigits == 24 ? -102 : -969);
  return {T(0),
          -T(0),
          T(1),
          T(-7),
          T(3),
          T(0.1),
          L::infinity(),
          -L::infinity(),
          L::quiet_NaN(),
          L::signaling_NaN(),
          L::max(),
          -L::max(),
          L::min(),
          -std::nextafter(L::min(), T(1)),
          L::denorm_min(),
          -T(3) * L::denorm_min(),
          L::min() - L::denorm_min(),
          std::ldexp(T(1), kDigits),
          std::nextafter(std::ldexp(T(3), kDigits), T(0)),
          tinyBound,
          -std::nextafter(tinyBound, T(0)),
          std::ldexp(T(1.5), L::max_exponent - 2)};
}

// Every pair of hard values, and pairs whose quotient sits on a border:
// exact multiples, quotients within an ulp of an integer or of 2^p, 2^50,
// 2^100 and 2^150, and dividends near the largest value over divisors near
// the smallest subnormal.
template <class T>
std::vector<Operands<T>> HardPairs() {
  using L = std::numeric_limits<T>;
  constexpr int kDigits = L::digits;
  const std::vector<T> values = HardValues<T>();
  std::vector<Operands<T>> pairs;
  for (T x : values) {
    for (T y : values) pairs.push_back({x, y});
  }
  const T y = T(1.2071067811865476);
  for (int e : {kDigits - 1, kDigits, 50, 100, 150, L::max_exponent - 2}) {
    if (e >= L::max_exponent - 1) continue;
    const T x = std::ldexp(y, e);
    for (T v : {x, std::nextafter(x, T(0)), std::nextafter(x, L::infinity())}) {
      pairs.push_back({v, y});
      pairs.push_back({-v, y});
      // The same quotient with the divisor as large as it goes.
      const int up = L::max_exponent - 2 - e;
      pairs.push_back({std::ldexp(v, up), std::ldexp(y, up)});
    }
  }
  for (T y2 : {L::denorm_min(), T(3) * L::denorm_min(), L::min() - L::denorm_min(), L::min(),
               std::nextafter(L::min(), T(1)), T(1.5) * L::min()}) {
    pairs.push_back({L::max(), y2});
    pairs.push_back({-std::nextafter(L::max(), T(0)), y2});
  }
  pairs.push_back({T(-6), T(3)});
  pairs.push_back({T(1e10), T(3)});
  pairs.push_back({std::nextafter(T(9), T(0)), T(3)});
  pairs.push_back({T(0.3), T(0.1)});
  pairs.push_back({T(1.5) * L::min(), L::min()});
  return pairs;
}

// A random value of any magnitude: uniform over bit patterns, which covers
// every exponent, subnormals, infinities and NaNs.
template <class T>
T RandomBits(std::mt19937_64& rng) {
  const Bits<T> bits = static_cast<Bits<T>>(rng());
  T v;
  std::memcpy(&v, &bits, sizeof(T));
  return v;
}

// Pairs whose quotient lies just below or above an integer, where the
// rounded quotient may land on the wrong side.
template <class T>
Operands<T> NearIntegerQuotient(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.5, 2);
  const T y = static_cast<T>(u(rng) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20));
  const double k = std::floor(std::ldexp(u(rng), static_cast<int>(rng() % (sizeof(T) == 4 ? 24 : 53))));
  T x = static_cast<T>(k * static_cast<double>(y));
  for (int steps = static_cast<int>(rng() % 4); steps > 0; --steps) {
    x = std::nextafter(x, rng() % 2 ? T(0) : std::numeric_limits<T>::infinity());
  }
  return {rng() % 2 ? -x : x, rng() % 2 ? -y : y};
}

// Normal operands with exponents anywhere in the range: every quotient
// from far below 1 to the largest there is.
template <class T>
Operands<T> AnyExponents(std::mt19937_64& rng) {
  using L = std::numeric_limits<T>;
  std::uniform_real_distribution<double> m(1, 2);
  const auto value = [&] {
    const int e = L::min_exponent - 1 + static_cast<int>(rng() % (L::max_exponent - L::min_exponent + 1));
    const T v = static_cast<T>(std::ldexp(m(rng), e));
    return rng() % 2 ? -v : v;
  };
  const T x = value();
  return {x, value()};
}

template <class T>
Operands<T> RandomOperands(std::mt19937_64& rng, const std::vector<Operands<T>>& hard) {
  switch (rng() % 5) {
    case 0:
      return hard[rng() % hard.size()];
    case 1:
      return NearIntegerQuotient<T>(rng);
    case 2:
      return AnyExponents<T>(rng);
    case 3: {
      std::uniform_real_distribution<double> u(-1000, 1000);
      const T x = static_cast<T>(u(rng));
      return {x, static_cast<T>(u(rng) / 37)};
    }
    default: {
      const T x = RandomBits<T>(rng);
      return {x, RandomBits<T>(rng)};
    }
  }
}

// fn(form, x, y, out, n): the scalar operand is element 0 of its array.
template <class T>
using FloorModFn = int (*)(Form, T* x, T* y, T* out, size_t n);

// One case: fn in form over the n elements of x and y, against fmod, with a
// separate output guarded on both sides, then with the output aliasing
// each array operand. where names the case in a failure.
template <class T>
void CheckFloorModCase(FloorModFn<T> fn, Form form, std::vector<T> x, std::vector<T> y, const std::string& where) {
  const size_t n = x.size();
  if (form == Form::kScalarArray) std::fill(x.begin(), x.end(), x.empty() ? T(0) : x[0]);
  if (form == Form::kArrayScalar) std::fill(y.begin(), y.end(), y.empty() ? T(0) : y[0]);
  std::vector<T> want(n);
  for (size_t i = 0; i < n; ++i) want[i] = std::fmod(x[i], y[i]);
  Guarded<T> out(n);
  // One spare element keeps the pointers non-null when n is 0.
  std::vector<T> xs = x;
  std::vector<T> ys = y;
  xs.push_back(T(1));
  ys.push_back(T(1));
  const auto expect = [&](const T* got, const char* how) {
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(SameResult(got[i], want[i]))
          << where << " " << FormName(form) << " " << how << " n=" << n << " i=" << i << " x=" << BitsText(x[i])
          << " y=" << BitsText(y[i]) << " got " << BitsText(got[i]) << " want " << BitsText(want[i]);
    }
  };
  ASSERT_EQ(fn(form, xs.data(), ys.data(), out.data(), n), 0);
  expect(out.data(), "out apart");
  ASSERT_TRUE(out.GuardIntact()) << where << ": wrote outside out[0, " << n << ")";
  if (n == 0) return;
  if (form != Form::kScalarArray) {
    std::vector<T> inPlace = xs;
    ASSERT_EQ(fn(form, inPlace.data(), ys.data(), inPlace.data(), n), 0);
    expect(inPlace.data(), "out = x");
  }
  if (form != Form::kArrayScalar) {
    std::vector<T> inPlace = ys;
    ASSERT_EQ(fn(form, xs.data(), inPlace.data(), inPlace.data(), n), 0);
    expect(inPlace.data(), "out = y");
  }
}

// Counts that put a case in a vector's every lane, in the first and later
// vectors of a group, in a masked last block and in the scalar tail, for
// vectors of 2 to 16 lanes.
inline std::vector<size_t> HardCaseCounts() { return {1, 2, 3, 5, 8, 9, 17, 67, 95}; }

// Every hard pair at every position of arrays of each of those counts (the
// array rotated through the list), in every form: the scalar of a broadcast
// form is element 0, so it too takes every hard value.
template <class T>
void CheckFloorModHardCases(FloorModFn<T> fn) {
  const std::vector<Operands<T>> hard = HardPairs<T>();
  for (Form form : {Form::kArrayArray, Form::kArrayScalar, Form::kScalarArray}) {
    for (size_t n : HardCaseCounts()) {
      // The broadcast forms take a new scalar every 7 rotations, which
      // still brings every hard value to the scalar (7 is prime to the
      // count of values) and every pair through every position of the
      // array for a seventh of its scalars.
      const size_t stride = form == Form::kArrayArray ? 1 : 7;
      for (size_t s = 0; s < hard.size(); s += stride) {
        std::vector<T> x(n);
        std::vector<T> y(n);
        for (size_t i = 0; i < n; ++i) {
          x[i] = hard[(s + i) % hard.size()].x;
          y[i] = hard[(s + i) % hard.size()].y;
        }
        CheckFloorModCase<T>(fn, form, x, y, "hard rotation " + std::to_string(s));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Random operands of every kind, in counts from 0 to 20 and a few large
// ones.
template <class T>
void CheckFloorModRandom(FloorModFn<T> fn, uint64_t seed, std::vector<size_t> largeCounts) {
  std::mt19937_64 rng(seed);
  const std::vector<Operands<T>> hard = HardPairs<T>();
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 20; ++n) counts.push_back(n);
  counts.insert(counts.end(), largeCounts.begin(), largeCounts.end());
  for (Form form : {Form::kArrayArray, Form::kArrayScalar, Form::kScalarArray}) {
    for (size_t n : counts) {
      std::vector<T> x(n);
      std::vector<T> y(n);
      for (size_t i = 0; i < n; ++i) {
        const Operands<T> o = RandomOperands<T>(rng, hard);
        x[i] = o.x;
        y[i] = o.y;
      }
      CheckFloorModCase<T>(fn, form, x, y, "random");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The hard cases and some random ones in every floating-point environment.
template <class T>
void CheckFloorModEveryEnv(FloorModFn<T> fn, uint64_t seed) {
  for (FpEnv env : AllFpEnvs()) {
    SCOPED_TRACE(FpEnvName(env));
    const ScopedFpEnv scoped(env);
    ASSERT_TRUE(InForce(env)) << "could not set " << FpEnvName(env);
    CheckFloorModHardCases<T>(fn);
    CheckFloorModRandom<T>(fn, seed, {1001});
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace zelvan_test

#endif  // ZELVAN_TESTS_FLOOR_MOD_TESTER_H_

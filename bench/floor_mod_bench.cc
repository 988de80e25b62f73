// SPDX-License-Identifier: Apache-2.0
// FloorMod (float and double) beside a loop of fmodf/fmod (the exact
// baseline) and SLEEF's widest vector fmod on this machine, per class of
// quotient: "Small" below 2^24; "Wide" from 2^24 to 2^60 (float) or 2^53 to
// 2^100 (double); "Beyond" from there to 2^200 (float) or 2^1900 (double),
// with divisors large enough that no remainder is subnormal; and
// "RandomBits", operands uniform over bit patterns (every exponent,
// subnormals, infinities and NaN).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "baselines.h"
#include "elementwise/floor_mod_kernels.h"
#include "sleef_peer.h"
#include "zelvan/zelvan.h"

namespace {

enum Form { kAA, kAS, kSA };
enum Quotients { kSmall, kWide, kBeyond, kRandomBits };

// Quotient exponents [lo, hi) of the wide classes.
template <class T>
void QuotientRange(Quotients q, int& lo, int& hi) {
  constexpr bool kFloat = sizeof(T) == 4;
  if (q == kWide) {
    lo = kFloat ? 24 : 53;
    hi = kFloat ? 60 : 100;
  } else {
    lo = kFloat ? 60 : 100;
    hi = kFloat ? 200 : 1900;
  }
}

template <class T>
T RandomBits(std::mt19937_64& rng) {
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  const auto bits = static_cast<Bits>(rng());
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Operand pairs of a class. In the wide classes the quotient's exponent is
// uniform over the class; a scalar operand (element 0) is the same for
// every pair, so that each form's quotients stay in the class.
template <class T>
struct Data {
  std::vector<T> x, y, out;
  Data(size_t n, Form form, Quotients q) : x(n), y(n), out(n) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::uniform_real_distribution<double> mantissa(1, 2);
    const double x0 = mantissa(rng) * std::ldexp(1.0, 20);
    const double y0 = mantissa(rng);
    for (size_t i = 0; i < n; ++i) {
      if (q == kSmall) {
        x[i] = static_cast<T>(u(rng));
        y[i] = static_cast<T>(u(rng) / 64 + 1e-3);
      } else if (q == kRandomBits) {
        x[i] = RandomBits<T>(rng);
        y[i] = RandomBits<T>(rng);
      } else {
        int lo = 0;
        int hi = 0;
        QuotientRange<T>(q, lo, hi);
        const double quotient =
            mantissa(rng) * std::ldexp(1.0, lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo)));
        // Divisors near 1 where the dividend has room, else as large as it
        // allows: the beyond classes keep clear of subnormal remainders.
        const int room = std::numeric_limits<T>::max_exponent - 2 - static_cast<int>(std::log2(quotient));
        const double divisor = room >= 20 ? mantissa(rng) * std::ldexp(1.0, static_cast<int>(rng() % 41) - 20)
                                          : mantissa(rng) * std::ldexp(1.0, room - 1);
        if (form == kSA) {
          x[i] = static_cast<T>(x0);
          y[i] = static_cast<T>(x0 / quotient);
        } else {
          const double d = form == kAS ? y0 : divisor;
          y[i] = static_cast<T>(rng() % 2 ? -d : d);
          x[i] = static_cast<T>(quotient * d);
        }
      }
    }
  }
};

template <class T, Form F, Quotients Q>
void BM_ZelvanFloorMod(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Data<T> d(n, F, Q);
  for (auto _ : state) {
    if constexpr (F == kAA) zelvan::FloorMod(d.x.data(), d.y.data(), d.out.data(), n);
    if constexpr (F == kAS) zelvan::FloorMod(d.x.data(), d.y[0], d.out.data(), n);
    if constexpr (F == kSA) zelvan::FloorMod(d.x[0], d.y.data(), d.out.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The peers get the scalar operand spread over its array.
template <class T, Form F, Quotients Q>
Data<T> PeerData(size_t n) {
  Data<T> d(n, F, Q);
  if constexpr (F == kAS) std::fill(d.y.begin(), d.y.end(), d.y[0]);
  if constexpr (F == kSA) std::fill(d.x.begin(), d.x.end(), d.x[0]);
  return d;
}

template <class T, Form F, Quotients Q>
void BM_LibmFmod(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Data<T> d = PeerData<T, F, Q>(n);
  for (auto _ : state) {
    if constexpr (sizeof(T) == 4) zelvan_bench::FmodfLoop(d.x.data(), d.y.data(), d.out.data(), n);
    if constexpr (sizeof(T) == 8) zelvan_bench::FmodLoop(d.x.data(), d.y.data(), d.out.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class T, Form F, Quotients Q>
void BM_SleefFmod(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Data<T> d = PeerData<T, F, Q>(n);
  for (auto _ : state) {
    zelvan_bench::SleefFmod(d.x.data(), d.y.data(), d.out.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(zelvan_bench::SleefWidth());
}

#if defined(ZELVAN_PORTABLE_LEVELS)
}  // namespace

// The portable kernel as each x86-64 level builds it (zelvan_portable_levels
// in cmake/ZelvanOptions.cmake).
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable_x86_64)
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable_x86_64_v3)
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable_x86_64_v4)

namespace {

enum Level { kBaseline, kV3, kV4 };

template <Level L, class... Args>
void PortableFloorMod(Args... args) {
  if constexpr (L == kBaseline) zelvan::portable_x86_64::FloorMod(args...);
  if constexpr (L == kV3) zelvan::portable_x86_64_v3::FloorMod(args...);
  if constexpr (L == kV4) zelvan::portable_x86_64_v4::FloorMod(args...);
}

// One level's portable kernel, whatever kernel the library would pick here.
// Only levels this CPU runs are registered.
template <Level L, class T, Form F, Quotients Q>
void BM_PortableFloorMod(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Data<T> d(n, F, Q);
  for (auto _ : state) {
    if constexpr (F == kAA) PortableFloorMod<L>(d.x.data(), d.y.data(), d.out.data(), n);
    if constexpr (F == kAS) PortableFloorMod<L>(d.x.data(), d.y[0], d.out.data(), n);
    if constexpr (F == kSA) PortableFloorMod<L>(d.x[0], d.y.data(), d.out.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

bool Runs(Level level) {
  return level == kBaseline || (level == kV3 && __builtin_cpu_supports("x86-64-v3")) ||
         (level == kV4 && __builtin_cpu_supports("x86-64-v4"));
}

template <Level L, class T, Form F, Quotients Q>
bool RegisterPortable(const char* name) {
  if (Runs(L)) benchmark::RegisterBenchmark(name, BM_PortableFloorMod<L, T, F, Q>)->Arg(1 << 12);
  return true;
}

#define ZELVAN_PORTABLE_BENCHMARKS(L, T, F, Q)  \
  const bool registered_##L##_##T##_##F##_##Q = \
      RegisterPortable<L, T, F, Q>("BM_PortableFloorMod<" #L ", " #T ", " #F ", " #Q ">");
#define ZELVAN_PORTABLE_LEVEL_BENCHMARKS(L)              \
  ZELVAN_PORTABLE_BENCHMARKS(L, float, kAA, kSmall)      \
  ZELVAN_PORTABLE_BENCHMARKS(L, float, kAS, kSmall)      \
  ZELVAN_PORTABLE_BENCHMARKS(L, double, kAA, kSmall)     \
  ZELVAN_PORTABLE_BENCHMARKS(L, double, kAS, kSmall)     \
  ZELVAN_PORTABLE_BENCHMARKS(L, float, kAA, kWide)       \
  ZELVAN_PORTABLE_BENCHMARKS(L, double, kAA, kWide)      \
  ZELVAN_PORTABLE_BENCHMARKS(L, float, kAA, kRandomBits) \
  ZELVAN_PORTABLE_BENCHMARKS(L, double, kAA, kRandomBits)
ZELVAN_PORTABLE_LEVEL_BENCHMARKS(kBaseline)
ZELVAN_PORTABLE_LEVEL_BENCHMARKS(kV3)
ZELVAN_PORTABLE_LEVEL_BENCHMARKS(kV4)
#endif

void Sizes(benchmark::internal::Benchmark* b) {
  for (long n : {1L << 12, 1L << 16, 1L << 22}) b->Arg(n);
}

#define ZELVAN_FLOORMOD_BENCHMARKS(T, F, Q)            \
  BENCHMARK(BM_ZelvanFloorMod<T, F, Q>)->Apply(Sizes); \
  BENCHMARK(BM_LibmFmod<T, F, Q>)->Apply(Sizes);       \
  BENCHMARK(BM_SleefFmod<T, F, Q>)->Apply(Sizes);

ZELVAN_FLOORMOD_BENCHMARKS(float, kAA, kSmall)
ZELVAN_FLOORMOD_BENCHMARKS(float, kAS, kSmall)
ZELVAN_FLOORMOD_BENCHMARKS(float, kSA, kSmall)
ZELVAN_FLOORMOD_BENCHMARKS(double, kAA, kSmall)
ZELVAN_FLOORMOD_BENCHMARKS(double, kAS, kSmall)
ZELVAN_FLOORMOD_BENCHMARKS(double, kSA, kSmall)
ZELVAN_FLOORMOD_BENCHMARKS(float, kAA, kWide)
ZELVAN_FLOORMOD_BENCHMARKS(float, kAS, kWide)
ZELVAN_FLOORMOD_BENCHMARKS(float, kSA, kWide)
ZELVAN_FLOORMOD_BENCHMARKS(double, kAA, kWide)
ZELVAN_FLOORMOD_BENCHMARKS(double, kAS, kWide)
ZELVAN_FLOORMOD_BENCHMARKS(double, kSA, kWide)
ZELVAN_FLOORMOD_BENCHMARKS(float, kAA, kBeyond)
ZELVAN_FLOORMOD_BENCHMARKS(double, kAA, kBeyond)
ZELVAN_FLOORMOD_BENCHMARKS(float, kAA, kRandomBits)
ZELVAN_FLOORMOD_BENCHMARKS(double, kAA, kRandomBits)

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the benchmark programs.
#ifndef ZELVAN_BENCH_BENCH_UTIL_H_
#define ZELVAN_BENCH_BENCH_UTIL_H_

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "zelvan/zelvan.h"

namespace zelvan_bench {

// Element counts from cache-resident to far beyond the last-level cache.
inline void ElementCounts(benchmark::internal::Benchmark* b) {
  for (long n : {1L << 10, 1L << 12, 1L << 16, 1L << 20, 1L << 24, 1L << 26}) b->Arg(n);
}

// Reports traffic as bytes/s (bytes read plus bytes written per call).
inline void SetTraffic(benchmark::State& state, double bytesPerCall) {
  state.counters["bytes_per_second"] =
      benchmark::Counter(bytesPerCall * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The machine's streaming limit for the same traffic: a copy moving half
// the bytes reads and writes them all once.
inline void CopyKernel(benchmark::State& state, double bytesPerElement) {
  const size_t bytes = static_cast<size_t>(static_cast<double>(state.range(0)) * bytesPerElement / 2);
  std::vector<char> src(bytes, 1), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetTraffic(state, static_cast<double>(2 * bytes));
}

// A dense table of buckets (a power of two) and rows of valueSize floats,
// half full, in the library's layout: empty -1, deleted -2, probing
// triangular from key & (buckets - 1).
struct FindTable {
  long numBuckets;
  long valueSize;
  std::vector<long> bucketKeys;
  std::vector<float> bucketValues;
  std::vector<float> defaultRow;
  std::vector<long> present;

  FindTable(long buckets, long valueSizeIn) : numBuckets(buckets), valueSize(valueSizeIn) {
    bucketKeys.assign(static_cast<size_t>(buckets), -1);
    bucketValues.assign(static_cast<size_t>(buckets * valueSize), 1.0f);
    defaultRow.assign(static_cast<size_t>(valueSize), 0.0f);
    std::mt19937_64 rng(1);
    // Load factor 0.5, the usual operating point of a dense table.
    for (long n = 0; n < buckets / 2; ++n) {
      const long key = static_cast<long>(rng() >> 2);
      long bucket = key & (buckets - 1);
      for (long probes = 0; bucketKeys[static_cast<size_t>(bucket)] != -1;) {
        ++probes;
        bucket = (bucket + probes) & (buckets - 1);
      }
      bucketKeys[static_cast<size_t>(bucket)] = key;
      present.push_back(key);
    }
  }
  zelvan::TableInfo Info() const { return {numBuckets, valueSize, -1, -2, bucketKeys.data(), bucketValues.data()}; }
  // Half present, half absent keys, in random order.
  std::vector<long> Keys(long count) const {
    std::mt19937_64 rng(2);
    std::vector<long> keys(static_cast<size_t>(count));
    for (long& k : keys) k = rng() % 2 ? present[rng() % present.size()] : static_cast<long>(rng() >> 2);
    return keys;
  }
};

// Column-major C = A B (alpha 1, beta 0, no padding), checked at a spread
// of 64 entries against a sum in double: a benchmark checks what it times.
template <class T>
bool ProductRight(const std::vector<T>& a, const std::vector<T>& b, const std::vector<T>& c, int m, int n, int k) {
  std::mt19937 rng(3);
  for (int sample = 0; sample < 64; ++sample) {
    const auto i = static_cast<size_t>(rng() % static_cast<unsigned>(m));
    const auto j = static_cast<size_t>(rng() % static_cast<unsigned>(n));
    double sum = 0;
    for (size_t l = 0; l < static_cast<size_t>(k); ++l) {
      sum += static_cast<double>(a[i + l * static_cast<size_t>(m)]) * b[l + j * static_cast<size_t>(k)];
    }
    if (!(std::fabs(c[i + j * static_cast<size_t>(m)] - sum) <= 1e-4 * k)) return false;
  }
  return true;
}

}  // namespace zelvan_bench

#endif  // ZELVAN_BENCH_BENCH_UTIL_H_

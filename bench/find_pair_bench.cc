// SPDX-License-Identifier: Apache-2.0
// Find against FindOnCallingThread, paired block by block in one run so
// that the machine's drift cancels out: at every batch size on a table that
// stays cached (16-float and 1-float rows), one beyond the caches and one
// of long rows; and from four host threads at once with 16-key batches.
// "speed" is FindOnCallingThread's time over Find's: below 1, Find is the
// slower. Every batch's rows are checked against the calling thread's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "bench_util.h"
#include "zelvan/zelvan.h"

namespace {

using Clock = std::chrono::steady_clock;
using zelvan_bench::FindTable;

const FindTable& TableFor(long log2Buckets, long valueSize) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  static std::vector<std::unique_ptr<FindTable>> cache;
  for (const auto& t : cache) {
    if (t->numBuckets == 1L << log2Buckets && t->valueSize == valueSize) return *t;
  }
  cache.push_back(std::make_unique<FindTable>(1L << log2Buckets, valueSize));
  return *cache.back();
}

// The key stream every case walks: 1M keys, half present.
const std::vector<long>& KeysFor(const FindTable& table) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  static std::vector<std::pair<const FindTable*, std::vector<long>>> cache;
  for (const auto& [t, keys] : cache) {
    if (t == &table) return keys;
  }
  cache.emplace_back(&table, table.Keys(1L << 20));
  return cache.back().second;
}

// Arguments: batch, log2(buckets), valueSize.
void PairArgs(benchmark::internal::Benchmark* b) {
  const long tables[][2] = {{14, 16}, {14, 1}, {22, 16}, {20, 64}};
  for (const auto& t : tables) {
    for (long batch : {1L, 16L, 256L, 4096L, 16384L, 65536L, 262144L, 1L << 20}) b->Args({batch, t[0], t[1]});
  }
}

void HostArgs(benchmark::internal::Benchmark* b) {
  b->Args({16, 14, 16})->Args({16, 14, 1})->Args({16, 22, 16});
  b->Threads(4);
}

void BM_FindBesideCallingThread(benchmark::State& state) {
  const long batch = state.range(0);
  const FindTable& table = TableFor(state.range(1), state.range(2));
  const std::vector<long>& keys = KeysFor(table);
  const zelvan::TableInfo info = table.Info();
  const auto rowFloats = static_cast<size_t>(batch * table.valueSize);
  std::vector<float> pooled(rowFloats), calling(rowFloats);
  // Calls per block: about 100 microseconds of work, at least one call.
  const long calls = std::max(1L, 20000 / batch);
  long next = 0;
  auto nextKeys = [&] {
    if (next + batch > static_cast<long>(keys.size())) next = 0;
    const long* k = keys.data() + next;
    next += batch;
    return k;
  };
  double findSeconds = 0;
  double callingSeconds = 0;
  bool flip = false;
  for (auto _ : state) {
    const long start = next;
    double spent[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const bool pool = (side == 0) != flip;
      next = start;
      const auto begin = Clock::now();
      for (long i = 0; i < calls; ++i) {
        const long* k = nextKeys();
        const int status = pool ? zelvan::Find(info, k, pooled.data(), table.defaultRow.data(), batch)
                                : zelvan::FindOnCallingThread(info, k, calling.data(), table.defaultRow.data(), batch);
        if (status != 0) state.SkipWithError("lookup failed");
      }
      spent[pool ? 0 : 1] = std::chrono::duration<double>(Clock::now() - begin).count();
    }
    flip = !flip;
    findSeconds += spent[0];
    callingSeconds += spent[1];
    state.SetIterationTime(spent[0] + spent[1]);
  }
  if (pooled != calling) state.SkipWithError("Find and FindOnCallingThread wrote different rows");
  const double keysDone = static_cast<double>(state.iterations()) * static_cast<double>(calls * batch);
  // Averaged over host threads: each times its own calls.
  const auto avg = benchmark::Counter::kAvgThreads;
  state.counters["find_ns_per_key"] = benchmark::Counter(findSeconds * 1e9 / keysDone, avg);
  state.counters["calling_ns_per_key"] = benchmark::Counter(callingSeconds * 1e9 / keysDone, avg);
  state.counters["speed"] = benchmark::Counter(callingSeconds / findSeconds, avg);
}

// Four host threads, each alternating its own calls: keys per second of
// each entry point over all threads.
void BM_HostsFindBesideCallingThread(benchmark::State& state) { BM_FindBesideCallingThread(state); }

}  // namespace

BENCHMARK(BM_FindBesideCallingThread)->Apply(PairArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostsFindBesideCallingThread)->Apply(HostArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

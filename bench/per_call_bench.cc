// SPDX-License-Identifier: Apache-2.0
// What one call costs on tiny inputs (1, 8 and 64 elements, in cache),
// beside the loop a host would write inline for the same work: where there
// is almost nothing to compute, the call's own cost is what shows. Names:
// PerCall/<operator>/<zelvan|inline>/<elements>; time is per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zelvan/zelvan.h"

namespace {

constexpr long kSizes[] = {1, 8, 64};

// Operands for n elements, and many sets of them, so that a call does not
// see the same values twice in a row.
template <class T>
struct Operands {
  // x and y hold kSets sets of n values laid end to end, and out holds one set. Each y lies in
  // (1..2000)/7, so it is never zero and FloorMod and fmod never divide by zero. Each x lies in
  // -1000/3 to 999/3.
  explicit Operands(long count) : n(count), x(kSets * count), y(kSets * count), out(count) {
    std::mt19937_64 rng(3);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<T>(static_cast<long>(rng() % 2000) - 1000) / T(3);
      y[i] = static_cast<T>(static_cast<long>(rng() % 2000) + 1) / T(7);
    }
  }
  // Moves to the next set, which X and Y then give.
  void Next() { set = (set + 1) % kSets; }
  T* X() { return x.data() + set * n; }
  T* Y() { return y.data() + set * n; }
  static constexpr long kSets = 64;
  long n;
  long set = 0;
  std::vector<T> x, y, out;
};

// Builds names such as "PerCall/Less<int>/zelvan/8" and times in nanoseconds. body is captured by
// value, so the registered lambda keeps its own copy after Register returns.
void Register(const std::string& op, const char* who, long n, std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark(("PerCall/" + op + "/" + who + "/" + std::to_string(n)).c_str(),
                               [body](benchmark::State& state) { body(state); })
      ->Unit(benchmark::kNanosecond);
}

template <class T>
void Compares(const std::string& op) {
  for (long n : kSizes) {
    Register(op, "zelvan", n, [n](benchmark::State& state) {
      Operands<T> o(n);
      // Results are written as one byte per element; the inline side below uses the same byte
      // buffer, so both sides store the same amount.
      std::vector<char> out(static_cast<size_t>(n));
      for (auto _ : state) {
        o.Next();
        zelvan::Less(o.X(), o.Y(), reinterpret_cast<bool*>(out.data()), static_cast<unsigned long>(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
    });
    Register(op, "inline", n, [n](benchmark::State& state) {
      Operands<T> o(n);
      std::vector<char> out(static_cast<size_t>(n));
      for (auto _ : state) {
        o.Next();
        const T* x = o.X();
        const T* y = o.Y();
        // The comparison a host would write for itself, with the same sets and the same output
        // bytes as the library call.
        for (long i = 0; i < n; ++i) out[static_cast<size_t>(i)] = x[i] < y[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
    });
  }
}

template <class T>
void FloorMods(const std::string& op) {
  for (long n : kSizes) {
    Register(op, "zelvan", n, [n](benchmark::State& state) {
      Operands<T> o(n);
      for (auto _ : state) {
        o.Next();
        zelvan::FloorMod(o.X(), o.Y(), o.out.data(), static_cast<unsigned long>(n));
        benchmark::DoNotOptimize(o.out.data());
        benchmark::ClobberMemory();
      }
    });
    Register(op, "inline", n, [n](benchmark::State& state) {
      Operands<T> o(n);
      for (auto _ : state) {
        o.Next();
        const T* x = o.X();
        const T* y = o.Y();
        // std::fmod truncates toward zero, so for mixed signs its results are not FloorMod's; here
        // only the cost is compared.
        for (long i = 0; i < n; ++i) o.out[static_cast<size_t>(i)] = std::fmod(x[i], y[i]);
        benchmark::DoNotOptimize(o.out.data());
        benchmark::ClobberMemory();
      }
    });
  }
}

void Selects() {
  for (long n : kSizes) {
    // Each side calls this for its own copy. The fixed seed gives both sides identical conditions:
    // n * kSets bytes, each 0 or 1, one per element of every set.
    const auto conditions = [n] {
      std::vector<char> cond(static_cast<size_t>(n * Operands<long>::kSets));
      std::mt19937 rng(4);
      for (char& c : cond) c = static_cast<char>(rng() & 1);
      return cond;
    };
    Register("Select<long>", "zelvan", n, [n, conditions](benchmark::State& state) {
      Operands<long> o(n);
      std::vector<char> cond = conditions();
      for (auto _ : state) {
        o.Next();
        // Offsets the conditions by set * n, so they line up with the elements X and Y give for
        // the same set.
        bool* c = reinterpret_cast<bool*>(cond.data()) + o.set * n;
        zelvan::Select(c, o.X(), o.Y(), o.out.data(), static_cast<unsigned long>(n));
        benchmark::DoNotOptimize(o.out.data());
        benchmark::ClobberMemory();
      }
    });
    Register("Select<long>", "inline", n, [n, conditions](benchmark::State& state) {
      Operands<long> o(n);
      std::vector<char> cond = conditions();
      for (auto _ : state) {
        o.Next();
        const char* c = cond.data() + o.set * n;
        const long* x = o.X();
        const long* y = o.Y();
        for (long i = 0; i < n; ++i) o.out[static_cast<size_t>(i)] = c[i] ? x[i] : y[i];
        benchmark::DoNotOptimize(o.out.data());
        benchmark::ClobberMemory();
      }
    });
  }
}

// A cached table (2^10 buckets of 16 floats, half full), half the keys
// present; the inline loop is the plain one a host writes for itself.
struct SmallTable {
  static constexpr long kBuckets = 1 << 10;
  static constexpr long kValueSize = 16;
  // -1 marks an empty bucket. A key is rng() >> 2, so it is never negative and never equals that
  // marker. Probing steps by 1, 2, 3 and so on from the masked key. On a power-of-two table this
  // sequence reaches every bucket, so placing 512 keys in 1024 buckets always finds an empty one.
  SmallTable() : bucketKeys(kBuckets, -1), bucketValues(kBuckets * kValueSize, 1.0f), defaultRow(kValueSize, 0.0f) {
    std::mt19937_64 rng(5);
    std::vector<long> present;
    for (long e = 0; e < kBuckets / 2; ++e) {
      const long key = static_cast<long>(rng() >> 2);
      long bucket = key & (kBuckets - 1);
      for (long probes = 0; bucketKeys[static_cast<size_t>(bucket)] != -1;)
        bucket = (bucket + ++probes) & (kBuckets - 1);
      bucketKeys[static_cast<size_t>(bucket)] = key;
      present.push_back(key);
    }
    // A long stream: repeated short batches would let the branch predictor
    // learn the outcomes of the inline loop's probes, as no host's traffic
    // does.
    for (long k = 0; k < (1L << 20); ++k) {
      // About half the stream is keys placed in the table. The other half is fresh random values,
      // which rarely match a stored key.
      keys.push_back(rng() % 2 ? present[rng() % present.size()] : static_cast<long>(rng() >> 2));
    }
  }
  // The -1 passed here is the same marker the constructor writes into empty buckets.
  zelvan::TableInfo Info() const { return {kBuckets, kValueSize, -1, -2, bucketKeys.data(), bucketValues.data()}; }
  const long* Next(long n) {
    // Moves the window on by n, and wraps to 0 when the next window could run past the end. With n
    // = 64 and 2^20 keys, an offset of 1048512 goes back to 0. The first call returns offset n,
    // not 0.
    next = next + 2 * n > static_cast<long>(keys.size()) ? 0 : next + n;
    return keys.data() + next;
  }
  std::vector<long> bucketKeys;
  std::vector<float> bucketValues;
  std::vector<float> defaultRow;
  std::vector<long> keys;
  long next = 0;
};

void Finds() {
  for (long n : kSizes) {
    Register("FindOnCallingThread", "zelvan", n, [n](benchmark::State& state) {
      SmallTable t;
      const zelvan::TableInfo info = t.Info();
      std::vector<float> out(static_cast<size_t>(n * SmallTable::kValueSize));
      for (auto _ : state) {
        zelvan::FindOnCallingThread(info, t.Next(n), out.data(), t.defaultRow.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
    });
    Register("FindOnCallingThread", "inline", n, [n](benchmark::State& state) {
      SmallTable t;
      const long mask = SmallTable::kBuckets - 1;
      std::vector<float> out(static_cast<size_t>(n * SmallTable::kValueSize));
      for (auto _ : state) {
        const long* keys = t.Next(n);
        for (long i = 0; i < n; ++i) {
          // The same probe sequence the constructor used to place keys. The probe stops at the key
          // or at the first empty bucket, and because half the table is empty it always stops.
          long bucket = keys[i] & mask;
          for (long probes = 0; t.bucketKeys[static_cast<size_t>(bucket)] != keys[i] &&
                                t.bucketKeys[static_cast<size_t>(bucket)] != -1;) {
            bucket = (bucket + ++probes) & mask;
          }
          // A found key gets its bucket's 16 floats; a missing key gets the default row.
          const float* row = t.bucketKeys[static_cast<size_t>(bucket)] == keys[i]
                                 ? t.bucketValues.data() + bucket * SmallTable::kValueSize
                                 : t.defaultRow.data();
          for (long j = 0; j < SmallTable::kValueSize; ++j)
            out[static_cast<size_t>(i * SmallTable::kValueSize + j)] = row[j];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
    });
    // The pool's call for the same keys: a worker's wake-up each time.
    Register("Find", "zelvan", n, [n](benchmark::State& state) {
      SmallTable t;
      const zelvan::TableInfo info = t.Info();
      std::vector<float> out(static_cast<size_t>(n * SmallTable::kValueSize));
      for (auto _ : state) {
        zelvan::Find(info, t.Next(n), out.data(), t.defaultRow.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  Compares<int>("Less<int>");
  Compares<long>("Less<long>");
  FloorMods<float>("FloorMod<float>");
  FloorMods<double>("FloorMod<double>");
  Selects();
  Finds();
  // Every case is registered above, before Initialize parses the command line, so filter flags can
  // select among them. A leftover argument makes the program exit with 1 before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

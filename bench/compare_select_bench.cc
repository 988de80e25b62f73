// SPDX-License-Identifier: Apache-2.0
// Less/Greater (every form, int and long) and Select: zelvan beside a
// scalar loop built without vectorisation, the equivalent Eigen array
// expression, a hand-tuned x86 kernel of the widest instruction set the CPU
// has (tuned_peer.h), and a copy kernel moving the same number of bytes.
// Compares also run beside a read kernel that only reads their inputs.
// Select also runs beside a streams kernel: its four arrays read and
// written the same way, with no selection at all.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <random>
#include <vector>

#include "baselines.h"
#include "bench_util.h"
#include "common/arch.h"
#include "tuned_peer.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan_bench::SetTraffic;

// Form names which operands are arrays: kAA both, kAS the first only, kSA the second only.
enum Form { kAA, kAS, kSA };

// Inputs and output for one compare benchmark. The fixed seed gives every run of the same n the
// same data, so the kernels compared meet identical inputs.
template <class T>
struct CompareData {
  std::vector<T> x, y;
  // The output is held as char rather than vector<bool>, because vector<bool> packs bits and has
  // no data() pointer. o() hands the bytes out as bool*.
  std::vector<char> out;
  explicit CompareData(size_t n) : x(n), y(n), out(n) {
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < n; ++i) {
      x[i] = static_cast<T>(rng());
      y[i] = static_cast<T>(rng());
    }
  }
  bool* o() { return reinterpret_cast<bool*>(out.data()); }
};

template <class T>
double CompareBytes(Form form) {
  // Bytes per element: each array operand of sizeof(T) is read, and one bool byte is written. For
  // int kAA that is 2*4+1 = 9, for long kAS 8+1 = 9, and for long kAA 2*8+1 = 17.
  return (form == kAA ? 2.0 : 1.0) * sizeof(T) + 1;
}

template <class T, Form F>
void BM_ZelvanLess(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CompareData<T> d(n);
  for (auto _ : state) {
    if constexpr (F == kAA) zelvan::Less(d.x.data(), d.y.data(), d.o(), n);
    // The scalar 3 stands where the array operand is absent, and it is the same in every kernel so
    // their results match.
    if constexpr (F == kAS) zelvan::Less(d.x.data(), T(3), d.o(), n);
    if constexpr (F == kSA) zelvan::Less(T(3), d.y.data(), d.o(), n);
    // ClobberMemory keeps the compiler from treating the writes to out as dead and dropping the
    // call's work.
    benchmark::ClobberMemory();
  }
  // SetTraffic turns these per-call bytes into bytes per second using the iteration count.
  SetTraffic(state, CompareBytes<T>(F) * static_cast<double>(n));
}

template <class T, Form F>
void BM_ZelvanGreater(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CompareData<T> d(n);
  for (auto _ : state) {
    if constexpr (F == kAA) zelvan::Greater(d.x.data(), d.y.data(), d.o(), n);
    if constexpr (F == kAS) zelvan::Greater(d.x.data(), T(3), d.o(), n);
    if constexpr (F == kSA) zelvan::Greater(T(3), d.y.data(), d.o(), n);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, CompareBytes<T>(F) * static_cast<double>(n));
}

template <class T, Form F>
void BM_ScalarLess(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CompareData<T> d(n);
  for (auto _ : state) {
    if constexpr (F == kAA) zelvan_bench::ScalarLessAA(d.x.data(), d.y.data(), d.o(), n);
    if constexpr (F == kAS) zelvan_bench::ScalarLessAS(d.x.data(), T(3), d.o(), n);
    if constexpr (F == kSA) zelvan_bench::ScalarLessSA(T(3), d.y.data(), d.o(), n);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, CompareBytes<T>(F) * static_cast<double>(n));
}

// Skips the run where the CPU has no tuned kernel; labels it otherwise.
bool TunedRuns(benchmark::State& state) {
  if (zelvan_bench::TunedWidth() == nullptr) {
    state.SkipWithError("no AVX2 or AVX-512BW on this CPU");
    return false;
  }
  state.SetLabel(zelvan_bench::TunedWidth());
  return true;
}

template <class T, Form F>
void BM_TunedLess(benchmark::State& state) {
  if (!TunedRuns(state)) return;
  const size_t n = static_cast<size_t>(state.range(0));
  CompareData<T> d(n);
  for (auto _ : state) {
    // The tuned kernel takes the same operands and form as zelvan's, so only the kernel differs
    // between the two timings.
    if constexpr (F == kAA) zelvan_bench::TunedLessAA(d.x.data(), d.y.data(), d.o(), n);
    if constexpr (F == kAS) zelvan_bench::TunedLessAS(d.x.data(), T(3), d.o(), n);
    if constexpr (F == kSA) zelvan_bench::TunedLessSA(T(3), d.y.data(), d.o(), n);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, CompareBytes<T>(F) * static_cast<double>(n));
}

template <class T, Form F>
void BM_EigenLess(benchmark::State& state) {
  using Array = Eigen::Array<T, Eigen::Dynamic, 1>;
  using Bools = Eigen::Array<bool, Eigen::Dynamic, 1>;
  const Eigen::Index n = state.range(0);
  CompareData<T> d(static_cast<size_t>(n));
  // Eigen::Map views the vectors' own buffers without copying, so Eigen reads the same bytes as
  // every other kernel.
  Eigen::Map<const Array> x(d.x.data(), n), y(d.y.data(), n);
  Eigen::Map<Bools> out(d.o(), n);
  for (auto _ : state) {
    if constexpr (F == kAA) out = x < y;
    if constexpr (F == kAS) out = x < T(3);
    // The scalar on the left is compared against each y[i], which matches SA's meaning in the
    // other kernels.
    if constexpr (F == kSA) out = T(3) < y;
    benchmark::ClobberMemory();
  }
  SetTraffic(state, CompareBytes<T>(F) * static_cast<double>(n));
}

struct SelectData {
  std::vector<char> cond;
  std::vector<long> x, y, out;
  explicit SelectData(size_t n) : cond(n), x(n), y(n), out(n) {
    std::mt19937_64 rng(2);
    for (size_t i = 0; i < n; ++i) {
      // Each condition byte is 0 or 1 at random, so about half the elements take x and half take
      // y.
      cond[i] = static_cast<char>(rng() % 2);
      x[i] = static_cast<long>(rng());
      y[i] = static_cast<long>(rng());
    }
  }
  bool* c() { return reinterpret_cast<bool*>(cond.data()); }
};
// One condition byte is read, x and y are read, and out is written: 1 + 3*8 = 25 bytes per element
// with an 8-byte long.
constexpr double kSelectBytes = 1 + 3 * sizeof(long);

void BM_ZelvanSelect(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SelectData d(n);
  for (auto _ : state) {
    zelvan::Select(d.c(), d.x.data(), d.y.data(), d.out.data(), n);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, kSelectBytes * static_cast<double>(n));
}

void BM_ScalarSelect(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SelectData d(n);
  for (auto _ : state) {
    zelvan_bench::ScalarSelect(d.c(), d.x.data(), d.y.data(), d.out.data(), n);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, kSelectBytes * static_cast<double>(n));
}

void BM_TunedSelect(benchmark::State& state) {
  if (!TunedRuns(state)) return;
  const size_t n = static_cast<size_t>(state.range(0));
  SelectData d(n);
  for (auto _ : state) {
    // The tuned kernel takes its condition as unsigned char, so the same bytes are passed under
    // that type.
    zelvan_bench::TunedSelect(reinterpret_cast<const unsigned char*>(d.cond.data()), d.x.data(), d.y.data(),
                              d.out.data(), n);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, kSelectBytes * static_cast<double>(n));
}

void BM_EigenSelect(benchmark::State& state) {
  using Array = Eigen::Array<long, Eigen::Dynamic, 1>;
  using Bools = Eigen::Array<bool, Eigen::Dynamic, 1>;
  const Eigen::Index n = state.range(0);
  SelectData d(static_cast<size_t>(n));
  Eigen::Map<const Bools> cond(d.c(), n);
  Eigen::Map<const Array> x(d.x.data(), n), y(d.y.data(), n);
  Eigen::Map<Array> out(d.out.data(), n);
  for (auto _ : state) {
    out = cond.select(x, y);
    benchmark::ClobberMemory();
  }
  SetTraffic(state, kSelectBytes * static_cast<double>(n));
}

// out = x ^ y while the condition bytes are read into a reduction: what the
// memory system allows Select's access pattern, whatever the selection costs.
ZELVAN_PORTABLE_CLONES __attribute__((noinline)) unsigned char Streams(const unsigned char* cond, const long* x,
                                                                       const long* y, long* out, size_t n) {
  unsigned char seen = 0;
  // Work goes in chunks of 64 elements, so the XOR stream and the condition stream advance
  // together as they do in a select. The last chunk stops at n: with n = 100 the chunks are 0–63
  // and 64–99.
  for (size_t i = 0; i < n; i += 64) {
    for (size_t j = i; j < i + 64 && j < n; ++j) out[j] = x[j] ^ y[j];
    // ORing the condition bytes into seen gives the reads a use. The result goes to DoNotOptimize,
    // so the loop cannot be removed.
    for (size_t j = i; j < i + 64 && j < n; ++j) seen |= cond[j];
  }
  return seen;
}

void BM_StreamsForSelect(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SelectData d(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Streams(reinterpret_cast<const unsigned char*>(d.cond.data()), d.x.data(), d.y.data(), d.out.data(), n));
    benchmark::ClobberMemory();
  }
  SetTraffic(state, kSelectBytes * static_cast<double>(n));
}

// Reads what a compare reads, into a reduction, and writes nothing: one
// core's read bandwidth for a compare's inputs.
template <class T>
ZELVAN_PORTABLE_CLONES __attribute__((noinline)) T ReadInputs(const T* x, const T* y, size_t n) {
  T seen = 0;
  // XOR-folding each element keeps every read live without writing memory.
  for (size_t i = 0; i < n; ++i) seen ^= x[i];
  // A null y means a scalar form, so only one array is read, matching CompareBytes' one-operand
  // count.
  if (y != nullptr) {
    for (size_t i = 0; i < n; ++i) seen ^= y[i];
  }
  return seen;
}

template <class T, Form F>
void BM_ReadForCompare(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CompareData<T> d(n);
  for (auto _ : state) {
    // The kSA form reads x here in place of y, which is the same count of bytes of the same type.
    benchmark::DoNotOptimize(ReadInputs<T>(d.x.data(), F == kAA ? d.y.data() : nullptr, n));
    benchmark::ClobberMemory();
  }
  SetTraffic(state, CompareBytes<T>(F) * static_cast<double>(n));
}

template <class T, Form F>
void BM_CopyForCompare(benchmark::State& state) {
  // CopyKernel copies half the bytes per element, so its read plus write traffic equals the
  // compare's total.
  zelvan_bench::CopyKernel(state, CompareBytes<T>(F));
}
void BM_CopyForSelect(benchmark::State& state) { zelvan_bench::CopyKernel(state, kSelectBytes); }

// Registers seven benchmarks for one (type, form) pair, each run over every element count.
#define ZELVAN_COMPARE_BENCHMARKS(T, F)                                   \
  BENCHMARK(BM_ZelvanLess<T, F>)->Apply(zelvan_bench::ElementCounts);     \
  BENCHMARK(BM_ZelvanGreater<T, F>)->Apply(zelvan_bench::ElementCounts);  \
  BENCHMARK(BM_ScalarLess<T, F>)->Apply(zelvan_bench::ElementCounts);     \
  BENCHMARK(BM_TunedLess<T, F>)->Apply(zelvan_bench::ElementCounts);      \
  BENCHMARK(BM_EigenLess<T, F>)->Apply(zelvan_bench::ElementCounts);      \
  BENCHMARK(BM_CopyForCompare<T, F>)->Apply(zelvan_bench::ElementCounts); \
  BENCHMARK(BM_ReadForCompare<T, F>)->Apply(zelvan_bench::ElementCounts);

// Two types by three forms make 42 compare benchmarks in all.
ZELVAN_COMPARE_BENCHMARKS(int, kAA)
ZELVAN_COMPARE_BENCHMARKS(int, kAS)
ZELVAN_COMPARE_BENCHMARKS(int, kSA)
ZELVAN_COMPARE_BENCHMARKS(long, kAA)
ZELVAN_COMPARE_BENCHMARKS(long, kAS)
ZELVAN_COMPARE_BENCHMARKS(long, kSA)
BENCHMARK(BM_ZelvanSelect)->Apply(zelvan_bench::ElementCounts);
// Every select variant uses the same element counts and SelectData, so their rates line up row by
// row.
BENCHMARK(BM_ScalarSelect)->Apply(zelvan_bench::ElementCounts);
BENCHMARK(BM_TunedSelect)->Apply(zelvan_bench::ElementCounts);
BENCHMARK(BM_EigenSelect)->Apply(zelvan_bench::ElementCounts);
BENCHMARK(BM_CopyForSelect)->Apply(zelvan_bench::ElementCounts);
BENCHMARK(BM_StreamsForSelect)->Apply(zelvan_bench::ElementCounts);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();

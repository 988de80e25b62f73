// SPDX-License-Identifier: Apache-2.0
// Matmul and MatmulOnCallingThread beside one cblas_sgemm / cblas_dgemm
// call over the whole matrices, with the BLAS the program runs with
// (OpenBLAS's pthread build, every core; LD_LIBRARY_PATH on another build's
// directory measures that one). Counter GFLOPS = 2mnk per second; every
// case checks its C.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_util.h"
#include "matmul/cblas.h"
#include "zelvan/zelvan.h"

namespace {

// The sizes of one product C = A · B, with A m by k, B k by n and C m by n.
struct Shape {
  int m, n, k;
};

// Reads the three arguments in the order Shapes and CallingThreadShapes register them: range(0) is
// m, range(1) is n, range(2) is k.
Shape ShapeOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
}

// Square products from 8 to 2048, then two lopsided ones whose m and n differ by a factor of 128
// at the same k.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int s : {8, 32, 64, 128, 256, 512, 1024, 2048}) b->Args({s, s, s});
  b->Args({8192, 64, 512});  // tall-skinny
  b->Args({64, 8192, 512});  // short-wide
}

// Where a product on the calling thread is meant to cost no more than the
// one BLAS call it makes.
void CallingThreadShapes(benchmark::internal::Benchmark* b) {
  for (int s : {8, 32, 256}) b->Args({s, s, s});
}

// Column-major operands, sized in size_t so the products of two ints do not overflow int. The
// fixed seed gives every case of a shape the same A and B, and C starts at zero; beta is 0 in
// every call, so each call overwrites all of C.
template <class T>
struct Operands {
  std::vector<T> a, b, c;
  explicit Operands(const Shape& s)
      : a(static_cast<size_t>(s.m) * s.k), b(static_cast<size_t>(s.k) * s.n), c(static_cast<size_t>(s.m) * s.n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<T> u(-1, 1);
    for (T& v : a) v = u(rng);
    for (T& v : b) v = u(rng);
  }
};

// Checks C once, after the last iteration. GFLOPS counts 2mnk per iteration and kIsRate divides by
// the elapsed time. For 1024 cubed, one product is about 2.15e9 floating-point operations, so 500
// products in one second report about 1074.
template <class T>
void Finish(benchmark::State& state, const Shape& s, const Operands<T>& x) {
  if (!zelvan_bench::ProductRight(x.a, x.b, x.c, s.m, s.n, s.k)) state.SkipWithError("wrong C");
  state.counters["GFLOPS"] = benchmark::Counter(2.0 * s.m * s.n * s.k * static_cast<double>(state.iterations()) / 1e9,
                                                benchmark::Counter::kIsRate);
}

void BM_MatmulColumnMajorFloat(benchmark::State& state) {
  const Shape s = ShapeOf(state);
  Operands<float> x(s);
  // The same argument order as cblas_sgemm below: 102 and 111 are the CBLAS codes for column-major
  // and no transpose. For that layout the leading dimensions are m for A and C and k for B.
  zelvan::MatMulParams<float> p{102, 111, 111, s.m, s.n, s.k, 1.0f, s.m, s.k, 0.0f, s.m};
  for (auto _ : state) {
    if (zelvan::Matmul<float>(x.a.data(), x.b.data(), x.c.data(), p) != 0) state.SkipWithError("Matmul failed");
    benchmark::ClobberMemory();
  }
  Finish(state, s, x);
}

void BM_MatmulOnCallingThreadFloat(benchmark::State& state) {
  const Shape s = ShapeOf(state);
  Operands<float> x(s);
  zelvan::MatMulParams<float> p{102, 111, 111, s.m, s.n, s.k, 1.0f, s.m, s.k, 0.0f, s.m};
  for (auto _ : state) {
    if (zelvan::MatmulOnCallingThread<float>(x.a.data(), x.b.data(), x.c.data(), p) != 0) {
      state.SkipWithError("MatmulOnCallingThread failed");
    }
    benchmark::ClobberMemory();
  }
  Finish(state, s, x);
}

void BM_OpenBlasSgemm(benchmark::State& state) {
  const Shape s = ShapeOf(state);
  Operands<float> x(s);
  for (auto _ : state) {
    // One call over the whole matrices, with the same arguments as the Matmul cases, so both sides
    // compute the same C.
    cblas_sgemm(102, 111, 111, s.m, s.n, s.k, 1.0f, x.a.data(), s.m, x.b.data(), s.k, 0.0f, x.c.data(), s.m);
    benchmark::ClobberMemory();
  }
  Finish(state, s, x);
}

void BM_MatmulDouble(benchmark::State& state) {
  const Shape s = ShapeOf(state);
  Operands<double> x(s);
  zelvan::MatMulParams<double> p{102, 111, 111, s.m, s.n, s.k, 1.0, s.m, s.k, 0.0, s.m};
  for (auto _ : state) {
    if (zelvan::Matmul<double>(x.a.data(), x.b.data(), x.c.data(), p) != 0) state.SkipWithError("Matmul failed");
    benchmark::ClobberMemory();
  }
  Finish(state, s, x);
}

void BM_OpenBlasDgemm(benchmark::State& state) {
  const Shape s = ShapeOf(state);
  Operands<double> x(s);
  for (auto _ : state) {
    cblas_dgemm(102, 111, 111, s.m, s.n, s.k, 1.0, x.a.data(), s.m, x.b.data(), s.k, 0.0, x.c.data(), s.m);
    benchmark::ClobberMemory();
  }
  Finish(state, s, x);
}

// Real time rather than CPU time, because Matmul and the BLAS work on threads other than the one
// being timed.
BENCHMARK(BM_MatmulDouble)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenBlasDgemm)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatmulColumnMajorFloat)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenBlasSgemm)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatmulOnCallingThreadFloat)->Apply(CallingThreadShapes)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

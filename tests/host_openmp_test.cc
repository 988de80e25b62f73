// SPDX-License-Identifier: Apache-2.0
// A host with OpenMP code of its own: after the library has multiplied in
// the parent, the host's own parallel regions run in a forked child. Built
// with -fopenmp, unlike the library.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <vector>

#include "child.h"
#include "zelvan/zelvan.h"

namespace {

// A sum over a parallel region of two threads; -1 if fewer took part.
long HostParallelSum() {
  long sum = 0;
  int threads = 0;
#pragma omp parallel num_threads(2) reduction(+ : sum)
  {
#pragma omp single
    threads = omp_get_num_threads();
#pragma omp for
    for (long i = 1; i <= 1000; ++i) sum += i;
  }
  return threads == 2 ? sum : -1;
}

bool TiledProduct() {
  constexpr int kN = 160;
  std::vector<float> a(kN * kN, 1.0f), b(kN * kN, 2.0f), c(kN * kN, 0.0f);
  zelvan::MatMulParams<float> p{
      zelvan::ORDER_COL_MAJOR, zelvan::NO_TRANSPOSE, zelvan::NO_TRANSPOSE, kN, kN, kN, 1.0f, kN, kN, 0.0f, kN};
  return zelvan::Matmul(a.data(), b.data(), c.data(), p) == 0 && c.back() == 2.0f * kN;
}

TEST(HostOpenMp, ParallelRegionsRunInAChildForkedAfterMatmul) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  EXPECT_IN_CHILD({
    // A fresh process: the host has run no OpenMP region of its own yet.
    CHILD_CHECK(TiledProduct());
    const int code = zelvan_test::RunInForkedChild(
        [] {
          CHILD_CHECK(HostParallelSum() == 500500);
          CHILD_CHECK(TiledProduct());
          CHILD_CHECK(HostParallelSum() == 500500);
          return 0;
        },
        std::chrono::seconds(60));
    CHILD_CHECK(code == 0);
    // And in the parent, beside the library's threads.
    CHILD_CHECK(HostParallelSum() == 500500);
  });
}

}  // namespace

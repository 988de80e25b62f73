// SPDX-License-Identifier: Apache-2.0
// Matmul with each of Debian's CBLAS builds: CTest runs this program once
// per build, with LD_LIBRARY_PATH on the build's directory and
// ZELVAN_BLAS_BUILD naming it. Every C is checked against a reference in
// double, from one host thread and from two at once, and in forked children
// and grandchildren of a parent that used the product, also while another
// thread is inside it; each child runs under a time limit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "matmul/blas.h"
#include "matmul/cblas.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan::BlasCalls;
using zelvan_test::RunInForkedChild;

constexpr std::chrono::seconds kLimit{120};

std::string Build() {
  const char* name = std::getenv("ZELVAN_BLAS_BUILD");
  return name != nullptr ? name : "";
}

// The runs (CTest sets ZELVAN_BLAS_FORK_HANGS) whose BLAS's own gemm hangs in
// a forked child once the parent ran it on an OpenMP team: the team's
// threads do not exist there.
bool ForkUnsafe() { return std::getenv("ZELVAN_BLAS_FORK_HANGS") != nullptr; }

// One column-major float product, its operands fixed, and C's reference.
struct Product {
  zelvan::MatMulParams<float> p;
  std::vector<float> a, b, c0;
  std::vector<double> want;

  Product(int m, int n, int k, int transA, uint64_t seed) {
    const int lda = transA == zelvan::NO_TRANSPOSE ? m + 1 : k + 1;
    p = {zelvan::ORDER_COL_MAJOR, transA, zelvan::NO_TRANSPOSE, m, n, k, 1.5f, lda, k, 0.5f, m};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    a.resize(static_cast<size_t>(lda) * (transA == zelvan::NO_TRANSPOSE ? k : m));
    b.resize(static_cast<size_t>(k) * n);
    c0.resize(static_cast<size_t>(m) * n);
    for (float& v : a) v = u(rng);
    for (float& v : b) v = u(rng);
    for (float& v : c0) v = u(rng);
    want.resize(c0.size());
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i) {
        double sum = 0;
        for (int l = 0; l < k; ++l) {
          const size_t ai =
              transA == zelvan::NO_TRANSPOSE ? static_cast<size_t>(i + l * lda) : static_cast<size_t>(l + i * lda);
          sum += static_cast<double>(a[ai]) * b[static_cast<size_t>(l + j * k)];
        }
        const size_t ci = static_cast<size_t>(i + j * m);
        want[ci] = 1.5 * sum + 0.5 * c0[ci];
      }
    }
  }

  // Runs the product through entry into a fresh C; true when C is right.
  bool RunAndCheck(int (*entry)(float*, float*, float*, zelvan::MatMulParams<float>&)) {
    std::vector<float> c = c0;
    if (entry(a.data(), b.data(), c.data(), p) != 0) return false;
    const double tolerance = 1e-5 * p.k;
    for (size_t i = 0; i < c.size(); ++i) {
      if (!(std::fabs(c[i] - want[i]) <= tolerance)) return false;
    }
    return true;
  }
};

// A tiled size (on a BLAS the library tiles on), a transposed one, and one
// below the tiling threshold.
std::vector<Product>& Products() {
  static std::vector<Product> products = [] {
    std::vector<Product> made;
    made.emplace_back(200, 176, 96, zelvan::NO_TRANSPOSE, 1);
    made.emplace_back(150, 190, 80, zelvan::TRANSPOSE, 2);
    made.emplace_back(48, 40, 24, zelvan::NO_TRANSPOSE, 3);
    return made;
  }();
  return products;
}

// Runs rounds of every product through both entry points; the wrong Cs.
int WrongProducts(int rounds) {
  int wrong = 0;
  for (int round = 0; round < rounds; ++round) {
    for (Product& product : Products()) {
      wrong += product.RunAndCheck(&zelvan::Matmul<float>) ? 0 : 1;
      wrong += product.RunAndCheck(&zelvan::MatmulOnCallingThread<float>) ? 0 : 1;
    }
  }
  return wrong;
}

int WrongProductsFromTwoThreads(int rounds) {
  std::atomic<int> wrong{0};
  std::thread other([&] { wrong += WrongProducts(rounds); });
  wrong += WrongProducts(rounds);
  other.join();
  return wrong;
}

TEST(BlasMatrix, TheBuildAskedForServesTheProductAsTheHeaderSays) {
  const std::string build = Build();
  ASSERT_FALSE(build.empty()) << "run through CTest, which names the build";
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&cblas_sgemm), &info), 0);
  const std::string dir = build.substr(0, build.find('+'));
  EXPECT_NE(std::string(info.dli_fname).find("/" + dir + "/"), std::string::npos) << info.dli_fname;

  const bool severalThreads = std::thread::hardware_concurrency() > 1;
  const std::map<std::string, BlasCalls> table = {
      {"blas", BlasCalls::kTiles},
      {"openblas-serial", BlasCalls::kSerialized},
      {"openblas-pthread", severalThreads ? BlasCalls::kOneCall : BlasCalls::kTiles},
      {"openblas-pthread+1thread", BlasCalls::kTiles},
      {"openblas-openmp", BlasCalls::kOneCall},
      {"blis-serial", BlasCalls::kTiles},
      {"blis-pthread", BlasCalls::kTiles},
      {"blis-openmp", BlasCalls::kOneCall},
      {"blis-openmp+2threads", BlasCalls::kOneCall},
      {"atlas", BlasCalls::kTiles},
  };
  ASSERT_EQ(table.count(build), 1u) << build;
  EXPECT_EQ(static_cast<int>(zelvan::ProcessBlasCalls()), static_cast<int>(table.at(build)));
}

TEST(BlasMatrix, EveryProductRightFromOneHostThreadAndFromTwoAtOnce) {
  EXPECT_EQ(WrongProducts(20), 0);
  EXPECT_EQ(WrongProductsFromTwoThreads(250), 0);
}

TEST(BlasMatrix, ForkedChildrenAndGrandchildrenOfAParentThatUsedTheProduct) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  if (ForkUnsafe()) GTEST_SKIP() << "this build's own gemm hangs in a forked child";
  ASSERT_EQ(WrongProductsFromTwoThreads(2), 0);
  for (int child = 0; child < 3; ++child) {
    const int code = RunInForkedChild(
        [] {
          CHILD_CHECK(WrongProductsFromTwoThreads(3) == 0);
          const int grandchild = RunInForkedChild([] { return WrongProductsFromTwoThreads(3) == 0 ? 0 : 1; }, kLimit);
          CHILD_CHECK(grandchild == 0);
          return 0;
        },
        kLimit, /*exitNormally=*/true);
    EXPECT_EQ(code, 0) << "child " << child << " (kChildHung is " << zelvan_test::kChildHung << ")";
  }
  EXPECT_EQ(WrongProducts(2), 0);
}

TEST(BlasMatrix, ForksWhileAnotherThreadIsInsideTheProduct) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  if (ForkUnsafe()) GTEST_SKIP() << "this build's own gemm hangs in a forked child";
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<long> rounds{0};
  std::thread busy([&] {
    while (!stop) {
      wrong += WrongProducts(1);
      ++rounds;
    }
  });
  for (int fork = 0; fork < 8; ++fork) {
    const long seen = rounds;
    while (rounds == seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int code = RunInForkedChild([] { return WrongProductsFromTwoThreads(2) == 0 ? 0 : 1; }, kLimit);
    EXPECT_EQ(code, 0) << "fork " << fork << " (kChildHung is " << zelvan_test::kChildHung << ")";
  }
  stop = true;
  busy.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The other side of the skips above, kept so that the header's table stays
// what this build does: its own gemm, with nothing of the library's around
// it, never returns in a child once the parent ran it on several threads.
TEST(BlasMatrix, AnOpenMpBuildsOwnGemmHangsInAForkedChild) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  if (!ForkUnsafe()) GTEST_SKIP() << "not an OpenMP build on several threads";
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one CPU: no team to lose";
  Product& product = Products().front();
  ASSERT_TRUE(product.RunAndCheck(&zelvan::MatmulOnCallingThread<float>));
  const int code =
      RunInForkedChild([&product] { return product.RunAndCheck(&zelvan::MatmulOnCallingThread<float>) ? 0 : 1; },
                       std::chrono::seconds(10));
  EXPECT_EQ(code, zelvan_test::kChildHung);
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Matmul through the exported entry points, against a double-precision
// reference loop, with the CBLAS calls observed by the spy.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "alloc_fail.h"
#include "blas_spy.h"
#include "child.h"
#include "dense_table.h"
#include "log_capture.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan::MatMulParams;
using zelvan_test::LogCapture;

// Short local names for the order and transposition codes; the static_assert below ties them to
// the header's constants, so StoredShape, Problem and the record tests can use plain ints.
constexpr int kRow = 101, kCol = 102, kN = 111, kT = 112;
static_assert(zelvan::ORDER_ROW_MAJOR == kRow && zelvan::ORDER_COL_MAJOR == kCol && zelvan::NO_TRANSPOSE == kN &&
                  zelvan::TRANSPOSE == kT,
              "the header's names carry the CBLAS values");

// Each of the eleven fields of the float record is 4 bytes wide with no padding, so field i sits
// at 4*i and the record is 44 bytes.
static_assert(offsetof(MatMulParams<float>, order) == 0 && offsetof(MatMulParams<float>, transA) == 4 &&
                  offsetof(MatMulParams<float>, transB) == 8 && offsetof(MatMulParams<float>, m) == 12 &&
                  offsetof(MatMulParams<float>, n) == 16 && offsetof(MatMulParams<float>, k) == 20 &&
                  offsetof(MatMulParams<float>, alpha) == 24 && offsetof(MatMulParams<float>, lda) == 28 &&
                  offsetof(MatMulParams<float>, ldb) == 32 && offsetof(MatMulParams<float>, beta) == 36 &&
                  offsetof(MatMulParams<float>, ldc) == 40 && sizeof(MatMulParams<float>) == 44,
              "float record layout is part of the binary interface");
// For double, the six ints take 24 bytes, so alpha sits at 24. lda and ldb follow at 32 and 36,
// and beta aligns to 40. ldc is at 48, and the size rounds up from 52 to 56.
static_assert(offsetof(MatMulParams<double>, alpha) == 24 && offsetof(MatMulParams<double>, lda) == 32 &&
                  offsetof(MatMulParams<double>, ldb) == 36 && offsetof(MatMulParams<double>, beta) == 40 &&
                  offsetof(MatMulParams<double>, ldc) == 48 && sizeof(MatMulParams<double>) == 56,
              "double record layout is part of the binary interface");

// Stored extent of op(X) (rows x cols) as (leading extent, other extent).
struct Stored {
  // lead is the extent that the leading dimension must cover, and other is the count of
  // leading-dimension strides the buffer holds.
  int lead, other;
};
// A transposed op(X) of rows x cols is stored as cols x rows. Column-major leads with the stored
// row count and row-major with the column count. Example: row-major, no transpose, m=2, k=7 gives
// lead 7 (the rowA check below). Column-major with transposed B, k=2, n=9 gives stored 9x2 and
// lead 9.
Stored StoredShape(int order, int trans, int rows, int cols) {
  const int sr = trans == kT ? cols : rows;
  const int sc = trans == kT ? rows : cols;
  return order == kCol ? Stored{sr, sc} : Stored{sc, sr};
}

// Element (i, j) of op(X) for X stored with leading dimension ld.
template <class T>
double OpAt(const std::vector<T>& x, int order, int trans, int ld, int i, int j) {
  // Transposition swaps which index walks the stored rows, so element (i, j) of op(X) is stored
  // element (j, i).
  const int si = trans == kT ? j : i;
  const int sj = trans == kT ? i : j;
  const size_t off = order == kCol ? static_cast<size_t>(si) + static_cast<size_t>(sj) * ld
                                   : static_cast<size_t>(si) * ld + static_cast<size_t>(sj);
  return static_cast<double>(x[off]);
}
// C is never transposed, so its offset uses (i, j) directly with ldc.
size_t COffset(int order, int ldc, int i, int j) {
  return order == kCol ? static_cast<size_t>(i) + static_cast<size_t>(j) * ldc
                       : static_cast<size_t>(i) * ldc + static_cast<size_t>(j);
}

// One random product with its record and buffers. The padding columns or rows beyond each lead are
// filled too, so Verify can tell if they were overwritten.
template <class T>
struct Problem {
  MatMulParams<T> p;
  std::vector<T> a, b, c;

  // pad is added to every leading dimension. Buffers are ld * other elements long, so with pad 3
  // each stored line carries three cells that the product must never touch.
  Problem(int order, int transA, int transB, int m, int n, int k, int pad, T alpha, T beta, uint64_t seed) {
    const Stored sa = StoredShape(order, transA, m, k), sb = StoredShape(order, transB, k, n),
                 sc = StoredShape(order, kN, m, n);
    p = {order, transA, transB, m, n, k, alpha, sa.lead + pad, sb.lead + pad, beta, sc.lead + pad};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    a.resize(static_cast<size_t>(p.lda) * sa.other);
    b.resize(static_cast<size_t>(p.ldb) * sb.other);
    c.resize(static_cast<size_t>(p.ldc) * sc.other);
    for (T& v : a) v = static_cast<T>(u(rng));
    for (T& v : b) v = static_cast<T>(u(rng));
    for (T& v : c) v = static_cast<T>(u(rng));
  }

  // Defaults to the pooled Matmul; tests pass MatmulOnCallingThread or another entry to compare
  // paths.
  int Run(int (*entry)(T*, T*, T*, MatMulParams<T>&) = &zelvan::Matmul<T>) {
    return entry(a.data(), b.data(), c.data(), p);
  }

  // Checks c against alpha * op(A) op(B) + beta * c0 with a tolerance scaled
  // by k, and that every element outside the m x n block is unchanged.
  void Verify(const std::vector<T>& c0) const {
    const double eps = std::numeric_limits<T>::epsilon();
    // Marks the cells of the m x n block. Every cell left false is padding and must equal its
    // value in c0.
    std::vector<bool> inBlock(c.size(), false);
    for (int i = 0; i < p.m; ++i) {
      for (int j = 0; j < p.n; ++j) {
        double sum = 0, mag = 0;
        for (int l = 0; l < p.k; ++l) {
          const double t = OpAt(a, p.order, p.transA, p.lda, i, l) * OpAt(b, p.order, p.transB, p.ldb, l, j);
          sum += t;
          mag += std::fabs(t);
        }
        const size_t off = COffset(p.order, p.ldc, i, j);
        inBlock[off] = true;
        const double want = p.alpha * sum + p.beta * static_cast<double>(c0[off]);
        // The bound grows with k and with the sum of absolute terms, so cancellation in sum does
        // not make it too tight. For float with k=120 the factor 4*eps*122 is about 5.8e-5 of that
        // magnitude; the +1 covers sums near zero.
        const double tol = 4 * eps * (p.k + 2) * (std::fabs(p.alpha) * mag + std::fabs(p.beta * c0[off]) + 1);
        ASSERT_NEAR(static_cast<double>(c[off]), want, tol) << "i=" << i << " j=" << j;
      }
    }
    // Padding cells are compared exactly, because the library must not write them at all.
    for (size_t off = 0; off < c.size(); ++off) {
      if (!inBlock[off]) {
        ASSERT_EQ(c[off], c0[off]) << "element outside the block written at " << off;
      }
    }
  }
};

template <class T>
class MatmulTest : public ::testing::Test {
 protected:
  // Install is idempotent in effect, since the first sink stays. Clear and ResetGemmCalls drop
  // what earlier cases left behind, so each case sees only its own log entries and BLAS calls.
  void SetUp() override {
    LogCapture::Get().Install();
    LogCapture::Get().Clear();
    zelvan_test::ResetGemmCalls();
  }
};
// Each element type through each entry point: Matmul, and
// MatmulOnCallingThread, which makes one BLAS call for every order.
template <class T, bool kOnCallingThread>
struct Entry {
  using Type = T;
  static constexpr bool onCallingThread = kOnCallingThread;
  // The entry is chosen at compile time, so each typed case runs one element type through one of
  // the two entry points.
  static constexpr auto fn = kOnCallingThread ? &zelvan::MatmulOnCallingThread<T> : &zelvan::Matmul<T>;
};
using Entries = ::testing::Types<Entry<float, false>, Entry<double, false>, Entry<float, true>, Entry<double, true>>;
// Four instantiations: float and double, each through Matmul and MatmulOnCallingThread.
TYPED_TEST_SUITE(MatmulTest, Entries);

TYPED_TEST(MatmulTest, EveryOrderTranspositionSizeAndPadding) {
  using T = typename TypeParam::Type;
  constexpr auto entry = TypeParam::fn;
  const int sizes[][3] = {{1, 1, 1},    {5, 3, 7},     {31, 33, 17}, {32, 32, 32},
                          {33, 65, 40}, {100, 70, 45}, {130, 97, 3}, {150, 130, 120}};  // the last one is tiled
  uint64_t seed = 1;
  for (int order : {kRow, kCol}) {
    for (int transA : {kN, kT}) {
      for (int transB : {kN, kT}) {
        for (const auto& s : sizes) {
          for (int pad : {0, 3}) {
            // beta 0 and 0.5 both run, so the library must handle the beta=0 case and also scale
            // the old C by beta.
            for (T beta : {T(0), T(0.5)}) {
              Problem<T> prob(order, transA, transB, s[0], s[1], s[2], pad, T(1.25), beta, seed++);
              const std::vector<T> c0 = prob.c;
              ASSERT_EQ(prob.Run(entry), 0);
              SCOPED_TRACE(testing::Message() << "order " << order << " trans " << transA << "/" << transB
                                              << " m=" << s[0] << " n=" << s[1] << " k=" << s[2] << " pad=" << pad);
              prob.Verify(c0);
              // An ASSERT inside Verify returns only from Verify, so this check stops the loops
              // after the first failing product.
              if (::testing::Test::HasFatalFailure()) return;
            }
          }
        }
      }
    }
  }
  // Valid records must never log.
  EXPECT_TRUE(LogCapture::Get().Take().empty());
}

TYPED_TEST(MatmulTest, OneBlasCallExceptForLargeColumnMajorFloatOnThePool) {
  using T = typename TypeParam::Type;
  constexpr auto entry = TypeParam::fn;
  // With a BLAS the library tiles on, only a product of 2^21 multiply-adds
  // or more pays for tiles: 100 x 70 x 9 takes one call whatever the entry.
  for (const int k : {9, 320}) {
    for (int order : {kRow, kCol}) {
      Problem<T> prob(order, kN, kN, 100, 70, k, 0, T(1), T(0), 5);
      zelvan_test::ResetGemmCalls();
      ASSERT_EQ(prob.Run(entry), 0);
      const auto calls = zelvan_test::GemmCalls();
      // 100*70*9 = 63,000 is far below 2^21, while 100*70*320 = 2,240,000 exceeds 2,097,152. So
      // only k=320 float column-major through the pool is expected to split into tiles.
      const bool tiled = std::is_same_v<T, float> && order == kCol && !TypeParam::onCallingThread && k == 320;
      if (!tiled) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].single, (std::is_same_v<T, float>));
        EXPECT_EQ(calls[0].m, 100);
        EXPECT_EQ(calls[0].n, 70);
        EXPECT_EQ(calls[0].c, prob.c.data());
      } else {
        // Tiles cover C exactly once, each with the whole k.
        std::vector<int> covered(100 * 70, 0);
        EXPECT_GT(calls.size(), 1u);
        for (const auto& call : calls) {
          EXPECT_EQ(call.k, k);
          // With pad 0 and m=100, C is column-major with ldc 100, so a tile's start offset splits
          // into row off%100 and column off/100. For example, 3250 gives row 50, column 32.
          const auto off = static_cast<const float*>(call.c) - reinterpret_cast<const float*>(prob.c.data());
          const long r = off % 100, col = off / 100;
          for (long i = r; i < r + call.m; ++i)
            for (long j = col; j < col + call.n; ++j) covered[static_cast<size_t>(i + j * 100)]++;
        }
        // A count of 1 in every cell proves the tiles neither overlap nor leave gaps.
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int v) { return v == 1; }));
      }
    }
  }
}

TYPED_TEST(MatmulTest, FailuresLeaveCUntouchedAndCallNoBlas) {
  using T = typename TypeParam::Type;
  constexpr auto entry = TypeParam::fn;
  Problem<T> prob(kCol, kN, kN, 8, 8, 8, 0, T(1), T(0), 3);
  const std::vector<T> c0 = prob.c;
  const char* kMsg = "Parameter verification failed for the Matmul Op.";
  auto bad = prob.p;
  bad.m = 0;
  // Both a null pointer and an invalid m are present, and the null-pointer status 2 wins, with one
  // log line.
  EXPECT_EQ(entry(prob.a.data(), prob.b.data(), nullptr, bad), 2);  // null beats invalid
  EXPECT_EQ(LogCapture::Get().Take(), zelvan_test::One(kMsg));
  EXPECT_EQ(entry(nullptr, prob.b.data(), prob.c.data(), prob.p), 2);
  EXPECT_EQ(entry(prob.a.data(), nullptr, prob.c.data(), prob.p), 2);
  EXPECT_EQ(LogCapture::Get().Take().size(), 2u);
  // With every pointer present, the invalid m yields status 5 and again exactly one message.
  EXPECT_EQ(entry(prob.a.data(), prob.b.data(), prob.c.data(), bad), 5);
  EXPECT_EQ(LogCapture::Get().Take(), zelvan_test::One(kMsg));
  // None of the failing calls wrote C or reached the BLAS.
  EXPECT_EQ(prob.c, c0);
  EXPECT_TRUE(zelvan_test::GemmCalls().empty());
}

TYPED_TEST(MatmulTest, ConcurrentHostThreads) {
  using T = typename TypeParam::Type;
  constexpr auto entry = TypeParam::fn;
  std::atomic<int> failures{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < 4; ++h) {
    hosts.emplace_back([&, h] {
      for (int round = 0; round < 6; ++round) {
        // The order alternates by round and B is transposed on odd hosts. m and n differ per host
        // and round, so concurrent calls have distinct shapes and strides (pad 1); alpha=beta=1.
        Problem<T> prob(round % 2 ? kCol : kRow, kN, h % 2 ? kT : kN, 40 + h * 13, 50 + round, 20, 1, T(1), T(1),
                        static_cast<uint64_t>(h * 100 + round));
        const std::vector<T> c0 = prob.c;
        if (prob.Run(entry) != 0) failures++;
        Problem<T> check = prob;
        check.c = prob.c;
        // Recompute with the reference and compare.
        for (int i = 0; i < prob.p.m; ++i) {
          for (int j = 0; j < prob.p.n; ++j) {
            double sum = 0;
            for (int l = 0; l < prob.p.k; ++l) {
              sum += OpAt(prob.a, prob.p.order, prob.p.transA, prob.p.lda, i, l) *
                     OpAt(prob.b, prob.p.order, prob.p.transB, prob.p.ldb, l, j);
            }
            const size_t off = COffset(prob.p.order, prob.p.ldc, i, j);
            // With alpha=beta=1 the expected value is sum + c0. The absolute 1e-3 bound suits k=20
            // terms in [-1, 1].
            if (std::fabs(prob.c[off] - (sum + c0[off])) > 1e-3) failures++;
          }
        }
      }
    });
  }
  for (auto& t : hosts) t.join();
  EXPECT_EQ(failures.load(), 0);
}

template <class T>
MatMulParams<T> Valid(int order, int transA, int transB, int m, int n, int k) {
  const Stored sa = StoredShape(order, transA, m, k), sb = StoredShape(order, transB, k, n),
               sc = StoredShape(order, kN, m, n);
  return {order, transA, transB, m, n, k, T(1), sa.lead, sb.lead, T(0), sc.lead};
}

// Status 5 or 0 decides validity; a valid record runs a tiny product.
template <class T>
bool Accepted(MatMulParams<T> p, int (*entry)(T*, T*, T*, MatMulParams<T>&)) {
  // 4096 elements cover every record in RecordRulesEachBoundMetAndMissed, whose largest is 9 x 4
  // elements.
  std::vector<T> a(4096, 1), b(4096, 1), c(4096, 0);
  const int status = entry(a.data(), b.data(), c.data(), p);
  // Rejections log, so the log is cleared after each probe to keep entries from piling up across
  // cases.
  LogCapture::Get().Clear();
  return status == 0;
}

TYPED_TEST(MatmulTest, RecordRulesEachBoundMetAndMissed) {
  using T = typename TypeParam::Type;
  constexpr auto entry = TypeParam::fn;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T big = std::numeric_limits<T>::max();
  const auto accepts = [&](const MatMulParams<T>& p) { return Accepted(p, entry); };
  auto with = [](MatMulParams<T> p, auto change) {
    change(p);
    return p;
  };
  const auto colA = Valid<T>(kCol, kN, kN, 5, 4, 3);
  // Column-major A of m=5 needs lda at least 5, so 4 must be rejected.
  EXPECT_TRUE(accepts(colA));  // lda = 5
  EXPECT_FALSE(accepts(with(colA, [](auto& p) { p.lda = 4; })));
  EXPECT_TRUE(accepts(with(colA, [](auto& p) {
    p.lda = 9;
    p.ldb = 7;
    p.ldc = 8;
  })));  // padded
  const auto rowA = Valid<T>(kRow, kN, kN, 2, 3, 7);
  EXPECT_EQ(rowA.lda, 7);
  EXPECT_TRUE(accepts(rowA));
  EXPECT_FALSE(accepts(with(rowA, [](auto& p) { p.lda = 6; })));
  const auto colBT = Valid<T>(kCol, kN, kT, 3, 9, 2);
  EXPECT_EQ(colBT.ldb, 9);
  EXPECT_TRUE(accepts(colBT));
  EXPECT_FALSE(accepts(with(colBT, [](auto& p) { p.ldb = 8; })));
  const auto rowC = Valid<T>(kRow, kN, kN, 4, 6, 2);
  EXPECT_TRUE(accepts(rowC));
  EXPECT_FALSE(accepts(with(rowC, [](auto& p) { p.ldc = 5; })));
  // The same 4 x 6 C stored column-major needs only ldc 4, while row-major needed 6.
  EXPECT_TRUE(accepts(with(Valid<T>(kCol, kN, kN, 4, 6, 2), [](auto& p) { p.ldc = 4; })));
  // Transposed A: the stored extents swap.
  EXPECT_TRUE(accepts(Valid<T>(kCol, kT, kN, 6, 2, 3)));
  // Column-major transposed A with m=6, k=3 is stored 3x6, so lda must be at least 3 and 2 fails.
  // Row-major stores it 3x6 with lead 6, so 5 fails. Row-major transposed B with k=3, n=2 is
  // stored 2x3 with lead 3, so ldb 2 fails.
  EXPECT_FALSE(accepts(with(Valid<T>(kCol, kT, kN, 6, 2, 3), [](auto& p) { p.lda = 2; })));
  EXPECT_FALSE(accepts(with(Valid<T>(kRow, kT, kN, 6, 2, 3), [](auto& p) { p.lda = 5; })));
  EXPECT_FALSE(accepts(with(Valid<T>(kRow, kN, kT, 6, 2, 3), [](auto& p) { p.ldb = 2; })));
  // Enumerations.
  for (int bad : {0, 100, 103, 113}) {
    EXPECT_FALSE(accepts(with(colA, [bad](auto& p) { p.order = bad; })));
  }
  EXPECT_FALSE(accepts(with(colA, [](auto& p) { p.transA = 113; })));
  EXPECT_FALSE(accepts(with(colA, [](auto& p) { p.transB = 113; })));
  // 110 lies just below NO_TRANSPOSE.
  EXPECT_FALSE(accepts(with(colA, [](auto& p) { p.transB = 110; })));
  // Sizes.
  for (int v : {0, -1}) {
    EXPECT_FALSE(accepts(with(colA, [v](auto& p) { p.m = v; })));
    EXPECT_FALSE(accepts(with(colA, [v](auto& p) { p.n = v; })));
    EXPECT_FALSE(accepts(with(colA, [v](auto& p) { p.k = v; })));
  }
  // Scale factors.
  for (T v : {inf, -inf, nan}) {
    EXPECT_FALSE(accepts(with(colA, [v](auto& p) { p.alpha = v; })));
    EXPECT_FALSE(accepts(with(colA, [v](auto& p) { p.beta = v; })));
  }
  // Finite extremes are accepted even though the product may overflow; only infinities and NaN are
  // rejected.
  EXPECT_TRUE(accepts(with(colA, [big](auto& p) {
    p.alpha = big;
    p.beta = -big;
  })));
}

// Death-test suites run first, before any other case starts the pool in
// this process.
void PoolFailureChild() {
  // stdout now goes to stderr, so the death-test matcher sees everything the child prints.
  dup2(2, 1);
  LogCapture::Get().Install();
  zelvan_test::ResetGemmCalls();
  // Large enough for tiles; the others small.
  Problem<float> col(kCol, kN, kN, 160, 160, 128, 0, 1.0f, 0.0f, 1);
  Problem<float> row(kRow, kN, kN, 8, 8, 8, 0, 1.0f, 0.0f, 2);
  Problem<double> dbl(kCol, kN, kN, 8, 8, 8, 0, 1.0, 0.0, 3);
  const std::vector<float> c0 = col.c;
  // An invalid record never creates the pool.
  const int before = zelvan_test::ThreadCount();
  auto bad = col.p;
  bad.k = 0;
  // k=0 is rejected before any pool exists, so the thread count stays at its baseline.
  CHILD_CHECK(zelvan::Matmul<float>(col.a.data(), col.b.data(), col.c.data(), bad) == 5);
  CHILD_CHECK(zelvan_test::ThreadCount() == before);
  CHILD_CHECK(LogCapture::Get().Take().size() == 1);
  // The tiled path reports the failed pool and makes no BLAS call.
  zelvan_test::FailAllocationAfter(0, 1);
  // Allocation failures are injected only around this call, so the pool cannot be created.
  const int colStatus = col.Run();
  zelvan_test::StopFailing();
  CHILD_CHECK(colStatus == zelvan::STATUS_ERROR);
  CHILD_CHECK(col.c == c0);
  CHILD_CHECK(zelvan_test::GemmCalls().empty());
  // The failed creation logs exactly this message, and the matcher below also expects one line on
  // stderr.
  CHILD_CHECK(LogCapture::Get().Take() == zelvan_test::One("Failed to create ThreadPool singleton instance."));
  // Double, row-major float and every product on the calling thread never
  // touch the pool: they succeed while every allocation fails, and start no
  // thread.
  zelvan_test::FailAllocationAfter(0);
  const int rowStatus = row.Run();
  const int dblStatus = dbl.Run();
  const int callingStatus = col.Run(&zelvan::MatmulOnCallingThread<float>);
  zelvan_test::StopFailing();
  CHILD_CHECK(rowStatus == 0 && dblStatus == 0 && callingStatus == 0);
  // Each of the three products made exactly one BLAS call.
  CHILD_CHECK(zelvan_test::GemmCalls().size() == 3);
  CHILD_CHECK(zelvan_test::ThreadCount() == before);
  col.c = c0;
  // Nothing is cached: the next call creates the pool and multiplies.
  CHILD_CHECK(col.Run() == 0);
  CHILD_CHECK(col.c != c0);
  std::fflush(stdout);
  // _Exit ends the child with status 0 without running exit-time teardown.
  std::_Exit(0);
}

// No call waits behind another host thread's: with every pool worker held
// inside the tiles of two other host threads' products, a Find that wants
// helpers runs its whole batch on its caller and returns.
TEST(MatmulBesideFind, FindCompletesWhileEveryWorkerIsHeldInAnotherHostThreadsProduct) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // The affinity mask gives the CPUs this process may run on, which limits how many pool workers
  // can start.
  sched_getaffinity(0, sizeof(mask), &mask);
  const int cap = zelvan::GetMaxThreads();
  if (cap < 2) GTEST_SKIP() << "one thread a call: the products ask for no worker";
  // The pool's workers, up to one per CPU, each inside a tile, and both callers.
  const int held = 2 + std::min(CPU_COUNT(&mask), 2 * (cap - 1));
  zelvan_test::ResetGemmCalls();
  // From here the spy keeps each GEMM call inside its tile until ReleaseCalls, so workers stay
  // occupied.
  zelvan_test::HoldCalls();
  std::vector<std::thread> products;
  std::atomic<int> wrong{0};
  for (int h = 0; h < 2; ++h) {
    products.emplace_back([&, h] {
      // 256*256*64 = 4,194,304 multiply-adds is above 2^21, so both products tile and enlist
      // workers.
      Problem<float> prob(kCol, kN, kN, 256, 256, 64, 0, 1.0f, 0.0f, static_cast<uint64_t>(40 + h));
      const std::vector<float> c0 = prob.c;
      if (prob.Run() != 0) wrong++;
      prob.Verify(c0);
    });
  }
  // Both callers and every worker the pool can start are inside a tile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until every expected caller and worker is inside a tile, or until 30 seconds pass.
  while (zelvan_test::CallsHeld() < held && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(zelvan_test::CallsHeld(), held);

  zelvan_test::DenseTable table(1 << 12, 4);
  for (long k = 0; k < 3000; ++k) table.Insert(k * 3);
  std::vector<long> keys(400000);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>(i % 12000);
  const std::vector<float> def(4, -1.0f);
  std::vector<float> rows(keys.size() * 4);
  EXPECT_EQ(zelvan::Find(table.Info(), keys.data(), rows.data(), def.data(), static_cast<long>(keys.size())), 0);
  // The held count is unchanged, so Find returned without any tile being released.
  EXPECT_EQ(zelvan_test::CallsHeld(), held);  // returned while they are still held
  // Spot-checks every 997th key against the table's expected row.
  for (size_t i = 0; i < keys.size(); i += 997) {
    const auto want = table.Expected(keys[i], def);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), rows.begin() + static_cast<long>(i) * 4)) << i;
  }

  // Releasing before join lets the products finish; their results are then verified in their
  // threads.
  zelvan_test::ReleaseCalls();
  for (auto& t : products) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MatmulDeathTest, FailedPoolCreationIsReportedAndRetried) {
  // Exit code 0, and stderr must hold only the single line printed when pool creation fails.
  EXPECT_EXIT(PoolFailureChild(), ::testing::ExitedWithCode(0), "^ create singleton error\n$");
}

}  // namespace

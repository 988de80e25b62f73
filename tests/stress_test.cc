// SPDX-License-Identifier: Apache-2.0
// 16 host threads issuing thousands of mixed calls at once, every result
// verified: Find batches that succeed and that fail, Matmul of both kinds,
// the element-wise operators, and failing calls that log.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "dense_table.h"
#include "log_capture.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan_test::DenseTable;
using zelvan_test::LogCapture;

// 16 threads of 300 rounds each; case 2 makes two calls, so at least 4800 calls are verified.
constexpr int kThreads = 16;
constexpr int kRounds = 300;

// Each host thread owns one Worker with its own generator, seeded by thread index. The table is
// shared by const reference and only read.
struct Worker {
  const DenseTable& table;
  std::mt19937_64 rng;
  int errors = 0;
  long calls = 0;

  void Expect(bool ok) {
    ++calls;
    if (!ok) ++errors;
  }

  void FindCall() {
    // 1 to 600 keys drawn from 0 to 2999. Only 0 to 2499 are inserted, so some lookups miss and
    // must return the default row.
    const size_t n = 1 + rng() % 600;
    std::vector<long> keys(n);
    for (long& k : keys) k = static_cast<long>(rng() % 3000);
    // In one call in four a key is replaced by -2 at a random position. Only the status is checked
    // then, not the output.
    const bool failing = rng() % 4 == 0;
    if (failing) keys[rng() % n] = -2;  // deletedKey
    const long vs = table.valueSize();
    // The output is prefilled with 99 so a row Find leaves unwritten differs from Expected, whose
    // misses carry the default -3.
    std::vector<float> def(static_cast<size_t>(vs), -3.0f), out(n * static_cast<size_t>(vs), 99.0f);
    const int status = zelvan::Find(table.Info(), keys.data(), out.data(), def.data(), static_cast<long>(n));
    if (failing) {
      Expect(status == zelvan::STATUS_DELETED_KEY);
      return;
    }
    bool ok = status == 0;
    for (size_t i = 0; i < n && ok; ++i) {
      const auto want = table.Expected(keys[i], def);
      // Key i's row occupies out[i*vs, (i+1)*vs).
      ok = std::equal(want.begin(), want.end(), out.begin() + static_cast<long>(i) * vs);
    }
    Expect(ok);
  }

  // Mostly small products; large ones (tiled, on a BLAS the library
  // tiles on) one time in sixteen.
  template <class T>
  void MatmulCall(int order) {
    // Large sizes are m and n in 128 to 197 and k in 128 to 147; small ones are m and n in 1 to 70
    // and k in 1 to 20.
    const bool large = rng() % 16 == 0;
    const int m = (large ? 128 : 1) + static_cast<int>(rng() % 70),
              n = (large ? 128 : 1) + static_cast<int>(rng() % 70),
              k = (large ? 128 : 1) + static_cast<int>(rng() % 20);
    std::vector<T> a(static_cast<size_t>(m) * k), b(static_cast<size_t>(k) * n), c(static_cast<size_t>(m) * n);
    for (T& v : a) v = static_cast<T>(static_cast<int>(rng() % 7) - 3);
    for (T& v : b) v = static_cast<T>(static_cast<int>(rng() % 7) - 3);
    // The values are the CBLAS enum codes: 101 is row-major and 102 column-major; the 111 passed
    // for both operands is no-transpose. The leading dimensions follow: A is m by k, so lda is k
    // row-major and m column-major.
    const bool row = order == 101;
    zelvan::MatMulParams<T> p{order, 111, 111, m, n, k, T(1), row ? k : m, row ? n : k, T(0), row ? n : m};
    bool ok = zelvan::Matmul<T>(a.data(), b.data(), c.data(), p) == 0;
    // Small integers: the product is exact in either precision.
    for (int i = 0; i < m && ok; ++i) {
      for (int j = 0; j < n && ok; ++j) {
        T sum = 0;
        for (int l = 0; l < k; ++l) {
          sum += row ? a[static_cast<size_t>(i) * k + l] * b[static_cast<size_t>(l) * n + j]
                     : a[i + static_cast<size_t>(l) * m] * b[l + static_cast<size_t>(j) * k];
        }
        ok = (row ? c[static_cast<size_t>(i) * n + j] : c[i + static_cast<size_t>(j) * m]) == sum;
      }
    }
    Expect(ok);
  }

  void ElementwiseCall() {
    const size_t n = rng() % 300;
    // Each vector has one spare element so data() is non-null when n is 0.
    std::vector<long> x(n + 1), y(n + 1), out(n + 1);
    std::vector<char> cond(n + 1);
    std::vector<double> fx(n + 1), fo(n + 1);
    for (size_t i = 0; i < n; ++i) {
      x[i] = static_cast<long>(rng());
      y[i] = static_cast<long>(rng());
      // Condition bytes are 0, 1 or 2, so a non-zero value other than 1 is exercised.
      cond[i] = static_cast<char>(rng() % 3);
      fx[i] = static_cast<double>(x[i] % 100000) / 7;
    }
    std::vector<char> lt(n + 1);
    bool ok = zelvan::Less(x.data(), y.data(), reinterpret_cast<bool*>(lt.data()), n) == 0 &&
              zelvan::Select(reinterpret_cast<bool*>(cond.data()), x.data(), y.data(), out.data(), n) == 0 &&
              zelvan::FloorMod(fx.data(), 3.5, fo.data(), n) == 0;
    for (size_t i = 0; i < n && ok; ++i) {
      ok = lt[i] == (x[i] < y[i]) && out[i] == (cond[i] ? x[i] : y[i]) && fo[i] == std::fmod(fx[i], 3.5);
    }
    Expect(ok);
  }

  // Null pointers with a count of 4 must give STATUS_NULL_POINTER; this is the source of the
  // Greater log line allowed at the end.
  void FailingCall() { Expect(zelvan::Greater<int>(nullptr, 1, nullptr, 4) == zelvan::STATUS_NULL_POINTER); }

  void Run() {
    for (int round = 0; round < kRounds; ++round) {
      // Cases 0 to 3 each come one time in six; element-wise takes the remaining two sixths.
      switch (rng() % 6) {
        case 0:
          FindCall();
          break;
        case 1:
          MatmulCall<double>(rng() % 2 ? 101 : 102);
          break;
        case 2:
          MatmulCall<float>(102);
          MatmulCall<float>(101);
          break;
        case 3:
          FailingCall();
          break;
        default:
          ElementwiseCall();
          break;
      }
    }
  }
};

TEST(Stress, SixteenHostThreadsMixedCallsAllVerified) {
  LogCapture::Get().Install();
  LogCapture::Get().Clear();
  DenseTable table(4096, 8);
  // Keys 0 to 2499 present; FindCall draws up to 2999.
  for (long k = 0; k < 2500; ++k) table.Insert(k);
  std::vector<Worker> workers;
  for (int t = 0; t < kThreads; ++t) workers.push_back(Worker{table, std::mt19937_64(static_cast<uint64_t>(t)), 0, 0});
  std::vector<std::thread> threads;
  // Each thread holds a reference into workers, which is not resized after this loop, so the
  // references stay valid.
  for (auto& w : workers) threads.emplace_back([&w] { w.Run(); });
  for (auto& t : threads) t.join();
  long calls = 0;
  for (const auto& w : workers) {
    EXPECT_EQ(w.errors, 0);
    calls += w.calls;
  }
  EXPECT_GE(calls, kThreads * kRounds);
  // Only the two logging paths exercised here, the Greater failure and the planted deletedKey, may
  // leave entries.
  for (const auto& e : LogCapture::Get().Take()) {
    EXPECT_TRUE(e.text == "Parameter verification failed for the Greater Op." ||
                e.text == "Using the deletedKey as a table key is not allowed")
        << e.text;
  }
  std::printf("stress: %ld calls verified\n", calls);
}

}  // namespace

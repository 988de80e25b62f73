// SPDX-License-Identifier: Apache-2.0
// Forked children of a host that has used the library: every operator
// completes there with the parent's results, on the child's own threads.
// Linked with Debian's reference CBLAS, which starts no thread and so
// survives fork itself: only the library's threads are under test.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "blas_spy.h"
#include "child.h"
#include "dense_table.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan_test::DenseTable;
using zelvan_test::RunInForkedChild;

// Generous: the AArch64 run is emulated, and the sanitizers slow it further.
constexpr std::chrono::seconds kLimit{180};

int AllowedCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  return sched_getaffinity(0, sizeof(mask), &mask) == 0 ? CPU_COUNT(&mask) : 1;
}

// Everything one round of every operator writes.
struct Outputs {
  std::vector<float> rows;
  std::vector<float> tiled, rowMajor;
  std::vector<double> product;
  std::vector<char> less, greater;
  std::vector<float> remainders;
  std::vector<long> chosen;
  int status = 0;
  bool operator==(const Outputs& o) const {
    return std::tie(rows, tiled, rowMajor, product, less, greater, remainders, chosen, status) ==
           std::tie(o.rows, o.tiled, o.rowMajor, o.product, o.less, o.greater, o.remainders, o.chosen, o.status);
  }
};

// A table, keys and operands for every operator; the column-major float
// product is large enough for several tiles.
class Workload {
 public:
  explicit Workload(int size) : table_(1 << 12, 16), size_(size) {
    std::mt19937_64 rng(7);
    std::vector<long> stored;
    for (int i = 0; i < 3000; ++i) {
      stored.push_back(static_cast<long>(rng() >> 20));
      table_.Insert(stored.back());
    }
    // A third absent, the rest stored.
    for (int i = 0; i < 2000; ++i) keys_.push_back(i % 3 == 0 ? static_cast<long>(rng() >> 20) : stored[rng() % 3000]);
    defaultRow_.assign(16, -0.5f);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < size * size; ++i) {
      a_.push_back(u(rng));
      b_.push_back(u(rng));
    }
    for (int i = 0; i < 1000; ++i) {
      ints_.push_back(static_cast<int>(rng() % 64) - 32);
      longs_.push_back(static_cast<long>(rng() % 64) - 32);
      floats_.push_back(u(rng) * 100);
      cond_.push_back(static_cast<char>(rng() & 1));
    }
  }

  // Find alone, into rows; its status.
  int Find(std::vector<float>& rows) const {
    rows.assign(keys_.size() * 16, 0.0f);
    return zelvan::Find(table_.Info(), keys_.data(), rows.data(), defaultRow_.data(), static_cast<long>(keys_.size()));
  }

  // The tiled column-major float product alone; its status.
  int Tiled(std::vector<float>& c) {
    c.assign(a_.size(), 0.0f);
    zelvan::MatMulParams<float> p{102, 111, 111, size_, size_, size_ / 2, 1.0f, size_, size_, 0.0f, size_};
    return zelvan::Matmul(a_.data(), b_.data(), c.data(), p);
  }

  Outputs Run() {
    Outputs o;
    const unsigned long n = ints_.size();
    o.status |= Find(o.rows);
    o.status |= Tiled(o.tiled);
    o.rowMajor.assign(a_.size(), 0.0f);
    zelvan::MatMulParams<float> rowMajor{101, 112, 111, size_, size_, size_, 0.5f, size_, size_, 0.0f, size_};
    o.status |= zelvan::Matmul(a_.data(), b_.data(), o.rowMajor.data(), rowMajor);
    std::vector<double> ad(a_.begin(), a_.end()), bd(b_.begin(), b_.end());
    o.product.assign(a_.size(), 1.0);
    zelvan::MatMulParams<double> product{102, 111, 112, size_, size_, size_, 1.0, size_, size_, 1.0, size_};
    o.status |= zelvan::Matmul(ad.data(), bd.data(), o.product.data(), product);
    o.less.assign(n, 2);
    o.greater.assign(n, 2);
    o.status |= zelvan::Less(ints_.data(), 3, reinterpret_cast<bool*>(o.less.data()), n);
    o.status |= zelvan::Greater(longs_.data(), longs_.data() + 1, reinterpret_cast<bool*>(o.greater.data()), n - 1);
    o.remainders.assign(n, 0.0f);
    o.status |= zelvan::FloorMod(floats_.data(), 7.5f, o.remainders.data(), n);
    o.chosen.assign(n, 0);
    std::vector<long> other(longs_.rbegin(), longs_.rend());
    o.status |= zelvan::Select(reinterpret_cast<bool*>(cond_.data()), longs_.data(), other.data(), o.chosen.data(), n);
    return o;
  }

  // The results that do not depend on a BLAS, against plain loops.
  bool Correct(const Outputs& o) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
      const std::vector<float> want = table_.Expected(keys_[i], defaultRow_);
      if (!std::equal(want.begin(), want.end(), o.rows.begin() + static_cast<long>(i * 16))) return false;
    }
    const size_t n = ints_.size();
    for (size_t i = 0; i < n; ++i) {
      if (o.less[i] != (ints_[i] < 3)) return false;
      if (i + 1 < n && o.greater[i] != (longs_[i] > longs_[i + 1])) return false;
      if (o.remainders[i] != std::fmod(floats_[i], 7.5f)) return false;
      if (o.chosen[i] != (cond_[i] ? longs_[i] : longs_[n - 1 - i])) return false;
    }
    return o.status == 0;
  }

 private:
  DenseTable table_;
  int size_;
  std::vector<long> keys_;
  std::vector<float> defaultRow_;
  std::vector<float> a_, b_;
  std::vector<int> ints_;
  std::vector<long> longs_;
  std::vector<float> floats_;
  std::vector<char> cond_;
};

// The tile calls of the last tiled product: sizes and origins.
std::set<std::tuple<int, int, int, const void*, const void*, const void*>> TileCalls() {
  std::set<std::tuple<int, int, int, const void*, const void*, const void*>> tiles;
  for (const auto& call : zelvan_test::GemmCalls()) tiles.emplace(call.m, call.n, call.k, call.a, call.b, call.c);
  return tiles;
}

TEST(Fork, ChildOfAHostThatUsedThePoolAndTheTiledPathRunsEveryOperator) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  Workload work(256);
  const Outputs expected = work.Run();
  ASSERT_TRUE(work.Correct(expected));
  zelvan_test::ResetGemmCalls();
  std::vector<float> tiled;
  ASSERT_EQ(work.Tiled(tiled), 0);
  const auto parentTiles = TileCalls();
  const int threads = AllowedCpus();
  ASSERT_GT(parentTiles.size(), 1u);

  const int code = RunInForkedChild(
      [&] {
        // The pool comes back at its size, its workers started by this call.
        const int base = zelvan_test::SettledThreadCount();
        const Outputs got = work.Run();
        CHILD_CHECK(got == expected);
        CHILD_CHECK(work.Correct(got));
        CHILD_CHECK(zelvan_test::WaitForThreadCountIn(base, base + threads));
        // The same tiles, as the same BLAS calls, on as many threads at once.
        zelvan_test::ResetGemmCalls();
        if (threads > 1) zelvan_test::MeetInCalls(2);
        CHILD_CHECK(work.Tiled(tiled) == 0);  // the parent's buffer: the same origins
        CHILD_CHECK(tiled == expected.tiled);
        CHILD_CHECK(TileCalls() == parentTiles);
        CHILD_CHECK(threads == 1 || zelvan_test::CallsMet());
        return 0;
      },
      kLimit, /*exitNormally=*/true);
  EXPECT_EQ(code, 0) << "kChildHung is " << zelvan_test::kChildHung;

  // The parent carries on, pool and all.
  EXPECT_TRUE(work.Run() == expected);
}

TEST(Fork, ForksWhileOtherThreadsCallFindAndMatmulAndAGrandchild) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  Workload work(96);
  const Outputs expected = work.Run();
  ASSERT_TRUE(work.Correct(expected));

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<long> rounds{0};
  std::atomic<long> multiplied{0};
  std::thread finder([&] {
    std::vector<float> rows;
    while (!stop) {
      if (work.Find(rows) != 0 || rows != expected.rows) ++wrong;
      ++rounds;
    }
  });
  std::thread multiplier([&] {
    std::vector<float> c;
    while (!stop) {
      if (work.Tiled(c) != 0 || c != expected.tiled) ++wrong;
      ++multiplied;
    }
  });

  // Both threads are under way (the second with its tiles on the pool) before the
  // first fork. qemu-user, which the AArch64 run uses, lets a thread it is
  // still creating hold one of its own locks across a fork, and the child
  // then hangs in its first pthread_create: a fault of the emulator.
  while (rounds < 1 || multiplied < 1) std::this_thread::yield();
  for (int i = 0; i < 30; ++i) {
    const int code = RunInForkedChild(
        [&] {
          CHILD_CHECK(work.Run() == expected);
          return 0;
        },
        kLimit);
    if (code != 0) {
      ADD_FAILURE() << "fork " << i << " ended with " << code << " (kChildHung is " << zelvan_test::kChildHung << ")";
      break;
    }
  }
  // A grandchild of a child that has used the library itself.
  const int code = RunInForkedChild(
      [&] {
        CHILD_CHECK(work.Run() == expected);
        const int grandchild = RunInForkedChild(
            [&] {
              CHILD_CHECK(work.Run() == expected);
              return 0;
            },
            kLimit, /*exitNormally=*/true);
        CHILD_CHECK(grandchild == 0);
        CHILD_CHECK(work.Run() == expected);
        return 0;
      },
      kLimit, /*exitNormally=*/true);
  EXPECT_EQ(code, 0);

  stop = true;
  finder.join();
  multiplier.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(rounds.load(), 0);
  EXPECT_TRUE(work.Run() == expected);
}

}  // namespace

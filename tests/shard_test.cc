// SPDX-License-Identifier: Apache-2.0
// Shard on the real pool: the exact blocks, exactly-once coverage, failing
// blocks and concurrent callers.
#include "common/shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_fail.h"
#include "common/thread_pool.h"

namespace {

using Blocks = std::vector<std::pair<long, long>>;

// The blocks Shard hands out, by index, with every thread count.
Blocks RecordShard(int numThreads, long total) {
  // Runs the same Shard call with 1, 2 and 8 threads, records each block's range under its index,
  // and checks that every thread count yields the same blocks; the one-thread result is returned.
  Blocks first;
  for (int threads : {1, 2, 8}) {
    std::mutex mutex;
    // The expected block count is min(numThreads, total), floored at 0: (8, 3) gives 3 slots and
    // (4, -10) or (-3, 10) gives none. Each slot starts at {-1, -1} so a second call for the same
    // index shows up below.
    Blocks calls(static_cast<size_t>(std::max(0L, std::min<long>(numThreads, std::max(total, 0L)))), {-1, -1});
    zelvan::Shard(numThreads, total, threads, [&](long index, long start, long end) {
      std::lock_guard<std::mutex> lock(mutex);
      // at() throws std::out_of_range if Shard passes an index beyond the expected count. The lock
      // is needed because blocks may run on pool workers at the same time.
      EXPECT_EQ(calls.at(static_cast<size_t>(index)), std::make_pair(-1L, -1L)) << "block run twice";
      calls[static_cast<size_t>(index)] = {start, end};
    });
    // 1 comes first in the list, so the one-thread run becomes the reference for the other two.
    if (threads == 1) {
      first = calls;
    } else {
      EXPECT_EQ(calls, first) << "blocks depend on the threads: " << threads;
    }
  }
  return first;
}

TEST(Shard, BlocksAreCeilingSizedWithEmptyLateBlocks) {
  // Block size is the ceiling of total / blocks, and block i spans [i*size, min(i*size + size,
  // total)). For (4, 5) the size is 2, so block 3 starts at 6, past the total, and is recorded as
  // the empty {6, 5}.
  EXPECT_EQ(RecordShard(4, 5), (Blocks{{0, 2}, {2, 4}, {4, 5}, {6, 5}}));
  EXPECT_EQ(RecordShard(4, 10), (Blocks{{0, 3}, {3, 6}, {6, 9}, {9, 10}}));
  EXPECT_EQ(RecordShard(4, 7), (Blocks{{0, 2}, {2, 4}, {4, 6}, {6, 7}}));
  // ceil(9 / 8) = 2, so blocks 5 to 7 start at 10, 12 and 14 and all end at 9; only (8, 3) below
  // drops to fewer blocks than asked for.
  EXPECT_EQ(RecordShard(8, 9), (Blocks{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 9}, {10, 9}, {12, 9}, {14, 9}}));
  EXPECT_EQ(RecordShard(8, 3), (Blocks{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(RecordShard(1, 5), (Blocks{{0, 5}}));
}

// A block count or total of zero or less makes no call at all, so no slot is expected and none is
// filled.
TEST(Shard, NonPositiveArgumentsDoNothing) {
  EXPECT_TRUE(RecordShard(4, 0).empty());
  EXPECT_TRUE(RecordShard(0, 10).empty());
  EXPECT_TRUE(RecordShard(-3, 10).empty());
  EXPECT_TRUE(RecordShard(4, -10).empty());
}

// LONG_MAX is 2^63 - 1, which 7 divides, so seven equal blocks must tile it exactly. Contiguous,
// non-empty blocks ending at LONG_MAX show that no start or end wrapped past the top of long.
TEST(Shard, HugeTotalsNeitherOverflowNorLoseIndices) {
  const Blocks calls = RecordShard(7, LONG_MAX);
  ASSERT_EQ(calls.size(), 7u);
  long covered = 0;
  for (const auto& [start, end] : calls) {
    ASSERT_EQ(start, covered);
    ASSERT_GT(end, start);
    covered = end;
  }
  EXPECT_EQ(covered, LONG_MAX);
}

TEST(Shard, EveryIndexExactlyOnceForPrimeSizes) {
  for (int blocks : {1, 2, 3, 5, 16, 64}) {
    for (int threads : {1, 2, 5}) {
      for (long total : {1L, 2L, 1223L, 1303L, 100003L}) {
        // Atomic counters, value-initialized to zero, because blocks write them from several
        // threads. Each index must end at exactly 1: 0 means a gap and 2 means an overlap.
        std::vector<std::atomic<int>> hits(static_cast<size_t>(total));
        zelvan::Shard(blocks, total, threads, [&](long, long start, long end) {
          for (long i = start; i < end; ++i) hits[static_cast<size_t>(i)]++;
        });
        for (long i = 0; i < total; ++i) {
          ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << blocks << " " << threads << " " << total << " " << i;
        }
      }
    }
  }
}

// Only the block starting at 100 throws; the other three add 100 each. A total of 300 with both
// one and four threads shows the remaining blocks still ran before the exception reached the
// caller.
TEST(Shard, ThrowingBlockDoesNotStopTheOthersAndReachesTheCallerAfterThem) {
  for (int threads : {1, 4}) {
    std::atomic<long> done{0};
    EXPECT_THROW(zelvan::Shard(4, 400, threads,
                               [&](long, long start, long end) {
                                 if (start == 100) throw std::runtime_error("block failed");
                                 done += end - start;
                               }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 300);
  }
}

// With one thread every block runs on the calling thread in index order, so the order vector needs
// no lock.
TEST(Shard, OneThreadRunsTheBlocksInOrderOnTheCaller) {
  std::vector<long> order;
  const std::thread::id caller = std::this_thread::get_id();
  zelvan::Shard(5, 23, 1, [&](long index, long, long) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(index);
  });
  EXPECT_EQ(order, (std::vector<long>{0, 1, 2, 3, 4}));
}

// Six callers share the one pool, each asking for as many blocks as there are workers. Hits are
// checked right after Shard returns, so a call that returned while its own blocks were still
// queued behind another caller's would count a failure.
TEST(Shard, ConcurrentCallersEachWaitForTheirOwnBlocks) {
  constexpr int kCallers = 6;
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      const int threads = zelvan::ThreadPool::GetInstance()->GetThreadNum();
      for (int round = 0; round < 50; ++round) {
        const long total = 1000 + c * 37 + round;
        std::vector<std::atomic<int>> hits(static_cast<size_t>(total));
        zelvan::Shard(threads, total, threads, [&](long, long s, long e) {
          for (long i = s; i < e; ++i) hits[static_cast<size_t>(i)]++;
        });
        for (auto& h : hits) {
          if (h.load() != 1) failures++;
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Shard, QueueingFailureLeavesTheBlocksToTheCaller) {
  // Fail successive allocations: the call's own state failing is
  // std::bad_alloc before any block ran; a helper that cannot be asked for
  // leaves its blocks to the caller. Either way no block is still running
  // on return.
  for (long k = 0; k < 40; ++k) {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    bool threw = false;
    // The limit k rises each round, so the refused allocation moves one step later into the call
    // each time.
    zelvan_test::FailAllocationAfter(k);
    try {
      zelvan::Shard(8, 8, 8, [&](long, long, long) {
        started++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        finished++;
      });
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const long refused = zelvan_test::RefusedAllocations();
    zelvan_test::StopFailing();
    // A throw must come before any block started; otherwise all eight blocks ran, whether on
    // helpers or on the caller.
    EXPECT_EQ(started.load(), threw ? 0 : 8) << "k=" << k;
    // finished equal to started shows that no block was still sleeping when Shard returned or
    // threw.
    EXPECT_EQ(finished.load(), started.load()) << "k=" << k;
    // A round with nothing refused means k is past every allocation the call makes, so later
    // rounds would only repeat it.
    if (refused == 0) break;
  }
}

}  // namespace

namespace {

// ShareOut over a range: the index counts and the threads that ran them.
struct Shared {
  // How many times each index ran; entries are 0 for indices never reached.
  std::vector<int> counts;
  // Distinct threads that ran at least one item, the caller included.
  std::set<std::thread::id> threads;
};
Shared RecordShareOut(int numThreads, long count) {
  std::mutex mutex;
  Shared shared;
  // Clamped so a negative count gives an empty vector instead of a huge size.
  shared.counts.assign(static_cast<size_t>(std::max(count, 0L)), 0);
  zelvan::ShareOut(numThreads, count, [&](long i) {
    std::lock_guard<std::mutex> lock(mutex);
    ++shared.counts[static_cast<size_t>(i)];
    shared.threads.insert(std::this_thread::get_id());
  });
  return shared;
}

TEST(ShareOut, EveryIndexExactlyOnce) {
  for (int numThreads : {1, 2, 3, 8}) {
    for (long count : {1L, 2L, 3L, 7L, 1223L}) {
      const Shared shared = RecordShareOut(numThreads, count);
      // With counts sized to count, count entries equal to 1 means every index ran exactly once.
      EXPECT_EQ(std::count(shared.counts.begin(), shared.counts.end(), 1), count) << numThreads << " " << count;
      EXPECT_LE(shared.threads.size(), static_cast<size_t>(numThreads));
    }
  }
  // One thread means the items run only on the calling thread.
  EXPECT_EQ(RecordShareOut(1, 100).threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_TRUE(RecordShareOut(4, 0).counts.empty());
  EXPECT_TRUE(RecordShareOut(4, -5).counts.empty());
}

TEST(ShareOut, WorkersTakeItemsAtTheSameTime) {
  const int threads = zelvan::ThreadPool::GetInstance()->GetThreadNum();
  if (threads < 2) GTEST_SKIP() << "one CPU";
  // Each item waits until two are running: only a second thread lets them.
  std::atomic<int> inside{0};
  std::atomic<bool> met{false};
  zelvan::ShareOut(threads, 2, [&](long) {
    if (++inside >= 2) met = true;
    // The deadline bounds each wait at ten seconds so the test cannot hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!met && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  });
  EXPECT_TRUE(met);
}

// Every worker is held on a task spinning on release, so helpers ShareOut queues cannot start. The
// caller must run all 64 items itself, which the one-id thread set confirms.
TEST(ShareOut, BusyWorkersLeaveEveryItemToTheCaller) {
  zelvan::ThreadPool* pool = zelvan::ThreadPool::GetInstance();
  std::atomic<bool> release{false};
  std::vector<std::future<void>> busy;
  for (int i = 0; i < pool->GetThreadNum(); ++i) {
    busy.push_back(pool->Enqueue([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
  }
  // Returns without waiting for the helpers it queued behind them.
  const Shared shared = RecordShareOut(pool->GetThreadNum(), 64);
  EXPECT_EQ(std::count(shared.counts.begin(), shared.counts.end(), 1), 64);
  EXPECT_EQ(shared.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  // The held tasks read release by reference, so they are let go and waited for before it leaves
  // scope.
  release = true;
  for (auto& f : busy) f.wait();
}

// Items 3, 13, …, 93 throw. ran reaching 100 shows that items kept running after the first failure
// and the exception came only afterwards.
TEST(ShareOut, FirstFailureIsRethrownOnceEveryItemHasRun) {
  std::atomic<int> ran{0};
  EXPECT_THROW(zelvan::ShareOut(4, 100,
                                [&](long i) {
                                  ++ran;
                                  if (i % 10 == 3) throw std::runtime_error("item");
                                }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace

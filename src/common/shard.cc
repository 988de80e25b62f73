// SPDX-License-Identifier: Apache-2.0
#include "common/shard.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/thread_pool.h"

namespace zelvan {
namespace {

// Block i starts at i * block; late empty blocks may start past total, and
// the product saturates rather than overflow.
long BlockStart(int i, long block) { return i > LONG_MAX / block ? LONG_MAX : i * block; }

long BlockEnd(long start, long block, long total) {
  return start < total ? start + std::min(block, total - start) : total;
}

// Small blocks finish within microseconds of a worker waking. Polling for
// that long keeps the caller off the futex: the worker then finds no waiter
// to wake, which saves a sleep and a wake-up per call. Larger blocks get no
// window, not even once the first block is done: a caller that stays awake
// changes where the scheduler wakes the next call's workers, and both blocks
// then often run one after the other on one CPU (the find bench's
// BM_FindPlacement counts how often).
constexpr std::chrono::microseconds kSpinWindow{50};
constexpr long kSpinBlock = 64;

// Polls the futures until window has passed, then blocks on the rest.
void WaitAll(std::vector<std::future<void>>& futures, std::chrono::microseconds window) noexcept {
  const auto spinUntil = std::chrono::steady_clock::now() + window;
  for (std::future<void>& future : futures) {
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < spinUntil) {
      // Yielding rather than pausing lets a worker queued on this CPU run.
      std::this_thread::yield();
    }
    future.wait();
  }
}

// The items of one ShareOut call, shared with the workers it asked for.
// Outlives the call when a worker comes late: such a worker only finds
// next past count.
class SharedItems {
 public:
  SharedItems(long countIn, const std::function<void(long)>& itemIn) : count(countIn), item(&itemIn) {}

  // Takes indices until none is left.
  void Run() noexcept {
    for (long i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*item)(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) {
          failure = std::current_exception();
        }
      }
      // Release: the item's writes reach the caller with the count.
      if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        std::lock_guard<std::mutex> lock(mutex);
        allFinished.notify_all();
      }
    }
  }

  // Waits for items taken by workers; rethrows the first failure.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    allFinished.wait(lock, [this] { return finished.load(std::memory_order_acquire) == count; });
    if (failure) {
      std::rethrow_exception(failure);
    }
  }

 private:
  const long count;
  // Called only for an index below count, hence only while the caller
  // waits in ShareOut: the caller's function outlives every call.
  const std::function<void(long)>* item;
  std::atomic<long> next{0};
  std::atomic<long> finished{0};
  std::mutex mutex;
  std::condition_variable allFinished;
  std::exception_ptr failure;
};

}  // namespace

void ShareOut(int numThreads, long count, const std::function<void(long)>& item) {
  if (count <= 0) {
    return;
  }
  auto items = std::make_shared<SharedItems>(count, item);
  ThreadPool* pool = numThreads > 1 ? ThreadPool::GetInstance() : nullptr;
  if (pool != nullptr) {
    const long helpers = std::min(static_cast<long>(numThreads), count) - 1;
    try {
      for (long h = 0; h < helpers; ++h) {
        pool->Enqueue([items] { items->Run(); });
      }
    } catch (...) {
      // Fewer helpers only means more items for the caller.
    }
  }
  items->Run();
  items->Wait();
}

void Shard(int numThreads, long total, const std::function<void(long, long)>& fn) {
  if (numThreads <= 0 || total <= 0) {
    return;
  }
  if (static_cast<long>(numThreads) > total) {
    numThreads = static_cast<int>(total);
  }
  // Ceiling without forming total + numThreads - 1, which can overflow.
  const long block = total / numThreads + (total % numThreads != 0 ? 1 : 0);

  ThreadPool* pool = ThreadPool::GetInstance();
  if (pool == nullptr) {
    // Unreachable through Find, which obtains the pool first; running the
    // blocks here keeps the contract (each block once, all done on return).
    for (int i = 0; i < numThreads; ++i) {
      const long start = BlockStart(i, block);
      try {
        fn(start, BlockEnd(start, block, total));
      } catch (...) {
      }
    }
    return;
  }

  std::vector<std::future<void>> futures;
  futures.reserve(static_cast<size_t>(numThreads));
  try {
    for (int i = 0; i < numThreads; ++i) {
      const long start = BlockStart(i, block);
      const long end = BlockEnd(start, block, total);
      futures.push_back(pool->Enqueue([fn, start, end] { fn(start, end); }));
    }
  } catch (...) {
    // Queued blocks hold copies of fn that may refer to the caller's frame.
    WaitAll(futures, std::chrono::microseconds(0));
    throw;
  }
  WaitAll(futures, block <= kSpinBlock ? kSpinWindow : std::chrono::microseconds(0));
}

}  // namespace zelvan

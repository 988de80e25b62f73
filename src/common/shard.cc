// SPDX-License-Identifier: Apache-2.0
#include "common/shard.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "common/thread_pool.h"

namespace zelvan {
namespace {

constexpr std::chrono::microseconds kSpinWindow{100};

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

  // Waits for items taken by workers; rethrows the first failure. A helper
  // that started late is about a wake-up behind the caller: polling for
  // that long spares the caller a wake-up of its own at the end.
  void Wait() {
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinWindow;
    while (finished.load(std::memory_order_acquire) != count && std::chrono::steady_clock::now() < spinUntil) {
      std::this_thread::yield();
    }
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

Blocks::Blocks(int numThreads, long totalIn) : total(totalIn) {
  if (numThreads <= 0 || totalIn <= 0) {
    return;
  }
  count = std::min(static_cast<long>(numThreads), totalIn);
  // Ceiling without forming total + count - 1, which can overflow.
  size = totalIn / count + (totalIn % count != 0 ? 1 : 0);
}

// Late empty blocks may start past total; the product saturates rather
// than overflow.
long Blocks::Start(long index) const {
  long start = 0;
  return __builtin_mul_overflow(index, size, &start) ? LONG_MAX : start;
}

long Blocks::End(long index) const {
  const long start = Start(index);
  return start < total ? start + std::min(size, total - start) : total;
}

void Shard(int numThreads, long total, int threads, const std::function<void(long, long, long)>& fn) {
  const Blocks blocks(numThreads, total);
  ShareOut(threads, blocks.count, [&](long i) { fn(i, blocks.Start(i), blocks.End(i)); });
}

}  // namespace zelvan

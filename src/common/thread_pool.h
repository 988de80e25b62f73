// SPDX-License-Identifier: Apache-2.0
// The library's one process-wide worker pool: a FIFO task queue served by
// up to one worker per CPU in the creating thread's affinity mask. Workers
// start only when a task finds no idle one, so a process whose calls never
// ask for help runs no thread of the library's.
//
// It survives fork(): a forked child gets an empty pool of the same size
// whose workers start with the child's first tasks (see ChildAfterFork).
#ifndef ZELVAN_COMMON_THREAD_POOL_H_
#define ZELVAN_COMMON_THREAD_POOL_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace zelvan {

class ThreadPool {
 public:
  // The process-wide pool, created on first use; null when creation threw
  // (" create singleton error" is then printed and the next call retries).
  // Inline once it exists: the shortest calls pay for every instruction.
  static ThreadPool* GetInstance() {
    ThreadPool* pool = published.load(std::memory_order_acquire);
    return pool != nullptr ? pool : Create();
  }

  // CPUs in the creating thread's affinity mask, or 1 if it was unreadable.
  int GetThreadNum();

  // Queues f, first starting a worker if no idle one is left for it; the
  // future becomes ready when f has returned or thrown. Throws
  // std::runtime_error once shutdown has begun, or std::system_error when
  // a needed worker cannot start; nothing is queued then.
  template <class F>
  std::future<void> Enqueue(F&& f);

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // The fork handlers, run by every fork() of the process once the library
  // is loaded (common/fork.cc). Prepare holds the pool's locks across the
  // fork, so the child inherits them released by a thread that exists.
  static void PrepareFork() noexcept;
  static void ParentAfterFork() noexcept;
  static void ChildAfterFork() noexcept;

 private:
  ThreadPool();
  static ThreadPool* Create();
  void WorkerLoop();
  // Under taskMutex, before a task is added.
  void StartWorkerIfNeeded();
  void StopAndJoin() noexcept;

  int threadNum = 0;
  std::vector<std::thread> workers;
  std::deque<std::function<void()>> tasks;
  std::mutex taskMutex;
  std::condition_variable taskCondition;
  // Written only under taskMutex; atomic because workers also test it
  // before taking the lock.
  std::atomic<bool> stop{false};
  // Workers waiting for a task; under taskMutex.
  size_t idleWorkers = 0;

  // The pool once constructed, until its destructor begins.
  static std::atomic<ThreadPool*> published;
};

template <class F>
std::future<void> ThreadPool::Enqueue(F&& f) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::forward<F>(f));
  {
    std::lock_guard<std::mutex> lock(taskMutex);
    if (stop.load(std::memory_order_relaxed)) {
      throw std::runtime_error("enqueue on stopped ThreadPool");
    }
    StartWorkerIfNeeded();
    tasks.emplace_back([task] { (*task)(); });
  }
  taskCondition.notify_one();
  return task->get_future();
}

}  // namespace zelvan

#endif  // ZELVAN_COMMON_THREAD_POOL_H_

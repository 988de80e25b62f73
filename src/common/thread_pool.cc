// SPDX-License-Identifier: Apache-2.0
#include "common/thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <iostream>
#include <new>

#include "common/log.h"

namespace zelvan {
namespace {

// Construction of the pool and fork() exclude each other: a child forked
// while another thread was inside the static's initialisation would wait
// on its guard for ever.
std::mutex creationMutex;
// The thread constructing the pool, which holds creationMutex: a fork from
// inside the construction (from the host's sink) must not take it again.
// Not a thread_local: the library may be loaded with dlopen, and its
// dynamic TLS trips LeakSanitizer's scan of threads at exit.
std::atomic<std::thread::id> constructor{};
// What the fork in progress locked; fork() runs one set of handlers at a
// time.
bool forkTookCreation = false;
ThreadPool* forkPool = nullptr;

void PrepareFork() noexcept { ThreadPool::PrepareFork(); }
void ParentAfterFork() noexcept { ThreadPool::ParentAfterFork(); }
void ChildAfterFork() noexcept { ThreadPool::ChildAfterFork(); }

// At load rather than with the pool: a pool created after a fork needs them
// as much, and pthread_atfork cannot be undone. The C library drops the
// handlers when the library is unloaded.
[[maybe_unused]] const int forkHandlers = pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork);

}  // namespace

std::atomic<ThreadPool*> ThreadPool::published{nullptr};

ThreadPool* ThreadPool::Create() {
  std::lock_guard<std::mutex> lock(creationMutex);
  struct Constructing {
    Constructing() { constructor.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    ~Constructing() { constructor.store(std::thread::id(), std::memory_order_relaxed); }
  } mark;
  try {
    // A throwing constructor leaves the static uninitialised, so the next
    // call constructs it again from scratch.
    static ThreadPool instance;
    published.store(&instance, std::memory_order_release);
    return &instance;
  } catch (const std::exception&) {
    std::cout << " create singleton error" << std::endl;
    return nullptr;
  }
}

int ThreadPool::GetThreadNum() {
  if (threadNum != 0) {
    return threadNum;
  }
  cpu_set_t mask;
  CPU_ZERO(&mask);
  static_assert(sizeof(cpu_set_t) == 128, "the pool is sized from a 128-byte mask");
  if (sched_getaffinity(0, sizeof(mask), &mask) == -1) {
    WriteLog(LOG_LEVEL_ERROR, "Failed to get CPU affinity");
    threadNum = 1;
    return threadNum;
  }
  threadNum = CPU_COUNT(&mask);
  return threadNum;
}

// The creating thread's mask sizes the pool, whoever starts its workers.
ThreadPool::ThreadPool() { GetThreadNum(); }

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(creationMutex);
    published.store(nullptr, std::memory_order_relaxed);
  }
  StopAndJoin();
}

void ThreadPool::StartWorkerIfNeeded() {
  if (tasks.size() < idleWorkers || workers.size() >= static_cast<size_t>(GetThreadNum())) {
    return;
  }
  workers.reserve(static_cast<size_t>(GetThreadNum()));
  workers.emplace_back([this] { WorkerLoop(); });
}

void ThreadPool::StopAndJoin() noexcept {
  {
    std::lock_guard<std::mutex> lock(taskMutex);
    stop.store(true, std::memory_order_relaxed);
  }
  taskCondition.notify_all();
  for (std::thread& worker : workers) {
    if (worker.joinable()) {
      worker.join();
    }
  }
}

void ThreadPool::WorkerLoop() {
  // Kept across iterations: the entry run last lives until the next is taken.
  std::function<void()> task;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      return;
    }
    {
      std::unique_lock<std::mutex> lock(taskMutex);
      ++idleWorkers;
      taskCondition.wait(lock, [this] { return stop.load(std::memory_order_relaxed) || !tasks.empty(); });
      --idleWorkers;
      if (stop.load(std::memory_order_relaxed) && tasks.empty()) {
        return;
      }
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }
}

void ThreadPool::PrepareFork() noexcept {
  forkTookCreation = constructor.load(std::memory_order_relaxed) != std::this_thread::get_id();
  if (forkTookCreation) {
    creationMutex.lock();
  }
  // Stable until the fork is done: publishing takes creationMutex.
  forkPool = published.load(std::memory_order_acquire);
  if (forkPool != nullptr) {
    forkPool->taskMutex.lock();
  }
}

void ThreadPool::ParentAfterFork() noexcept {
  if (forkPool != nullptr) {
    forkPool->taskMutex.unlock();
  }
  if (forkTookCreation) {
    creationMutex.unlock();
  }
}

void ThreadPool::ChildAfterFork() noexcept {
  // Only the forking thread exists here, and it holds the locks.
  if (ThreadPool* pool = forkPool) {
    // The parent's workers do not exist here: their handles are dropped
    // without a join or a detach (either would act on a thread record the
    // C library may recycle for this child's own threads). Waiters the
    // condition variable counted are gone too, and a notify would wait for
    // them: it starts afresh. Queued tasks belong to threads left behind
    // and are the library's own; destroying them touches only this
    // process's copy of their memory.
    for (std::thread& worker : pool->workers) {
      new (&worker) std::thread();
    }
    pool->workers.clear();
    pool->idleWorkers = 0;
    new (&pool->taskCondition) std::condition_variable();
    pool->tasks.clear();
    pool->taskMutex.unlock();
  }
  if (forkTookCreation) {
    creationMutex.unlock();
  }
}

}  // namespace zelvan

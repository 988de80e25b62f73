// SPDX-License-Identifier: Apache-2.0
// The pool is a process-wide singleton created once, so every case runs in
// a fresh child process; the parent never creates it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fail.h"
#include "child.h"
#include "common/max_threads.h"
#include "common/thread_pool.h"
#include "log_capture.h"

// Interposes the libc call so a case can make the affinity query fail.
static std::atomic<bool> failAffinity{false};
extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* mask) {
  if (failAffinity) {
    errno = EINVAL;
    return -1;
  }
  const long copied = syscall(SYS_sched_getaffinity, pid, size, mask);
  if (copied < 0) return -1;
  std::memset(reinterpret_cast<char*>(mask) + copied, 0, size - static_cast<size_t>(copied));
  return 0;
}

namespace {

using zelvan::ThreadPool;
using zelvan_test::LogCapture;

using zelvan_test::ThreadCount;
using zelvan_test::WaitForThreadCount;

void RestrictToCpus(int count) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  sched_getaffinity(0, sizeof(mask), &mask);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  sched_setaffinity(0, sizeof(chosen), &chosen);
}

TEST(ThreadPoolDeathTest, WorkerCountFollowsTheCreatorsAffinityMask) {
  for (int cpus = 1; cpus <= 2; ++cpus) {
    EXPECT_IN_CHILD({
      RestrictToCpus(cpus);
      cpu_set_t mask;
      sched_getaffinity(0, sizeof(mask), &mask);
      const int allowed = CPU_COUNT(&mask);
      const int before = ThreadCount();
      ThreadPool* pool = ThreadPool::GetInstance();
      CHILD_CHECK(pool != nullptr);
      CHILD_CHECK(pool->GetThreadNum() == allowed);
      // No worker until a task needs one; then one per task that finds no
      // idle worker, never more than the mask's CPUs.
      CHILD_CHECK(ThreadCount() == before);
      static std::atomic<bool> release{false};
      std::vector<std::future<void>> held;
      for (int i = 0; i < 3 * allowed; ++i) {
        held.push_back(pool->Enqueue([] {
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
      }
      CHILD_CHECK(WaitForThreadCount(before + allowed));
      release = true;
      for (auto& f : held) f.wait();
      CHILD_CHECK(WaitForThreadCount(before + allowed));
      // The count is read once: a later change of the mask does not move it.
      RestrictToCpus(1);
      CHILD_CHECK(ThreadPool::GetInstance()->GetThreadNum() == allowed);
    });
  }
}

TEST(ThreadPoolDeathTest, OneWorkerRunsTasksInEnqueueOrder) {
  EXPECT_IN_CHILD({
    RestrictToCpus(1);
    ThreadPool* pool = ThreadPool::GetInstance();
    CHILD_CHECK(pool->GetThreadNum() == 1);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 200; ++i) {
      futures.push_back(pool->Enqueue([&, i] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(i);
      }));
    }
    for (auto& f : futures) f.wait();
    CHILD_CHECK(order.size() == 200);
    for (int i = 0; i < 200; ++i) CHILD_CHECK(order[i] == i);
  });
}

TEST(ThreadPoolDeathTest, ThrowingTaskStoresItsExceptionAndTheWorkerKeepsServing) {
  EXPECT_IN_CHILD({
    RestrictToCpus(1);
    ThreadPool* pool = ThreadPool::GetInstance();
    auto failing = pool->Enqueue([] { throw std::logic_error("boom"); });
    std::atomic<bool> ran{false};
    auto next = pool->Enqueue([&] { ran = true; });
    // Wait for the next task first: the worker has then let go of the
    // failing one, and the stored exception dies on this thread.
    next.get();
    bool threw = false;
    try {
      failing.get();
    } catch (const std::logic_error& e) {
      threw = std::strcmp(e.what(), "boom") == 0;
    }
    CHILD_CHECK(threw);
    CHILD_CHECK(ran);
  });
}

TEST(ThreadPoolDeathTest, EnqueueDuringShutdownThrows) {
  // A running task keeps enqueueing until the exit-time destructor sets
  // stop; the refusal must carry the documented text.
  EXPECT_IN_CHILD({
    ThreadPool* pool = ThreadPool::GetInstance();
    std::atomic<bool> started{false};
    pool->Enqueue([pool, &started] {
      started = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        try {
          pool->Enqueue([] {});
        } catch (const std::runtime_error& e) {
          std::_Exit(std::strcmp(e.what(), "enqueue on stopped ThreadPool") == 0 ? 0 : 2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::_Exit(3);
    });
    while (!started) std::this_thread::yield();
    std::exit(4);  // runs the pool's destructor; the task exits first
  });
}

TEST(ThreadPoolDeathTest, FailedConstructionLeavesNoThreadAndTheNextCallSucceeds) {
  // Fail each allocation of the construction in turn: the first attempts
  // print the line and yield null with no thread left; a later one succeeds.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        const int before = ThreadCount();
        int failures = 0;
        ThreadPool* pool = nullptr;
        for (long k = 0; k < 64 && pool == nullptr; ++k) {
          zelvan_test::FailAllocationAfter(k);
          pool = ThreadPool::GetInstance();
          const long refused = zelvan_test::RefusedAllocations();
          zelvan_test::StopFailing();
          if (pool == nullptr) {
            CHILD_CHECK(refused > 0);
            CHILD_CHECK(WaitForThreadCount(before));
            ++failures;
          }
        }
        CHILD_CHECK(pool != nullptr);
        CHILD_CHECK(failures >= 1);  // the queue's storage
        CHILD_CHECK(WaitForThreadCount(before));
        auto done = pool->Enqueue([] {});
        done.get();
        CHILD_CHECK(WaitForThreadCount(before + 1));
        std::fflush(stdout);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^( create singleton error\n)+$");
}

TEST(ThreadPoolDeathTest, UnreadableAffinityLogsOnceAndRunsOneWorker) {
  EXPECT_IN_CHILD({
    LogCapture::Get().Install();
    failAffinity = true;
    const int before = ThreadCount();
    ThreadPool* pool = ThreadPool::GetInstance();
    CHILD_CHECK(pool != nullptr);
    CHILD_CHECK(pool->GetThreadNum() == 1);
    CHILD_CHECK(pool->GetThreadNum() == 1);
    CHILD_CHECK(LogCapture::Get().Take() == zelvan_test::One("Failed to get CPU affinity"));
    for (int i = 0; i < 8; ++i) pool->Enqueue([] {}).wait();
    CHILD_CHECK(WaitForThreadCount(before + 1));
  });
}

TEST(ThreadPoolDeathTest, ForkedChildGetsAnEmptyPoolOfTheSameSizeAndTheParentCarriesOn) {
  SKIP_IF_FORK_OF_THREADS_UNSUPPORTED();
  EXPECT_IN_CHILD({
    const int before = zelvan_test::SettledThreadCount();
    ThreadPool* pool = ThreadPool::GetInstance();
    const int threads = pool->GetThreadNum();
    // Every worker busy, and tasks queued behind them, when the fork comes.
    static std::atomic<bool> release{false};
    static std::atomic<int> started{0};
    static std::atomic<int> ran{0};
    std::vector<std::future<void>> futures;
    for (int i = 0; i < threads; ++i) {
      futures.push_back(pool->Enqueue([] {
        ++started;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }));
    }
    for (int i = 0; i < 20; ++i) futures.push_back(pool->Enqueue([] { ++ran; }));
    while (started < threads) std::this_thread::yield();

    const int code = zelvan_test::RunInForkedChild(
        [&] {
          ThreadPool* child = ThreadPool::GetInstance();
          CHILD_CHECK(child == pool && child->GetThreadNum() == threads);
          // Only this thread (and an emulator's own) is left; no worker yet.
          const int base = zelvan_test::SettledThreadCount();
          std::atomic<int> mine{0};
          std::vector<std::future<void>> own;
          for (int i = 0; i < 4 * threads; ++i) own.push_back(child->Enqueue([&] { ++mine; }));
          for (auto& f : own) CHILD_CHECK(f.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
          CHILD_CHECK(mine == 4 * threads);
          CHILD_CHECK(ran == 0);  // the parent's queued tasks are not run here
          CHILD_CHECK(zelvan_test::WaitForThreadCountIn(base + 1, base + threads));
          return 0;
        },
        std::chrono::seconds(120), /*exitNormally=*/true);  // exit joins the child's own workers only
    CHILD_CHECK(code == 0);
    // A child that never queues a task starts no worker and exits as well.
    CHILD_CHECK(zelvan_test::RunInForkedChild([] { return 0; }, std::chrono::seconds(120), true) == 0);

    release = true;
    for (auto& f : futures) f.wait();
    CHILD_CHECK(ran == 20);
    CHILD_CHECK(WaitForThreadCount(before + threads));
  });
}

TEST(ThreadPoolDeathTest, ExitWithQueuedTasksDestroysThemUnrun) {
  EXPECT_IN_CHILD({
    // Registered before the pool exists, so it runs after its destructor.
    static std::atomic<int> ran{0};
    std::atexit([] { std::_Exit(ran.load() == 0 ? 0 : 5); });
    RestrictToCpus(1);
    ThreadPool* pool = ThreadPool::GetInstance();
    static std::atomic<bool> release{false};
    pool->Enqueue([] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 10; ++i) pool->Enqueue([] { ran++; });
    // exit: the destructor sets stop, the worker finishes its task and ends
    // without taking another; the ten queued tasks never run.
    std::thread releaser([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release = true;
    });
    releaser.detach();
    std::exit(0);
  });
}

// The cgroup v2 reader, fed files laid out as the kernel does.
TEST(CgroupQuota, TightestQuotaOnTheCgroupOrAnAncestor) {
  EXPECT_EQ(zelvan::CpusFromCpuMax("max 100000\n"), 0);
  EXPECT_EQ(zelvan::CpusFromCpuMax("150000 100000\n"), 2);
  EXPECT_EQ(zelvan::CpusFromCpuMax("100000 100000"), 1);
  EXPECT_EQ(zelvan::CpusFromCpuMax("5000 100000"), 1);
  EXPECT_EQ(zelvan::CpusFromCpuMax(""), 0);
  EXPECT_EQ(zelvan::CpusFromCpuMax("garbage"), 0);

  char pattern[] = "/tmp/zelvan-cgroup-XXXXXX";
  const std::string root = mkdtemp(pattern);
  auto write = [](const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  ASSERT_EQ(mkdir((root + "/pod").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/pod/app").c_str(), 0700), 0);
  write(root + "/cpu.max", "max 100000\n");
  write(root + "/pod/cpu.max", "300000 100000\n");
  write(root + "/pod/app/cpu.max", "max 100000\n");
  write(root + "/self", "0::/pod/app\n");
  EXPECT_EQ(zelvan::CgroupCpuQuota(root, root + "/self"), 3);  // the parent's quota binds
  write(root + "/pod/app/cpu.max", "120000 100000\n");
  EXPECT_EQ(zelvan::CgroupCpuQuota(root, root + "/self"), 2);  // its own, tighter
  write(root + "/self", "0::/\n");
  EXPECT_EQ(zelvan::CgroupCpuQuota(root, root + "/self"), 0);  // none at the root
  write(root + "/self", "1:cpu:/pod\n");
  EXPECT_EQ(zelvan::CgroupCpuQuota(root, root + "/self"), 0);  // cgroup v1 only: no quota read
  EXPECT_EQ(zelvan::CgroupCpuQuota(root, root + "/missing"), 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace

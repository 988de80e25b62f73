// SPDX-License-Identifier: Apache-2.0
// Helpers for cases that run in a child process (death-test style): a
// failed check ends the child with a message instead of returning.
#ifndef ZELVAN_TESTS_CHILD_H_
#define ZELVAN_TESTS_CHILD_H_

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#define CHILD_CHECK(cond)                          \
  do {                                             \
    if (!(cond)) {                                 \
      std::fprintf(stderr, "failed: %s\n", #cond); \
      std::_Exit(1);                               \
    }                                              \
  } while (0)

// Runs body in a fresh child process that must exit with status 0.
#define EXPECT_IN_CHILD(body) \
  EXPECT_EXIT(                \
      {                       \
        body;                 \
        std::_Exit(0);        \
      },                      \
      ::testing::ExitedWithCode(0), "")

namespace zelvan_test {

inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer starts a background thread of its own with the first one.
constexpr int kRuntimeThreads = 1;
#else
constexpr int kRuntimeThreads = 0;
#endif

// Threads start and end asynchronously with respect to /proc: waits up to
// a second for the count to be within [atLeast, atMost] plus the runtime's
// own helpers.
inline bool WaitForThreadCountIn(int atLeast, int atMost) {
  for (int i = 0; i < 500; ++i) {
    const int now = ThreadCount();
    if (now >= atLeast && now <= atMost + kRuntimeThreads) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}
// The thread count once it has held still for 50 ms: threads of an earlier
// unload may still be leaving, above all under an emulator.
inline int SettledThreadCount() {
  int threads = ThreadCount();
  for (int settled = 0; settled < 25;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int now = ThreadCount();
    settled = now == threads ? settled + 1 : 0;
    threads = now;
  }
  return threads;
}
// ThreadSanitizer cannot follow a process forked while it had other
// threads: it refuses to start a thread in the child, and with
// die_after_fork=0 it aborts on the first one. Cases that need threads in
// such a child run in the plain, ASan and valgrind runs.
#if defined(__SANITIZE_THREAD__)
#define SKIP_IF_FORK_OF_THREADS_UNSUPPORTED() \
  GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a multi-threaded fork"
#else
#define SKIP_IF_FORK_OF_THREADS_UNSUPPORTED() static_cast<void>(0)
#endif

// Set in a child of RunInForkedChild. Such a child holds memory that only
// the stacks of the parent's other threads refer to, and it lacks those
// threads: LeakSanitizer would report it all.
inline bool leakCheckOff = false;

// Outcome of RunInForkedChild besides an exit code.
constexpr int kChildHung = -1;
constexpr int kChildKilled = -2;

// Forks; the child runs body and exits with the int it returns, through
// std::exit when exitNormally (so the library's exit-time teardown runs in
// the child too), else _Exit. The parent waits at most limit: a child still
// running then is killed and reported as kChildHung, so a hang fails the
// test instead of stalling the suite.
template <class Body>
int RunInForkedChild(Body body, std::chrono::seconds limit, bool exitNormally = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    leakCheckOff = true;
    const int code = body();
    if (exitNormally) std::exit(code);
    std::_Exit(code);
  }
  if (pid < 0) return kChildKilled;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kChildHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildKilled;
}

inline bool WaitForThreadCount(int expected) { return WaitForThreadCountIn(expected, expected); }
inline bool WaitForThreadCountAtMost(int expected) { return WaitForThreadCountIn(0, expected); }

}  // namespace zelvan_test

// LeakSanitizer's hook, asked at exit (weak: every test file may see it).
extern "C" __attribute__((weak, used, visibility("default"))) int
__lsan_is_turned_off() {  // NOLINT(bugprone-reserved-identifier)
  return zelvan_test::leakCheckOff ? 1 : 0;
}

#endif  // ZELVAN_TESTS_CHILD_H_

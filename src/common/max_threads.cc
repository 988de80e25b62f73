// SPDX-License-Identifier: Apache-2.0
#include "common/max_threads.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <sstream>

#include "common/log.h"
#include "common/thread_pool.h"
#include "zelvan/zelvan.h"

namespace zelvan {
namespace {

// 0: no cap set, the default is in force.
std::atomic<int> hostCap{0};
// 0 until the default has been read.
std::atomic<int> defaultCap{0};

// A file that cannot be opened yields an empty string, which the parsers below read as no quota.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

int CpusFromCpuMax(const std::string& text) {
  std::istringstream fields(text);
  long long quota = 0;
  long long period = 0;
  // A first field of "max" fails the numeric read, as does empty text.
  if (!(fields >> quota >> period) || quota <= 0 || period <= 0) {
    return 0;  // "max", or nothing that reads as a quota
  }
  // Rounds up: a quota of 150000 over a period of 100000 gives 2 CPUs.
  const long long cpus = (quota + period - 1) / period;
  return static_cast<int>(std::min<long long>(cpus, INT_MAX));
}

int CgroupCpuQuota(const std::string& root, const std::string& procCgroup) {
  // The unified hierarchy's line is "0::/path".
  std::istringstream lines(ReadFile(procCgroup));
  std::string path;
  for (std::string line; std::getline(lines, line);) {
    // If several lines match, the last one wins.
    if (line.rfind("0::", 0) == 0) {
      path = line.substr(3);
    }
  }
  if (path.empty() || path[0] != '/') {
    return 0;
  }
  int tightest = 0;
  for (;;) {
    // At the root the path is "/", so no second slash is added, giving root + "/cpu.max".
    const int cpus = CpusFromCpuMax(ReadFile(root + path + (path == "/" ? "" : "/") + "cpu.max"));
    if (cpus > 0 && (tightest == 0 || cpus < tightest)) {
      tightest = cpus;
    }
    if (path == "/") {
      return tightest;
    }
    const size_t slash = path.find_last_of('/');
    // Climbs one level: "/a/b" becomes "/a", then "/", whose quota is read last.
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

// Two threads may both compute the default on a first call; they store the same value, so either
// result stands.
int DefaultMaxThreads() {
  const int known = defaultCap.load(std::memory_order_acquire);
  if (known != 0) {
    return known;
  }
  ThreadPool* pool = ThreadPool::GetInstance();
  if (pool == nullptr) {
    return 1;  // not kept: the next call retries with a pool
  }
  const int quota = CgroupCpuQuota("/sys/fs/cgroup", "/proc/self/cgroup");
  const int cpus = pool->GetThreadNum();
  // A quota can only lower the pool size: a quota of 2 on 8 CPUs gives 2, and a quota of 16 gives
  // 8.
  const int value = quota > 0 ? std::min(cpus, quota) : cpus;
  defaultCap.store(value, std::memory_order_release);
  return value;
}

int SetMaxThreads(int maxThreads) {
  if (maxThreads < 0) {
    return LogError(STATUS_INVALID_PARAM, "maxThreads must not be negative.");
  }
  // Zero is accepted and clears the cap, so GetMaxThreads falls back to the default.
  hostCap.store(maxThreads, std::memory_order_relaxed);
  return STATUS_SUCCESS;
}

int GetMaxThreads() {
  const int cap = hostCap.load(std::memory_order_relaxed);
  // A cap of 0 means no cap has been set, so the cgroup-aware default applies.
  return cap > 0 ? cap : DefaultMaxThreads();
}

}  // namespace zelvan

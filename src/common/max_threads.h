// SPDX-License-Identifier: Apache-2.0
// The host's cap on the threads one call uses, the calling thread included
// (SetMaxThreads / GetMaxThreads in the public header).
#ifndef ZELVAN_COMMON_MAX_THREADS_H_
#define ZELVAN_COMMON_MAX_THREADS_H_

#include <string>

namespace zelvan {

// CPUs a cgroup v2 cpu.max text allows ("150000 100000" gives 2, rounded
// up), or 0 for "max" or text that is not a quota.
int CpusFromCpuMax(const std::string& text);

// The tightest quota on the cgroup that procCgroup (a /proc/PID/cgroup
// file) names and on its ancestors, read below root; 0 where none is set
// or nothing can be read.
int CgroupCpuQuota(const std::string& root, const std::string& procCgroup);

// The cap without a SetMaxThreads: the pool's size, lowered to this
// process's cgroup quota. Read once.
int DefaultMaxThreads();

}  // namespace zelvan

#endif  // ZELVAN_COMMON_MAX_THREADS_H_

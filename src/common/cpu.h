// SPDX-License-Identifier: Apache-2.0
// The choices that depend on the CPU, made once per process from what the
// CPU reports (its features and cache sizes), in one place: kernels read
// these, and never ask which CPU they run on.
#ifndef ZELVAN_COMMON_CPU_H_
#define ZELVAN_COMMON_CPU_H_

#include <cstddef>

namespace zelvan {

struct CpuTuning {
  // The avx512 kernels run: AVX-512 F, DQ, BW and VL, with the operating
  // system saving their state.
  bool avx512Kernels;
  // A streaming kernel hints its input streams ahead only in calls that
  // touch more than this, a quarter of the second-level cache: below, the
  // data comes from that level at most, the core's own prefetch from it
  // keeps up, and the hints only cost.
  size_t streamHintBytes;
  // Find writes long rows past the caches only in calls whose output
  // exceeds this: below, a cached copy stays in the last-level cache (3/8
  // of it, which leaves room for the table and the keys) and the next
  // read of the rows finds them there.
  size_t findStreamedOutputBytes;
  // What handing work to a pool worker costs the call, from the queueing to
  // the worker running (a futex wake-up and a context switch, more where
  // the worker was descheduled): a helper pays only for a share of work
  // above this, in nanoseconds.
  double helperShareNs;
  // Find's cost per key on one thread, to weigh a batch against
  // helperShareNs: a key on a cached table, a key on a table beyond the
  // prefetch threshold (mostly overlapped misses), and each float copied.
  double findCachedKeyNs;
  double findUncachedKeyNs;
  double findFloatNs;
  // Column-major float products below this many multiply-adds (m * n * k)
  // take one BLAS call on the calling thread: below it a tile's work does
  // not pay a helper's hand-over, and a BLAS's own kernels lose speed on
  // the narrow tiles.
  double matmulTileMinWork;
};

const CpuTuning& Tuning();

// The same choices from given features and cache sizes (0 where the CPU
// does not tell), for the tests.
CpuTuning TuningFor(bool avx512, long secondLevelBytes, long lastLevelBytes);

}  // namespace zelvan

#endif  // ZELVAN_COMMON_CPU_H_

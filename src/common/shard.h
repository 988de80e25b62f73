// SPDX-License-Identifier: Apache-2.0
// Static range splitter over the worker pool.
#ifndef ZELVAN_COMMON_SHARD_H_
#define ZELVAN_COMMON_SHARD_H_

#include <functional>

namespace zelvan {

// The contiguous blocks of [0, total) that Shard cuts for numThreads:
// min(numThreads, total) blocks of ceil(total / blocks), the last ones
// shorter or empty (start past end). No blocks when either is at or below 0.
struct Blocks {
  Blocks(int numThreads, long total);
  long Start(long index) const;
  long End(long index) const;

  long count = 0;
  long size = 0;
  long total = 0;
};

// Runs fn(index, start, end) once for every block of Blocks(numThreads,
// total): on the calling thread and on up to threads - 1 pool workers,
// which take blocks as they arrive (see ShareOut), and returns once every
// block has run. With threads at or below 1 the caller runs them all, in
// order, and the pool is not touched (ShareOut's own rule). The first exception of a block is
// rethrown once every block has run. Never call it from a pool worker.
void Shard(int numThreads, long total, int threads, const std::function<void(long, long, long)>& fn);

// Runs item(i) for every i in [0, count) on the calling thread and up to
// numThreads - 1 pool workers, which take the indices one at a time, and
// returns once every item has run. A worker that comes late finds no index
// left and touches nothing of the caller's, so the caller never waits for
// a worker busy elsewhere; if no worker can be had, the caller runs every
// item. The first exception of an item is rethrown once all have run.
// Never call it from a pool worker.
void ShareOut(int numThreads, long count, const std::function<void(long)>& item);

}  // namespace zelvan

#endif  // ZELVAN_COMMON_SHARD_H_

// SPDX-License-Identifier: Apache-2.0
// Static range splitter over the worker pool.
#ifndef ZELVAN_COMMON_SHARD_H_
#define ZELVAN_COMMON_SHARD_H_

#include <functional>

namespace zelvan {

// Cuts [0, total) into numThreads contiguous blocks of ceil(total/numThreads)
// (clamped to total blocks; late blocks may be empty with start > end), runs
// fn(start, end) for each on the pool and returns once all have finished.
// Exceptions from fn are swallowed; queueing failures propagate, but only
// after every block already queued has finished. Does nothing when
// numThreads or total is at or below 0. Never call it from a pool worker.
void Shard(int numThreads, long total, const std::function<void(long, long)>& fn);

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

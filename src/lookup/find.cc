// SPDX-License-Identifier: Apache-2.0
// Find: batched lookup in a host-owned open-addressing dense hash table, cut
// into one contiguous range per pool worker that the calling thread runs,
// helped by as many workers as the batch pays for; or run as one range on
// the calling thread.
#include <algorithm>
#include <functional>
#include <vector>

#include "common/cpu.h"
#include "common/log.h"
#include "common/max_threads.h"
#include "common/shard.h"
#include "common/thread_pool.h"
#include "lookup/lookup.h"
#include "zelvan/zelvan.h"

namespace zelvan {
namespace {

int ValidateFind(const TableInfo& table, const long* keys, float* out, const float* defaultValue, long length) {
  if (out == nullptr || defaultValue == nullptr || keys == nullptr || table.bucketKeys == nullptr ||
      table.bucketValues == nullptr) {
    return LogError(STATUS_NULL_POINTER, "Parameter verification failed for the Find Op.");
  }
  if (table.emptyKey == table.deletedKey) {
    return LogError(STATUS_INVALID_PARAM, "Empty and deleted key cannot be equal.");
  }
  if (table.numBuckets <= 0) {
    return LogError(STATUS_ERROR, "numBuckets is invalid.");
  }
  if ((table.numBuckets & (table.numBuckets - 1)) != 0) {
    return LogError(STATUS_INVALID_PARAM, "numBuckets must be power of 2.");
  }
  if (table.valueSize < 0) {
    return LogError(STATUS_ERROR, "valueSize is invalid.");
  }
  if (length < 0) {
    return LogError(STATUS_ERROR, "Length value is invalid.");
  }
  if (length == 0) {
    return LogError(STATUS_ERROR, "Length is 0, but keys is not none, please check your input.");
  }
  return STATUS_SUCCESS;
}

// Threads worth waking for a call: each helper must take over more work
// than its hand-over costs, or the caller would finish sooner alone.
int ThreadsWorthIt(const Lookup& call, long length) {
  if (length < 64 && call.table.valueSize < 256) {
    return 1;  // a few microseconds at most: decided without the table
  }
  const CpuTuning& tuning = Tuning();
  const double keyNs = (call.prefetchBuckets ? tuning.findUncachedKeyNs : tuning.findCachedKeyNs) +
                       static_cast<double>(call.table.valueSize) * tuning.findFloatNs;
  const double shares = keyNs * static_cast<double>(length) / tuning.helperShareNs;
  if (shares < 2) {
    return 1;  // short batches: no cap to read
  }
  return static_cast<int>(std::min(static_cast<long>(GetMaxThreads()), static_cast<long>(shares)));
}

// The batch ran as one range and stopped at a failing key. Cut into ranges,
// that key's range stops there too (every range before it ran through),
// and each later range runs from its own start to its own first failure.
int FinishRanges(const Lookup& whole, int numThreads, long length) {
  const Blocks ranges(numThreads, length);
  const int status = whole.outcome.Report();
  for (long i = whole.outcome.failedAt / ranges.size + 1; i < ranges.count; ++i) {
    Lookup range = whole;
    range.outcome = {};
    range.Range(ranges.Start(i), ranges.End(i));
    range.outcome.Report();
  }
  return status;
}

}  // namespace

int Find(const TableInfo& tableInfo, const long* keys, float* out, const float* defaultValue, long length) {
  const int invalid = ValidateFind(tableInfo, keys, out, defaultValue, length);
  if (invalid != STATUS_SUCCESS) {
    return invalid;
  }
  ThreadPool* pool = ThreadPool::GetInstance();
  if (pool == nullptr) {
    return LogError(STATUS_ERROR, "Failed to create the thread pool.");
  }
  // The ranges are the pool's size whoever runs them, so that rows,
  // statuses and messages never depend on the threads that helped.
  Lookup whole(tableInfo, keys, out, defaultValue, length);
  const int threads = ThreadsWorthIt(whole, length);
  if (threads <= 1) {
    // As one range, with the fewest instructions between two calls' keys:
    // where no key fails, that writes what the ranges would.
    whole.Range(0, length);
    return whole.outcome.failure == nullptr ? whole.outcome.status : FinishRanges(whole, pool->GetThreadNum(), length);
  }
  const Blocks ranges(pool->GetThreadNum(), length);
  // Each range runs on its own copy of the call's lookup and leaves its
  // outcome here, for the caller to report.
  std::vector<Lookup::Outcome> done(static_cast<size_t>(ranges.count));
  Shard(static_cast<int>(ranges.count), length, threads, [&done, &whole](long index, long begin, long end) {
    Lookup range = whole;
    range.Range(begin, end);
    done[static_cast<size_t>(index)] = range.outcome;
  });
  // Messages go out on the caller's thread, in range order.
  int status = STATUS_SUCCESS;
  for (const Lookup::Outcome& range : done) {
    const int code = range.Report();
    status = status == STATUS_SUCCESS ? code : status;
  }
  return status;
}

int FindOnCallingThread(const TableInfo& tableInfo, const long* keys, float* out, const float* defaultValue,
                        long length) {
  const int invalid = ValidateFind(tableInfo, keys, out, defaultValue, length);
  if (invalid != STATUS_SUCCESS) {
    return invalid;
  }
  // The whole batch is one range; the sink's exceptions reach the caller, as
  // they do from the checks above.
  Lookup lookup(tableInfo, keys, out, defaultValue, length);
  lookup.Range(0, length);
  return lookup.outcome.Report();
}

}  // namespace zelvan

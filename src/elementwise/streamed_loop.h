// SPDX-License-Identifier: Apache-2.0
// The x86-64 loop shape of the streaming operators (compares, Select):
// blocks of 64 elements. Where two or more input arrays stream at once and
// the call touches more than Tuning().streamHintBytes, each block also
// hints the cache lines the inputs will need 1 KB further on: the hardware
// prefetcher alone leaves such streams short of the memory's bandwidth on
// some cores, and a single stream it keeps up with on its own.
#ifndef ZELVAN_ELEMENTWISE_STREAMED_LOOP_H_
#define ZELVAN_ELEMENTWISE_STREAMED_LOOP_H_

#include <cstddef>
#include <cstdint>

#include "common/arch.h"
#include "common/cpu.h"
#include "common/prefetch.h"
#include "elementwise/blocked_loop.h"

namespace zelvan {

// A block indexes its elements from 0 to kStreamBlock, not from i to
// i + kStreamBlock: blocks start at a runtime offset, and the compiler
// would otherwise guard each one against the end index wrapping.
constexpr size_t kStreamBlock = 64;
constexpr size_t kStreamAheadBytes = 1024;
constexpr size_t kCacheLineBytes = 64;

// The distance in elements for inputs whose widest element is T.
template <class T>
constexpr size_t StreamAhead() {
  return kStreamAheadBytes / sizeof(T);
}

// Hints every line of the block of kStreamBlock elements starting at p.
template <class T>
ZELVAN_KERNEL_INLINE void PrefetchStreamBlock(const T* p) {
  const auto* bytes = reinterpret_cast<const char*>(p);
  for (size_t k = 0; k < kStreamBlock * sizeof(T); k += kCacheLineBytes) {
    PrefetchReadL1(bytes + k);
  }
}

// The elements of the stream at p before its first cache-line boundary,
// at most n. Blocks that start there load that stream in whole lines: a
// vector load split across two lines costs a little on every core.
template <class T>
ZELVAN_KERNEL_INLINE size_t LineHead(const T* p, size_t n) {
  const size_t head = (0 - reinterpret_cast<uintptr_t>(p)) % kCacheLineBytes / sizeof(T);
  return head < n ? head : n;
}

// Blocks of kStreamBlock without hints, after head single elements (see
// BlockedLoop).
template <class Block, class Tail>
ZELVAN_KERNEL_INLINE void BlockLoop(size_t n, size_t head, Block block, Tail tail) {
  BlockedLoop<kStreamBlock, 0>(
      n, head, [](size_t /*i*/) ZELVAN_LAMBDA_INLINE {}, block, tail);
}

// Whether a call over n elements of bytesPerElement each hints its streams:
// only where it touches more than Tuning().streamHintBytes.
ZELVAN_KERNEL_INLINE bool HintsPay(size_t n, size_t bytesPerElement) {
  return n * bytesPerElement > Tuning().streamHintBytes;
}

// Blocks of kStreamBlock hinting kAhead elements ahead where hints (from
// HintsPay), else without; after head single elements.
template <size_t kAhead, class Prefetch, class Block, class Tail>
ZELVAN_KERNEL_INLINE void StreamedLoop(bool hints, size_t n, size_t head, Prefetch prefetch, Block block, Tail tail) {
  if (!hints) {
    BlockLoop(n, head, block, tail);
    return;
  }
  BlockedLoop<kStreamBlock, kAhead>(n, head, prefetch, block, tail);
}

// The loops above for kernels that can compute part of a block under a
// mask: partial(i, count) computes count (< kStreamBlock) elements from i,
// for the head and for what the whole blocks leave at the end, so no
// element runs one at a time.
template <class Blocks, class Partial>
ZELVAN_KERNEL_INLINE void WithPartialEnds(size_t n, size_t head, Blocks blocks, Partial partial) {
  if (n < kStreamBlock) {
    if (n > 0) {
      partial(0, n);
    }
    return;
  }
  if (head > 0) {
    partial(0, head);
  }
  const size_t end = head + (n - head) / kStreamBlock * kStreamBlock;
  blocks(end);
  if (end < n) {
    partial(end, n - end);
  }
}

template <class Block, class Partial>
ZELVAN_KERNEL_INLINE void PartialBlockLoop(size_t n, size_t head, Block block, Partial partial) {
  WithPartialEnds(
      n, head,
      [&](size_t end) ZELVAN_LAMBDA_INLINE { BlockLoop(end, head, block, [](size_t /*i*/) ZELVAN_LAMBDA_INLINE {}); },
      partial);
}

template <size_t kAhead, class Prefetch, class Block, class Partial>
ZELVAN_KERNEL_INLINE void PartialStreamedLoop(bool hints, size_t n, size_t head, Prefetch prefetch, Block block,
                                              Partial partial) {
  WithPartialEnds(
      n, head,
      [&](size_t end) ZELVAN_LAMBDA_INLINE {
        StreamedLoop<kAhead>(hints, end, head, prefetch, block, [](size_t /*i*/) ZELVAN_LAMBDA_INLINE {});
      },
      partial);
}

}  // namespace zelvan

#endif  // ZELVAN_ELEMENTWISE_STREAMED_LOOP_H_

// SPDX-License-Identifier: Apache-2.0
#include <cstdint>

#include "elementwise/select_kernels.h"
#include "elementwise/streamed_loop.h"

namespace zelvan {
namespace portable {
namespace {

ZELVAN_KERNEL_INLINE long SelectOne(unsigned char cond, long x, long y) {
  // All ones for any non-zero byte: a bitwise select.
  const uint64_t mask = -static_cast<uint64_t>(cond != 0);
  return static_cast<long>((static_cast<uint64_t>(x) & mask) | (static_cast<uint64_t>(y) & ~mask));
}

}  // namespace

// The blocks start at element 0 whatever the alignment: lining up one of
// the four streams gains little and costs the others.
ZELVAN_PORTABLE_CLONES void Select(const unsigned char* cond, const long* x, const long* y, long* out, size_t n) {
  StreamedLoop<StreamAhead<long>()>(
      HintsPay(n, 1 + 3 * sizeof(long)), n, 0,
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        PrefetchStreamBlock(cond + i);
        PrefetchStreamBlock(x + i);
        PrefetchStreamBlock(y + i);
      },
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        for (size_t j = 0; j < kStreamBlock; ++j) {
          out[i + j] = SelectOne(cond[i + j], x[i + j], y[i + j]);
        }
      },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { out[i] = SelectOne(cond[i], x[i], y[i]); });
}

}  // namespace portable
}  // namespace zelvan

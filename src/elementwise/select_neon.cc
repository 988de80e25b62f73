// SPDX-License-Identifier: Apache-2.0
// AArch64 Advanced SIMD Select: a bitwise select (bsl) on 2-lane vectors
// under masks spread from the condition bytes.
#include <arm_neon.h>

#include <cstdint>

#include "common/prefetch.h"
#include "elementwise/blocked_loop.h"
#include "elementwise/select_kernels.h"

namespace zelvan {
namespace neon {

void Select(const unsigned char* cond, const long* x, const long* y, long* out, size_t n) {
  // A table lookup copies condition byte 2k into the low half of a vector
  // and byte 2k + 1 into the high half: the 64-bit masks of 16 elements in
  // 8 lookups, where widening took 14 steps.
  uint8x16_t spread[8];
  for (int k = 0; k < 8; ++k) {
    spread[k] = vcombine_u8(vdup_n_u8(static_cast<uint8_t>(2 * k)), vdup_n_u8(static_cast<uint8_t>(2 * k + 1)));
  }
  // Blocks of 16 that prefetch all four streams 64 elements ahead; then the
  // remainder in arithmetic form, which needs no mask.
  BlockedPrefetchLoop(
      n,
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        PrefetchReadL2(cond + i);
        PrefetchReadL2(x + i);
        PrefetchReadL2(y + i);
        PrefetchWriteL2(out + i);
      },
      [&](size_t i) ZELVAN_LAMBDA_INLINE {
        // Any non-zero byte selects x. The results are stored next to each
        // other, which lets the compiler pair them (stp): one store slot
        // for two results.
        const uint8x16_t c = vld1q_u8(cond + i);
        const uint8x16_t truth = vtstq_u8(c, c);
        const auto* xs = reinterpret_cast<const int64_t*>(x + i);
        const auto* ys = reinterpret_cast<const int64_t*>(y + i);
        auto* outs = reinterpret_cast<int64_t*>(out + i);
        for (size_t quarter = 0; quarter < 4; ++quarter) {
          int64x2_t r[2];
          for (size_t k = 0; k < 2; ++k) {
            const size_t at = 4 * quarter + 2 * k;
            const uint64x2_t mask = vreinterpretq_u64_u8(vqtbl1q_u8(truth, spread[2 * quarter + k]));
            r[k] = vbslq_s64(mask, vld1q_s64(xs + at), vld1q_s64(ys + at));
          }
          vst1q_s64(outs + 4 * quarter, r[0]);
          vst1q_s64(outs + 4 * quarter + 2, r[1]);
        }
      },
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        const long c = cond[i] != 0;
        out[i] = (x[i] * c) | (y[i] * (c ^ 1));
      });
}

}  // namespace neon
}  // namespace zelvan

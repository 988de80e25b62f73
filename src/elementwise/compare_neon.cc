// SPDX-License-Identifier: Apache-2.0
// AArch64 Advanced SIMD comparison kernels. A block compares 16 elements
// and stores their 16 bytes at once: the compare masks are narrowed
// pairwise (uzp1 keeps the low half of each lane, and a mask is all ones or
// all zeros) down to bytes, and an and turns 0xff into 1. The loops take
// two blocks an iteration where nothing else is in flight, then the 4-lane
// (32-bit) or 2-lane (64-bit) steps, then single elements.
#include <arm_neon.h>

#include <cstdint>

#include "common/prefetch.h"
#include "elementwise/blocked_loop.h"
#include "elementwise/compare_kernels.h"

namespace zelvan {
namespace neon {
namespace {

// 4 x int32 and 2 x int64 operands. An array loads the vectors of a block
// at fixed offsets from the block's start, so that a block costs one
// address computation an array; a scalar is broadcast once per call.
struct Array32 {
  const int* data;
  const int* At(size_t i) const { return data + i; }
  static int32x4_t Load(const int* p, size_t k) { return vld1q_s32(p + k); }
  int operator[](size_t i) const { return data[i]; }
};
struct Scalar32 {
  explicit Scalar32(int v) : value(v), lanes(vdupq_n_s32(v)) {}
  int value;
  int32x4_t lanes;
  int32x4_t At(size_t /*i*/) const { return lanes; }
  static int32x4_t Load(int32x4_t v, size_t /*k*/) { return v; }
  int operator[](size_t /*i*/) const { return value; }
};
struct Array64 {
  const long* data;
  const int64_t* At(size_t i) const { return reinterpret_cast<const int64_t*>(data + i); }
  static int64x2_t Load(const int64_t* p, size_t k) { return vld1q_s64(p + k); }
  long operator[](size_t i) const { return data[i]; }
};
struct Scalar64 {
  explicit Scalar64(long v) : value(v), lanes(vdupq_n_s64(v)) {}
  long value;
  int64x2_t lanes;
  int64x2_t At(size_t /*i*/) const { return lanes; }
  static int64x2_t Load(int64x2_t v, size_t /*k*/) { return v; }
  long operator[](size_t /*i*/) const { return value; }
};

ZELVAN_KERNEL_INLINE uint16x8_t Narrow(uint32x4_t low, uint32x4_t high) {
  return vuzp1q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high));
}
ZELVAN_KERNEL_INLINE uint32x4_t Narrow(uint64x2_t low, uint64x2_t high) {
  return vuzp1q_u32(vreinterpretq_u32_u64(low), vreinterpretq_u32_u64(high));
}
// An and, not a shift, turns 0xff into 1: wide cores issue logical
// operations on more of their vector pipes than shifts
// (docs/performance.md).
ZELVAN_KERNEL_INLINE void StoreTruth(uint8_t* p, uint16x8_t low, uint16x8_t high) {
  vst1q_u8(p, vandq_u8(vuzp1q_u8(vreinterpretq_u8_u16(low), vreinterpretq_u8_u16(high)), vdupq_n_u8(1)));
}

// out[i, i + 16).
template <class A, class B>
ZELVAN_KERNEL_INLINE void Block32(const A& a, const B& b, uint8_t* out, size_t i) {
  const auto pa = a.At(i);
  const auto pb = b.At(i);
  uint32x4_t m[4];
  for (size_t k = 0; k < 4; ++k) {
    m[k] = vcgtq_s32(A::Load(pa, 4 * k), B::Load(pb, 4 * k));
  }
  StoreTruth(out + i, Narrow(m[0], m[1]), Narrow(m[2], m[3]));
}

template <class A, class B>
ZELVAN_KERNEL_INLINE void Block64(const A& a, const B& b, uint8_t* out, size_t i) {
  const auto pa = a.At(i);
  const auto pb = b.At(i);
  uint64x2_t m[8];
  for (size_t k = 0; k < 8; ++k) {
    m[k] = vcgtq_s64(A::Load(pa, 2 * k), B::Load(pb, 2 * k));
  }
  StoreTruth(out + i, Narrow(Narrow(m[0], m[1]), Narrow(m[2], m[3])), Narrow(Narrow(m[4], m[5]), Narrow(m[6], m[7])));
}

// Blocks of 16 by block(i), two an iteration: one alone leaves the loop's
// own count and branch too large a share.
template <class Block>
ZELVAN_KERNEL_INLINE size_t Blocks(size_t n, Block block) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    block(i);
    block(i + 16);
  }
  if (i + 16 <= n) {
    block(i);
    i += 16;
  }
  return i;
}

template <class A, class B>
void Greater32(const A& a, const B& b, bool* out, size_t n) {
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  size_t i = Blocks(n, [&](size_t at) ZELVAN_LAMBDA_INLINE { Block32(a, b, bytes, at); });
  const uint8x8_t one = vdup_n_u8(1);
  for (; i + 4 <= n; i += 4) {
    const uint32x4_t mask = vcgtq_s32(A::Load(a.At(i), 0), B::Load(b.At(i), 0));
    const uint16x4_t half = vmovn_u32(mask);
    const uint8x8_t truth = vand_u8(vmovn_u16(vcombine_u16(half, half)), one);
    vst1_lane_u32(reinterpret_cast<uint32_t*>(bytes + i), vreinterpret_u32_u8(truth), 0);
  }
  for (; i < n; ++i) {
    bytes[i] = a[i] > b[i] ? 1 : 0;
  }
}

template <class A, class B>
void Greater64(const A& a, const B& b, bool* out, size_t n) {
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  size_t i = Blocks(n, [&](size_t at) ZELVAN_LAMBDA_INLINE { Block64(a, b, bytes, at); });
  for (; i + 2 <= n; i += 2) {
    const uint64x2_t mask = vcgtq_s64(A::Load(a.At(i), 0), B::Load(b.At(i), 0));
    const uint32x2_t truth = vand_u32(vmovn_u64(mask), vdup_n_u32(1));
    bytes[i] = static_cast<uint8_t>(vget_lane_u32(truth, 0));
    bytes[i + 1] = static_cast<uint8_t>(vget_lane_u32(truth, 1));
  }
  if (i < n) {
    bytes[i] = a[i] > b[i] ? 1 : 0;
  }
}

// Two 64-bit input streams: blocks of 16 hint both inputs and the output
// 64 elements ahead, keeping them in L2 at memory speed.
void GreaterBlocked(const long* a, const long* b, bool* out, size_t n) {
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  BlockedPrefetchLoop(
      n,
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        PrefetchReadL2(a + i);
        PrefetchReadL2(b + i);
        PrefetchWriteL2(out + i);
      },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { Block64(Array64{a}, Array64{b}, bytes, i); },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { bytes[i] = a[i] > b[i] ? 1 : 0; });
}

}  // namespace

void Greater(const int* a, const int* b, bool* out, size_t n) { Greater32(Array32{a}, Array32{b}, out, n); }
void Greater(const int* a, int b, bool* out, size_t n) { Greater32(Array32{a}, Scalar32(b), out, n); }
void Greater(int a, const int* b, bool* out, size_t n) { Greater32(Scalar32(a), Array32{b}, out, n); }
void Greater(const long* a, const long* b, bool* out, size_t n) { GreaterBlocked(a, b, out, n); }
void Greater(const long* a, long b, bool* out, size_t n) { Greater64(Array64{a}, Scalar64(b), out, n); }
void Greater(long a, const long* b, bool* out, size_t n) { Greater64(Scalar64(a), Array64{b}, out, n); }

}  // namespace neon
}  // namespace zelvan

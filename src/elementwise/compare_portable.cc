// SPDX-License-Identifier: Apache-2.0
#include <cstdint>

#include "elementwise/compare_kernels.h"
#include "elementwise/operand.h"
#include "elementwise/streamed_loop.h"

namespace zelvan {
namespace portable {
namespace {

// Writes the kStreamBlock results from i. a and b are indexed per element whether they are arrays
// or broadcast scalars, and each stored bool is the comparison itself, 0 or 1.
template <class A, class B>
ZELVAN_KERNEL_INLINE void GreaterBlock(A a, B b, bool* out, size_t i) {
  for (size_t j = 0; j < kStreamBlock; ++j) {
    out[i + j] = a[i + j] > b[i + j];
  }
}

// The one array of a broadcast form.
template <class T>
ZELVAN_KERNEL_INLINE const T* Stream(ArrayOperand<T> a, ScalarOperand<T> /*b*/) {
  return a.data;
}
template <class T>
ZELVAN_KERNEL_INLINE const T* Stream(ScalarOperand<T> /*a*/, ArrayOperand<T> b) {
  return b.data;
}

template <class A, class B>
ZELVAN_KERNEL_INLINE void GreaterLoop(A a, B b, bool* out, size_t n) {
  // The blocks and the per-element lambda share one split of n. LineHead takes it from the only
  // array, so a broadcast scalar never affects where blocks start.
  BlockLoop(
      n, LineHead(Stream(a, b), n), [=](size_t i) ZELVAN_LAMBDA_INLINE { GreaterBlock(a, b, out, i); },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { out[i] = a[i] > b[i]; });
}

// Two input streams: the blocks hint both ahead and line up the first.
template <class T>
ZELVAN_KERNEL_INLINE void GreaterLoop(const T* a, const T* b, bool* out, size_t n) {
  // HintsPay weighs the per-element traffic: two inputs of sizeof(T) and one output byte, so 9
  // bytes for int and 17 for long.
  StreamedLoop<StreamAhead<T>()>(
      HintsPay(n, 2 * sizeof(T) + 1), n, LineHead(a, n),
      [=](size_t i) ZELVAN_LAMBDA_INLINE {
        // Each block hints only the two inputs, not the output.
        PrefetchStreamBlock(a + i);
        PrefetchStreamBlock(b + i);
      },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { GreaterBlock(a, b, out, i); },
      [=](size_t i) ZELVAN_LAMBDA_INLINE { out[i] = a[i] > b[i]; });
}

}  // namespace

// The array-by-array forms take the two-stream loop with prefetch hints.
ZELVAN_PORTABLE_CLONES void Greater(const int* a, const int* b, bool* out, size_t n) { GreaterLoop(a, b, out, n); }
ZELVAN_PORTABLE_CLONES void Greater(const int* a, int b, bool* out, size_t n) {
  // Operand wraps the pointer and the scalar so that the broadcast GreaterLoop and the matching
  // Stream overload are chosen.
  GreaterLoop(Operand(a), Operand(b), out, n);
}
ZELVAN_PORTABLE_CLONES void Greater(int a, const int* b, bool* out, size_t n) {
  GreaterLoop(Operand(a), Operand(b), out, n);
}
ZELVAN_PORTABLE_CLONES void Greater(const long* a, const long* b, bool* out, size_t n) { GreaterLoop(a, b, out, n); }
ZELVAN_PORTABLE_CLONES void Greater(const long* a, long b, bool* out, size_t n) {
  GreaterLoop(Operand(a), Operand(b), out, n);
}
ZELVAN_PORTABLE_CLONES void Greater(long a, const long* b, bool* out, size_t n) {
  GreaterLoop(Operand(a), Operand(b), out, n);
}

}  // namespace portable
}  // namespace zelvan

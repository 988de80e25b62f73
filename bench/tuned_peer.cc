// SPDX-License-Identifier: Apache-2.0
#include "tuned_peer.h"

namespace zelvan_bench {
namespace {

// kNone means no tuned kernel runs on this CPU.
enum class Width { kAvx512, kAvx2, kNone };

Width Widest() {
  // Probed once, on the first call; the first test that holds wins, so an AVX-512 CPU without BW
  // or VL falls back to AVX2.
  static const Width width = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") ? Width::kAvx512
                             : __builtin_cpu_supports("avx2")                                         ? Width::kAvx2
                                                                                                      : Width::kNone;
  return width;
}

}  // namespace

// Returns null for kNone, so a caller must test the result before printing it or using the tuned
// kernels.
const char* TunedWidth() {
  switch (Widest()) {
    case Width::kAvx512:
      return "AVX-512BW";
    case Width::kAvx2:
      return "AVX2";
    case Width::kNone:
      break;
  }
  return nullptr;
}

// For either width it returns from the enclosing void function. On kNone it breaks, and that
// function ends without writing out.
#define ZELVAN_TUNED_DISPATCH(call) \
  switch (Widest()) {               \
    case Width::kAvx512:            \
      return tuned_avx512::call;    \
    case Width::kAvx2:              \
      return tuned_avx2::call;      \
    case Width::kNone:              \
      break;                        \
  }

// T selects the int or long overload inside the chosen width namespace.
template <class T>
void TunedLessAA(const T* x, const T* y, bool* out, size_t n) {
  ZELVAN_TUNED_DISPATCH(LessAA(x, y, out, n))
}
template <class T>
void TunedLessAS(const T* x, T y, bool* out, size_t n) {
  ZELVAN_TUNED_DISPATCH(LessAS(x, y, out, n))
}
template <class T>
void TunedLessSA(T x, const T* y, bool* out, size_t n) {
  ZELVAN_TUNED_DISPATCH(LessSA(x, y, out, n))
}
void TunedSelect(const unsigned char* cond, const long* x, const long* y, long* out, size_t n) {
  ZELVAN_TUNED_DISPATCH(Select(cond, x, y, out, n))
}

// The template bodies exist only in this file, so these six are the only instantiations callers
// can link against.
template void TunedLessAA<int>(const int*, const int*, bool*, size_t);
template void TunedLessAA<long>(const long*, const long*, bool*, size_t);
template void TunedLessAS<int>(const int*, int, bool*, size_t);
template void TunedLessAS<long>(const long*, long, bool*, size_t);
template void TunedLessSA<int>(int, const int*, bool*, size_t);
template void TunedLessSA<long>(long, const long*, bool*, size_t);

}  // namespace zelvan_bench

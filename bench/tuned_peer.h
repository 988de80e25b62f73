// SPDX-License-Identifier: Apache-2.0
// Hand-tuned x86-64 kernels of each compare form (as Less) and of Select,
// the peers the library's x86 kernels must keep up with: AVX-512BW where the
// CPU has it, else AVX2. Each width sits in its own file compiled for it.
#ifndef ZELVAN_BENCH_TUNED_PEER_H_
#define ZELVAN_BENCH_TUNED_PEER_H_

#include <cstddef>

namespace zelvan_bench {

// "AVX-512BW", "AVX2", or null where neither runs.
const char* TunedWidth();

// out[i] = x < y in the three forms; Select as the library's.
template <class T>
void TunedLessAA(const T* x, const T* y, bool* out, size_t n);
template <class T>
void TunedLessAS(const T* x, T y, bool* out, size_t n);
template <class T>
void TunedLessSA(T x, const T* y, bool* out, size_t n);
void TunedSelect(const unsigned char* cond, const long* x, const long* y, long* out, size_t n);

#define ZELVAN_TUNED_KERNELS()                                    \
  void LessAA(const int* x, const int* y, bool* out, size_t n);   \
  void LessAS(const int* x, int y, bool* out, size_t n);          \
  void LessSA(int x, const int* y, bool* out, size_t n);          \
  void LessAA(const long* x, const long* y, bool* out, size_t n); \
  void LessAS(const long* x, long y, bool* out, size_t n);        \
  void LessSA(long x, const long* y, bool* out, size_t n);        \
  void Select(const unsigned char* cond, const long* x, const long* y, long* out, size_t n);

namespace tuned_avx512 {
ZELVAN_TUNED_KERNELS()
}  // namespace tuned_avx512
namespace tuned_avx2 {
ZELVAN_TUNED_KERNELS()
}  // namespace tuned_avx2

#undef ZELVAN_TUNED_KERNELS

}  // namespace zelvan_bench

#endif  // ZELVAN_BENCH_TUNED_PEER_H_

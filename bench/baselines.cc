// SPDX-License-Identifier: Apache-2.0
#include "baselines.h"

#include <cmath>

namespace zelvan_bench {

// Each form writes one bool per element: AA compares x[i] with y[i], AS compares each x[i] with
// the one scalar y, and SA compares the one scalar x with each y[i]. With n of zero nothing is
// written.
template <class T>
void ScalarLessAA(const T* x, const T* y, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = x[i] < y[i];
}
template <class T>
void ScalarLessAS(const T* x, T y, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = x[i] < y;
}
template <class T>
void ScalarLessSA(T x, const T* y, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = x < y[i];
}
// These explicit instantiations for int and long are the only ones, because the template bodies
// live in this file alone; any other T would fail to link.
template void ScalarLessAA<int>(const int*, const int*, bool*, size_t);
template void ScalarLessAA<long>(const long*, const long*, bool*, size_t);
template void ScalarLessAS<int>(const int*, int, bool*, size_t);
template void ScalarLessAS<long>(const long*, long, bool*, size_t);
template void ScalarLessSA<int>(int, const int*, bool*, size_t);
template void ScalarLessSA<long>(long, const long*, bool*, size_t);

void ScalarSelect(const bool* cond, const long* x, const long* y, long* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = cond[i] ? x[i] : y[i];
}

// std::fmod keeps the sign of x, so fmod(-7, 3) gives -1. A zero y gives NaN.
void FmodfLoop(const float* x, const float* y, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::fmod(x[i], y[i]);
}
void FmodLoop(const double* x, const double* y, double* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = std::fmod(x[i], y[i]);
}

}  // namespace zelvan_bench

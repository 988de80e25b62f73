// SPDX-License-Identifier: Apache-2.0
// The plain loops scripts/aarch64_throughput.py sets beside the NEON
// kernels: each operator's form as the compiler vectorises it on its own,
// compiled for the core at hand. Not built by CMake.
#include <cstddef>

extern "C" {

void greater_int_aa(const int* a, const int* b, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] > b[i];
}
void greater_int_as(const int* a, int b, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] > b;
}
void greater_int_sa(int a, const int* b, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a > b[i];
}
void greater_long_aa(const long* a, const long* b, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] > b[i];
}
void greater_long_as(const long* a, long b, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] > b;
}
void greater_long_sa(long a, const long* b, bool* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a > b[i];
}
void select_long(const unsigned char* cond, const long* x, const long* y, long* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = cond[i] ? x[i] : y[i];
}

}  // extern "C"

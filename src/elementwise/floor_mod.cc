// SPDX-License-Identifier: Apache-2.0
// FloorMod: validation, then the selected remainder kernel.
#include "common/log.h"
#include "elementwise/floor_mod_kernels.h"
#include "elementwise/operand.h"
#include "zelvan/zelvan.h"

namespace zelvan {
namespace {

// Shared by all three operand forms. Null pointers are rejected with STATUS_NULL_POINTER before
// any kernel runs, even when n is 0.
template <class A, class B, class T>
int CheckedFloorMod(A x, B y, T* out, unsigned long n) {
  if (IsNull(x) || IsNull(y) || out == nullptr) {
    return LogError(STATUS_NULL_POINTER, "Parameter verification failed for the FloorMod Op.");
  }
  ZELVAN_RUN_KERNEL(FloorMod, x, y, out, n);
  // Success is reported once the selected kernel returns.
  return STATUS_SUCCESS;
}

}  // namespace

template <typename T>
int FloorMod(T* x, T* y, T* out, unsigned long n) {
  return CheckedFloorMod(x, y, out, n);
}
// The scalar x is broadcast against every y element.
template <typename T>
int FloorMod(T x, T* y, T* out, unsigned long n) {
  return CheckedFloorMod(x, y, out, n);
}
template <typename T>
int FloorMod(T* x, T y, T* out, unsigned long n) {
  return CheckedFloorMod(x, y, out, n);
}

// Only float and double are instantiated, each in the three operand forms; any other T has no
// definition to link.
template int FloorMod<float>(float*, float*, float*, unsigned long);
template int FloorMod<float>(float, float*, float*, unsigned long);
template int FloorMod<float>(float*, float, float*, unsigned long);
template int FloorMod<double>(double*, double*, double*, unsigned long);
template int FloorMod<double>(double, double*, double*, unsigned long);
template int FloorMod<double>(double*, double, double*, unsigned long);

}  // namespace zelvan

// SPDX-License-Identifier: Apache-2.0
// Every compiled kernel variant against the reference: on AArch64 both the
// NEON and the portable kernels run, so each target's code is proven.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "common/arch.h"
#include "common/cpu.h"
#include "elementwise/compare_kernels.h"
#include "elementwise/floor_mod_kernels.h"
#include "elementwise/select_kernels.h"
#include "elementwise_tester.h"
#include "floor_mod_tester.h"
#include "select_tester.h"

namespace {

using zelvan_test::Form;

// One kernel of each form, called by form: compares write bool, FloorMod
// writes T.
template <class T, class Out, void (*AA)(const T*, const T*, Out*, size_t), void (*AS)(const T*, T, Out*, size_t),
          void (*SA)(T, const T*, Out*, size_t)>
int CallKernel(Form form, T* x, T* y, Out* out, size_t n) {
  switch (form) {
    case Form::kArrayArray:
      AA(x, y, out, n);
      break;
    case Form::kArrayScalar:
      AS(x, y[0], out, n);
      break;
    default:
      SA(x[0], y, out, n);
      break;
  }
  return 0;
}

template <void (*Kernel)(const unsigned char*, const long*, const long*, long*, size_t)>
int CallSelectKernel(const unsigned char* cond, long* x, long* y, long* out, size_t n) {
  Kernel(cond, x, y, out, n);
  return 0;
}

template <class Fn>
struct Variant {
  const char* name;
  Fn fn;
};

// A variant's function where this build has it, else nullptr (and the
// function is not referred to).
#if ZELVAN_HAVE_NEON
#define ZELVAN_NEON_VARIANT(fn) (fn)
#else
#define ZELVAN_NEON_VARIANT(fn) nullptr
#endif
#if ZELVAN_HAVE_AVX512
#define ZELVAN_AVX512_VARIANT(fn) (fn)
#else
#define ZELVAN_AVX512_VARIANT(fn) nullptr
#endif

bool Avx512Runs() {
#if ZELVAN_HAVE_AVX512
  return zelvan::CpuRunsAvx512();
#else
  return false;
#endif
}

// Of the three variants of a kernel, those this machine runs.
template <class Fn>
std::vector<Variant<Fn>> Runnable(Fn portable, Fn neon, Fn avx512) {
  std::vector<Variant<Fn>> v = {{"portable", portable}};
  if (neon != nullptr) {
    v.push_back({"neon", neon});
  }
  if (avx512 != nullptr && Avx512Runs()) {
    v.push_back({"avx512", avx512});
  }
  return v;
}

namespace p = zelvan::portable;
namespace n = zelvan::neon;
namespace a = zelvan::avx512;

template <class T>
std::vector<Variant<zelvan_test::CompareFn<T>>> Variants() {
  return Runnable<zelvan_test::CompareFn<T>>(
      &CallKernel<T, bool, p::Greater, p::Greater, p::Greater>,
      ZELVAN_NEON_VARIANT((&CallKernel<T, bool, n::Greater, n::Greater, n::Greater>)),
      ZELVAN_AVX512_VARIANT((&CallKernel<T, bool, a::Greater, a::Greater, a::Greater>)));
}

// check(fn, form, rel, seed) for every variant and form.
template <class T, class Check>
void CheckAllVariants(Check check, uint64_t seed) {
  for (const auto& variant : Variants<T>()) {
    SCOPED_TRACE(variant.name);
    for (Form form : {Form::kArrayArray, Form::kArrayScalar, Form::kScalarArray}) {
      check(variant.fn, form, std::greater<T>(), seed + static_cast<uint64_t>(form));
    }
  }
}

TEST(CompareKernels, Int32EveryVariant) {
  CheckAllVariants<int>(zelvan_test::CheckCompare<int, std::greater<int>>, 11);
}
TEST(CompareKernels, Int64EveryVariant) {
  CheckAllVariants<long>(zelvan_test::CheckCompare<long, std::greater<long>>, 11);
}
TEST(CompareKernels, Int32EveryPlaceInALine) {
  CheckAllVariants<int>(zelvan_test::CheckComparePlacement<int, std::greater<int>>, 21);
}
TEST(CompareKernels, Int64EveryPlaceInALine) {
  CheckAllVariants<long>(zelvan_test::CheckComparePlacement<long, std::greater<long>>, 21);
}

#if defined(ZELVAN_PORTABLE_LEVELS)
}  // namespace

// The portable kernel as each x86-64 level builds it, whichever clone the
// library itself would run here (zelvan_portable_levels in CMake).
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable_x86_64)
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable_x86_64_v3)
ZELVAN_DECLARE_FLOOR_MOD_KERNELS(portable_x86_64_v4)

namespace {
#endif

// Every FloorMod kernel this machine can run, with the portable one at
// every x86-64 level the CPU has.
template <class T>
std::vector<Variant<zelvan_test::FloorModFn<T>>> FloorModVariants() {
  auto variants = Runnable<zelvan_test::FloorModFn<T>>(
      &CallKernel<T, T, p::FloorMod, p::FloorMod, p::FloorMod>,
      ZELVAN_NEON_VARIANT((&CallKernel<T, T, n::FloorMod, n::FloorMod, n::FloorMod>)),
      ZELVAN_AVX512_VARIANT((&CallKernel<T, T, a::FloorMod, a::FloorMod, a::FloorMod>)));
#if defined(ZELVAN_PORTABLE_LEVELS)
  namespace l0 = zelvan::portable_x86_64;
  namespace l3 = zelvan::portable_x86_64_v3;
  namespace l4 = zelvan::portable_x86_64_v4;
  variants.push_back({"portable x86-64", &CallKernel<T, T, l0::FloorMod, l0::FloorMod, l0::FloorMod>});
  if (__builtin_cpu_supports("x86-64-v3")) {
    variants.push_back({"portable x86-64-v3", &CallKernel<T, T, l3::FloorMod, l3::FloorMod, l3::FloorMod>});
  }
  if (__builtin_cpu_supports("x86-64-v4")) {
    variants.push_back({"portable x86-64-v4", &CallKernel<T, T, l4::FloorMod, l4::FloorMod, l4::FloorMod>});
  }
#endif
  return variants;
}

TEST(FloorModKernels, EveryVariantEqualsFmod) {
  for (const auto& variant : FloorModVariants<float>()) {
    SCOPED_TRACE(variant.name);
    zelvan_test::CheckFloorModHardCases<float>(variant.fn);
    zelvan_test::CheckFloorModRandom<float>(variant.fn, 41, {1001, 65539});
  }
  for (const auto& variant : FloorModVariants<double>()) {
    SCOPED_TRACE(variant.name);
    zelvan_test::CheckFloorModHardCases<double>(variant.fn);
    zelvan_test::CheckFloorModRandom<double>(variant.fn, 42, {1001, 65539});
  }
}

// The same results as fmodf / fmod in every rounding mode, with subnormals
// flushed or not.
TEST(FloorModKernels, EveryVariantInEveryFloatingPointEnvironment) {
  for (const auto& variant : FloorModVariants<float>()) {
    SCOPED_TRACE(variant.name);
    zelvan_test::CheckFloorModEveryEnv<float>(variant.fn, 43);
  }
  for (const auto& variant : FloorModVariants<double>()) {
    SCOPED_TRACE(variant.name);
    zelvan_test::CheckFloorModEveryEnv<double>(variant.fn, 44);
  }
}

// Every Select kernel this machine can run.
std::vector<Variant<zelvan_test::SelectFn>> SelectVariants() {
  return Runnable<zelvan_test::SelectFn>(&CallSelectKernel<p::Select>,
                                         ZELVAN_NEON_VARIANT(&CallSelectKernel<n::Select>),
                                         ZELVAN_AVX512_VARIANT(&CallSelectKernel<a::Select>));
}

TEST(SelectKernels, EveryVariantMatchesReference) {
  for (const auto& variant : SelectVariants()) {
    SCOPED_TRACE(variant.name);
    zelvan_test::CheckSelect(variant.fn, 51);
  }
}

TEST(SelectKernels, EveryVariantAtEveryPlaceInALine) {
  for (const auto& variant : SelectVariants()) {
    SCOPED_TRACE(variant.name);
    zelvan_test::CheckSelectPlacement(variant.fn, 53);
  }
}

// The CPU-dependent choices come from the sizes the CPU reports, where it
// reports them, and from defaults where it does not.
TEST(CpuTuningTest, FollowsTheCachesTheCpuReports) {
  const long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
  if (l2 > 0) {
    EXPECT_EQ(zelvan::Tuning().streamHintBytes, static_cast<size_t>(l2) / 4);
  }
  const zelvan::CpuTuning reported = zelvan::TuningFor(false, 2 << 20, 32 << 20);
  EXPECT_EQ(reported.streamHintBytes, size_t{512} << 10);
  EXPECT_EQ(reported.findStreamedOutputBytes, size_t{12} << 20);
  const zelvan::CpuTuning unknown = zelvan::TuningFor(false, 0, 0);
  EXPECT_GT(unknown.streamHintBytes, 0u);
  EXPECT_GT(unknown.findStreamedOutputBytes, unknown.streamHintBytes);
  EXPECT_EQ(zelvan::TuningFor(false, 0, 1 << 30).findStreamedOutputBytes, size_t{3} << 27);
}

}  // namespace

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

template <class T, void (*AA)(const T*, const T*, bool*, size_t), void (*AS)(const T*, T, bool*, size_t),
          void (*SA)(T, const T*, bool*, size_t)>
int CallKernel(Form form, T* x, T* y, bool* out, size_t n) {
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

template <class T>
struct Variant {
  const char* name;
  zelvan_test::CompareFn<T> greater;
};

template <class T>
std::vector<Variant<T>> Variants() {
  namespace p = zelvan::portable;
  std::vector<Variant<T>> v = {{"portable", &CallKernel<T, p::Greater, p::Greater, p::Greater>}};
#if ZELVAN_HAVE_NEON
  namespace n = zelvan::neon;
  v.push_back({"neon", &CallKernel<T, n::Greater, n::Greater, n::Greater>});
#endif
#if ZELVAN_HAVE_AVX512
  if (zelvan::CpuRunsAvx512()) {
    namespace a = zelvan::avx512;
    v.push_back({"avx512", &CallKernel<T, a::Greater, a::Greater, a::Greater>});
  }
#endif
  return v;
}

// check(fn, form, rel, seed) for every variant and form.
template <class T, class Check>
void CheckAllVariants(Check check, uint64_t seed) {
  for (const Variant<T>& variant : Variants<T>()) {
    SCOPED_TRACE(variant.name);
    for (Form form : {Form::kArrayArray, Form::kArrayScalar, Form::kScalarArray}) {
      check(variant.greater, form, std::greater<T>(), seed + static_cast<uint64_t>(form));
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

template <class T, void (*AA)(const T*, const T*, T*, size_t), void (*SA)(T, const T*, T*, size_t),
          void (*AS)(const T*, T, T*, size_t)>
int CallFloorModKernel(Form form, T* x, T* y, T* out, size_t n) {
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

template <class T>
struct FloorModVariant {
  const char* name;
  zelvan_test::FloorModFn<T> fn;
};

// Every FloorMod kernel this machine can run.
template <class T>
std::vector<FloorModVariant<T>> FloorModVariants() {
  namespace p = zelvan::portable;
  std::vector<FloorModVariant<T>> v = {{"portable", &CallFloorModKernel<T, p::FloorMod, p::FloorMod, p::FloorMod>}};
#if ZELVAN_HAVE_NEON
  namespace n = zelvan::neon;
  v.push_back({"neon", &CallFloorModKernel<T, n::FloorMod, n::FloorMod, n::FloorMod>});
#endif
#if ZELVAN_HAVE_AVX512
  if (zelvan::CpuRunsAvx512()) {
    namespace a = zelvan::avx512;
    v.push_back({"avx512", &CallFloorModKernel<T, a::FloorMod, a::FloorMod, a::FloorMod>});
  }
#endif
  return v;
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
std::vector<std::pair<const char*, zelvan_test::SelectFn>> SelectVariants() {
  std::vector<std::pair<const char*, zelvan_test::SelectFn>> v = {
      {"portable", &CallSelectKernel<zelvan::portable::Select>}};
#if ZELVAN_HAVE_NEON
  v.emplace_back("neon", &CallSelectKernel<zelvan::neon::Select>);
#endif
#if ZELVAN_HAVE_AVX512
  if (zelvan::CpuRunsAvx512()) v.emplace_back("avx512", &CallSelectKernel<zelvan::avx512::Select>);
#endif
  return v;
}

TEST(SelectKernels, EveryVariantMatchesReference) {
  for (const auto& [name, fn] : SelectVariants()) {
    SCOPED_TRACE(name);
    zelvan_test::CheckSelect(fn, 51);
  }
}

TEST(SelectKernels, EveryVariantAtEveryPlaceInALine) {
  for (const auto& [name, fn] : SelectVariants()) {
    SCOPED_TRACE(name);
    zelvan_test::CheckSelectPlacement(fn, 53);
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

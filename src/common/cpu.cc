// SPDX-License-Identifier: Apache-2.0
#include "common/cpu.h"

#include <unistd.h>

#include "common/arch.h"

namespace zelvan {
namespace {

// Where the CPU does not tell (the C library reads no cache sizes on
// AArch64): common sizes of the cores the library targets.
constexpr long kDefaultSecondLevelBytes = 1 << 20;
constexpr long kDefaultLastLevelBytes = 32 << 20;

// Measured on the x86-64 machines the project runs on and held for the
// Neoverse cores, whose wake-up and per-key costs are of the same order
// (docs/performance.md, "Find against FindOnCallingThread").
constexpr double kHelperShareNs = 200000;
constexpr double kFindCachedKeyNs = 4;
constexpr double kFindUncachedKeyNs = 20;
constexpr double kFindFloatNs = 0.25;
constexpr double kMatmulTileMinWork = 1 << 21;

bool HasAvx512() {
#if ZELVAN_HAVE_AVX512
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
         __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0;
#else
  return false;
#endif
}

// The last level the C library reports (from CPUID on x86-64), or 0.
long LastLevelBytes() {
  const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
  return l3 > 0 ? l3 : sysconf(_SC_LEVEL2_CACHE_SIZE);
}

}  // namespace

CpuTuning TuningFor(bool avx512, long secondLevelBytes, long lastLevelBytes) {
  const long l2 = secondLevelBytes > 0 ? secondLevelBytes : kDefaultSecondLevelBytes;
  const long last = lastLevelBytes > 0 ? lastLevelBytes : kDefaultLastLevelBytes;
  CpuTuning tuning{};
  tuning.avx512Kernels = avx512;
  tuning.streamHintBytes = static_cast<size_t>(l2) / 4;
  tuning.findStreamedOutputBytes = static_cast<size_t>(last) / 8 * 3;
  tuning.helperShareNs = kHelperShareNs;
  tuning.findCachedKeyNs = kFindCachedKeyNs;
  tuning.findUncachedKeyNs = kFindUncachedKeyNs;
  tuning.findFloatNs = kFindFloatNs;
  tuning.matmulTileMinWork = kMatmulTileMinWork;
  return tuning;
}

const CpuTuning& Tuning() {
  static const CpuTuning tuning = TuningFor(HasAvx512(), sysconf(_SC_LEVEL2_CACHE_SIZE), LastLevelBytes());
  return tuning;
}

#if ZELVAN_HAVE_AVX512
bool CpuRunsAvx512() { return Tuning().avx512Kernels; }
#endif

}  // namespace zelvan

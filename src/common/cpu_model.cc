/*
 * Reads the CPU vendor and signature through CPUID to tell whether the process runs on a Zen 4
 * part, and tests the AVX-512 F, DQ, BW and VL flags; each answer is computed once and cached.
 */
#include "common/cpu_model.h"

#include "common/arch.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zelvan {

bool IsZen4Signature(unsigned signature) {
  const unsigned family = ((signature >> 8) & 0xfu) + ((signature >> 20) & 0xffu);
  // Family adds bits 8-11 to bits 20-27, and model joins bits 4-7 with bits 16-19 as its high
  // nibble. For example, 0x00a60f11 gives family 0xf + 0xa = 0x19 and model 0x61, which passes.
  const unsigned model = ((signature >> 4) & 0xfu) | ((signature >> 12) & 0xf0u);
  return family == 0x19 &&
         ((model >= 0x10 && model <= 0x1f) || (model >= 0x60 && model <= 0x7f) || (model >= 0xa0 && model <= 0xaf));
}

namespace {

bool DetectZen4() {
#if defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // "AuthenticAMD", as leaf 0 spreads it over ebx, edx, ecx.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || ebx != 0x68747541u || edx != 0x69746e65u || ecx != 0x444d4163u) {
    return false;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  return IsZen4Signature(eax);
#else
  return false;
#endif
}

}  // namespace

bool RunningOnZen4() {
  // A function-local static, so detection runs once even when threads race.
  static const bool zen4 = DetectZen4();
  return zen4;
}

#if ZELVAN_HAVE_AVX512
bool CpuRunsAvx512() {
  static const bool avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
                             __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0;
  return avx512;
}
#endif

}  // namespace zelvan

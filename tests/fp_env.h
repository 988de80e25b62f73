// SPDX-License-Identifier: Apache-2.0
// The floating-point environments a host may run its kernels in: the four
// IEEE rounding modes, each with subnormals flushed to zero or not
// (MXCSR FTZ and DAZ on x86-64, FPCR.FZ on AArch64).
#ifndef ZELVAN_TESTS_FP_ENV_H_
#define ZELVAN_TESTS_FP_ENV_H_

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zelvan_test {

struct FpEnv {
  int rounding;
  bool flush;
};

inline std::string FpEnvName(FpEnv env) {
  const char* mode = env.rounding == FE_TONEAREST  ? "nearest"
                     : env.rounding == FE_UPWARD   ? "upward"
                     : env.rounding == FE_DOWNWARD ? "downward"
                                                   : "toward zero";
  return std::string(mode) + (env.flush ? ", subnormals flushed" : "");
}

inline std::vector<FpEnv> AllFpEnvs() {
  std::vector<FpEnv> envs;
  for (bool flush : {false, true}) {
    for (int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
      envs.push_back({rounding, flush});
    }
  }
  return envs;
}

namespace detail {

inline void SetFlush(bool flush) {
#if defined(__x86_64__)
  constexpr unsigned kFlushToZero = 0x8000;
  constexpr unsigned kDenormalsAreZero = 0x0040;
  const unsigned csr = _mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero);
  _mm_setcsr(flush ? csr | kFlushToZero | kDenormalsAreZero : csr);
#elif defined(__aarch64__)
  constexpr uint64_t kFlushToZero = uint64_t{1} << 24;
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr = flush ? fpcr | kFlushToZero : fpcr & ~kFlushToZero;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#else
  (void)flush;
#endif
}

// Out of the optimiser's sight, so that they run in the environment set
// around the call rather than folded or moved across it.
__attribute__((noipa)) inline float Divide(float a, float b) { return a / b; }
__attribute__((noipa)) inline float Halve(float a) { return a * 0.5F; }

}  // namespace detail

// Sets env for its lifetime, then the default environment again.
class ScopedFpEnv {
 public:
  explicit ScopedFpEnv(FpEnv env) {
    std::fesetround(env.rounding);
    detail::SetFlush(env.flush);
  }
  ~ScopedFpEnv() {
    std::fesetround(FE_TONEAREST);
    detail::SetFlush(false);
  }
  ScopedFpEnv(const ScopedFpEnv&) = delete;
  ScopedFpEnv& operator=(const ScopedFpEnv&) = delete;
};

// Whether env is in force, seen in what it does to 1/3, -1/3 and half the
// smallest normal. (Valgrind, for one, runs everything to nearest and
// never flushes.)
inline bool InForce(FpEnv env) {
  const auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  const bool up = bits(detail::Divide(1, 3)) == 0x3eaaaaabu;     // 0.333... rounded up
  const bool down = bits(detail::Divide(-1, 3)) == 0xbeaaaaabu;  // -0.333... rounded down
  const bool rounding = env.rounding == FE_TONEAREST  ? up && down
                        : env.rounding == FE_UPWARD   ? up && !down
                        : env.rounding == FE_DOWNWARD ? !up && down
                                                      : !up && !down;
  const bool flushed = detail::Halve(std::numeric_limits<float>::min()) == 0;
  return rounding && flushed == env.flush;
}

}  // namespace zelvan_test

#endif  // ZELVAN_TESTS_FP_ENV_H_

// SPDX-License-Identifier: Apache-2.0
// The AVX-512 intrinsics, for the x86-64 kernel files built for AVX-512 F,
// DQ, BW and VL and run only where the CPU has them. Everything such a
// file defines has internal linkage or is an intrinsic, so that no AVX-512
// code can stand in for a shared inline function elsewhere (a test checks
// the objects).
#ifndef ZELVAN_COMMON_AVX512_H_
#define ZELVAN_COMMON_AVX512_H_

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// uninitialised vector and warn about it where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // ZELVAN_COMMON_AVX512_H_

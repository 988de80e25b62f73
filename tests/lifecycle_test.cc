// SPDX-License-Identifier: Apache-2.0
// Load, use and unload the library many times in one process, and end
// processes with an idle pool or with a host thread waiting in Find.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "child.h"
#include "zelvan/zelvan.h"

#ifndef ZELVAN_LIBRARY_PATH
#error "ZELVAN_LIBRARY_PATH must name the built libzelvan.so.1"
#endif

namespace {

using FindFn = decltype(&zelvan::Find);
using MatmulFn = int (*)(float*, float*, float*, zelvan::MatMulParams<float>&);
using SinkFn = decltype(&zelvan::SetExternalLogFunc);

struct Library {
  void* handle = dlopen(ZELVAN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  FindFn find = handle ? reinterpret_cast<FindFn>(dlsym(handle, "_ZN6zelvan4FindERKNS_9TableInfoEPKlPfPKfl")) : nullptr;
  MatmulFn matmul =
      handle ? reinterpret_cast<MatmulFn>(dlsym(handle, "_ZN6zelvan6MatmulIfEEiPT_S2_S2_RNS_12MatMulParamsIS1_EE"))
             : nullptr;
  SinkFn sink = handle ? reinterpret_cast<SinkFn>(dlsym(handle, "_ZN6zelvan18SetExternalLogFuncEPFviPKcE")) : nullptr;
  ~Library() {
    if (handle) dlclose(handle);
  }
};

// Bytes the heap holds for the program; resident size would also count
// sanitizer quarantines and emulator caches.
size_t HeapInUse() { return mallinfo2().uordblks; }

bool Loaded() {
  void* handle = dlopen(ZELVAN_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// One use of a freshly loaded library: a Find and a tiled float product,
// each large enough for the pool's workers to help.
bool UseOnce() {
  Library lib;
  if (!lib.find || !lib.matmul || !lib.sink) return false;
  const long bucketKeys[4] = {-1, 5, -1, -1};
  const float bucketValues[4] = {0, 1.5f, 0, 0};
  const zelvan::TableInfo table{4, 1, -1, -2, bucketKeys, bucketValues};
  constexpr long kKeys = 40000;
  std::vector<long> keys(kKeys, 5);
  std::vector<float> rows(kKeys);
  const float def = -1;
  if (lib.find(table, keys.data(), rows.data(), &def, kKeys) != 0 || rows[kKeys - 1] != 1.5f) return false;
  constexpr int kN = 128;
  std::vector<float> a(kN * kN, 1.0f), b(kN * kN, 1.0f), c(kN * kN, 0.0f);
  zelvan::MatMulParams<float> p{102, 111, 111, kN, kN, kN, 1.0f, kN, kN, 0.0f, kN};
  return lib.matmul(a.data(), b.data(), c.data(), p) == 0 && c[kN * kN - 1] == float{kN};
}

TEST(Lifecycle, LoadUseUnloadManyTimesWithoutGrowth) {
  ASSERT_TRUE(UseOnce());
  ASSERT_TRUE(UseOnce());
  // No thread of the library's may linger, nor one of a runtime it brought
  // in. The baseline is the settled count, and only growth fails.
  const int threads = zelvan_test::SettledThreadCount();
  const size_t baseline = HeapInUse();
  for (int cycle = 0; cycle < 300; ++cycle) {
    ASSERT_TRUE(UseOnce()) << "cycle " << cycle;
    // Really unloaded (nothing pins it), so its pool was destroyed.
    ASSERT_FALSE(Loaded()) << "cycle " << cycle;
    ASSERT_TRUE(zelvan_test::WaitForThreadCountAtMost(threads)) << "threads grew in cycle " << cycle;
  }
  EXPECT_LT(HeapInUse(), baseline + 256 * 1024) << "heap grew from " << baseline << " to " << HeapInUse();
  // The library's fork handlers left with it: a fork now runs none of its
  // code, and the library loads and runs in the child.
  EXPECT_EQ(zelvan_test::RunInForkedChild([] { return UseOnce() ? 0 : 1; }, std::chrono::seconds(120)), 0);
}

void ExitWithIdlePool() {
  alarm(30);
  if (!UseOnce()) std::_Exit(1);
  Library lib;  // kept loaded: its pool is destroyed by exit
  const long key = 1;
  float row = 0;
  const long bucketKeys[2] = {-1, -1};
  const float values[2] = {0, 0};
  const float def = 2;
  const zelvan::TableInfo table{2, 1, -1, -2, bucketKeys, values};
  if (lib.find(table, &key, &row, &def, 1) != 0 || row != 2) std::_Exit(1);
  std::exit(0);
}

std::atomic<bool> logging{false};
void SlowSink(int, const char*) {
  logging = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void ExitWhileAHostThreadWaitsInFind() {
  alarm(30);
  Library lib;
  lib.sink(&SlowSink);
  static const long bucketKeys[2] = {-1, -1};
  static const float values[2] = {0, 0};
  std::thread host([&lib] {
    // The emptyKey makes one range log through the slow sink, so the host
    // thread is still waiting in Find when the process exits.
    std::vector<long> keys(64, 1);
    keys[0] = -1;
    std::vector<float> rows(64);
    const float def = 0;
    const zelvan::TableInfo table{2, 1, -1, -2, bucketKeys, values};
    try {
      lib.find(table, keys.data(), rows.data(), &def, 64);
    } catch (const std::runtime_error&) {
      // Shutdown began before this call had queued all of its ranges: the
      // pool refuses the rest with this exception, as documented.
    }
  });
  host.detach();
  while (!logging) std::this_thread::yield();
  std::exit(0);
}

TEST(LifecycleDeathTest, ExitWithAnIdlePoolEndsCleanly) {
  EXPECT_EXIT(ExitWithIdlePool(), ::testing::ExitedWithCode(0), "");
}

TEST(LifecycleDeathTest, ExitWhileAnotherThreadWaitsInFindEndsCleanly) {
  EXPECT_EXIT(ExitWhileAHostThreadWaitsInFind(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

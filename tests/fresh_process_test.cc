// SPDX-License-Identifier: Apache-2.0
// Cases that need a process of their own: a sink that throws (the sink
// stays installed for good), a pool whose creation fails, and the
// calling-thread entry points in a process that has no pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "alloc_fail.h"
#include "child.h"
#include "dense_table.h"
#include "log_capture.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan_test::DenseTable;
using zelvan_test::LogCapture;

void ThrowingSink(int, const char*) { throw std::runtime_error("sink failed"); }

void ThrowingSinkChild() {
  zelvan::SetExternalLogFunc(&ThrowingSink);
  DenseTable table(64, 2);
  for (long k = 0; k < 40; ++k) table.Insert(k);
  const std::vector<float> def = {0, 0};
  // A batch the caller runs alone, and one that pool workers help with:
  // either way the message is logged on the caller's thread, so the sink's
  // exception leaves Find itself, once no range is running any more.
  for (const long length : {1000L, 400000L}) {
    std::vector<long> keys(static_cast<size_t>(length), 5);
    keys[10] = -1;                               // emptyKey: logs, the sink throws
    keys[static_cast<size_t>(length) - 2] = -2;  // deletedKey in another range
    std::vector<float> out(keys.size() * 2, 7.0f);
    bool threw = false;
    try {
      zelvan::Find(table.Info(), keys.data(), out.data(), def.data(), length);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    CHILD_CHECK(threw);
    CHILD_CHECK(out[0] == table.RowFor(5)[0] && out[20] == 7.0f);
    // Another call still works.
    keys[10] = 5;
    keys[static_cast<size_t>(length) - 2] = 5;
    CHILD_CHECK(zelvan::Find(table.Info(), keys.data(), out.data(), def.data(), length) == 0);
  }
  std::_Exit(0);
}

TEST(FreshProcessDeathTest, ThrowingSinkReachesTheCallerOfFind) {
  EXPECT_EXIT(ThrowingSinkChild(), ::testing::ExitedWithCode(0), "");
}

void FailedPoolChild() {
  dup2(2, 1);
  LogCapture::Get().Install();
  DenseTable table(8, 1);
  table.Insert(3);
  const long key = 3;
  float out = 7.0f;
  const float def = 0;
  zelvan_test::FailAllocationAfter(0, 1);  // the pool's first allocation
  const int status = zelvan::Find(table.Info(), &key, &out, &def, 1);
  zelvan_test::StopFailing();
  CHILD_CHECK(status == zelvan::STATUS_ERROR);
  CHILD_CHECK(out == 7.0f);
  CHILD_CHECK(LogCapture::Get().Take() == zelvan_test::One("Failed to create the thread pool."));
  CHILD_CHECK(zelvan::Find(table.Info(), &key, &out, &def, 1) == 0);
  CHILD_CHECK(out == table.RowFor(3)[0]);
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(FreshProcessDeathTest, FindReportsAFailedPoolAndTheNextCallRetries) {
  EXPECT_EXIT(FailedPoolChild(), ::testing::ExitedWithCode(0), "^ create singleton error\n$");
}

void CallingThreadChild() {
  const int before = zelvan_test::SettledThreadCount();
  DenseTable table(1024, 8);
  for (long k = 0; k < 600; ++k) table.Insert(k * 3);
  const std::vector<float> def(8, -1.0f);
  std::vector<long> keys(5000);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>(i);
  std::vector<float> out(keys.size() * 8);
  CHILD_CHECK(zelvan::FindOnCallingThread(table.Info(), keys.data(), out.data(), def.data(), 5000) == 0);
  CHILD_CHECK(std::equal(def.begin(), def.end(), out.begin() + 8));  // key 1 is absent
  keys[4000] = -1;
  CHILD_CHECK(zelvan::FindOnCallingThread(table.Info(), keys.data(), out.data(), def.data(), 5000) == 3);
  // Small enough that the BLAS, too, stays on this thread.
  std::vector<float> a(32 * 32, 1.0f), b(32 * 32, 2.0f), c(32 * 32, 0.0f);
  zelvan::MatMulParams<float> p{102, 111, 111, 32, 32, 32, 1.0f, 32, 32, 0.0f, 32};
  CHILD_CHECK(zelvan::MatmulOnCallingThread(a.data(), b.data(), c.data(), p) == 0);
  CHILD_CHECK(c[0] == 64.0f);
  std::vector<double> ad(64, 1.0), bd(64, 1.0), cd(64, 0.0);
  zelvan::MatMulParams<double> pd{101, 111, 112, 8, 8, 8, 1.0, 8, 8, 0.0, 8};
  CHILD_CHECK(zelvan::MatmulOnCallingThread(ad.data(), bd.data(), cd.data(), pd) == 0);
  CHILD_CHECK(cd[63] == 8.0);
  CHILD_CHECK(zelvan_test::SettledThreadCount() == before);
  std::_Exit(0);
}

TEST(FreshProcessDeathTest, CallingThreadEntryPointsStartNoThread) {
  EXPECT_EXIT(CallingThreadChild(), ::testing::ExitedWithCode(0), "");
}

// With the cap at 1 the library starts no thread, whatever the batch; the
// cap changes which threads work, never the results.
void CapOfOneChild() {
  LogCapture::Get().Install();
  const int before = zelvan_test::SettledThreadCount();
  const int defaultCap = zelvan::GetMaxThreads();
  CHILD_CHECK(defaultCap >= 1);
  CHILD_CHECK(zelvan::SetMaxThreads(-1) == zelvan::STATUS_INVALID_PARAM);
  CHILD_CHECK(LogCapture::Get().Take() == zelvan_test::One("maxThreads must not be negative."));
  CHILD_CHECK(zelvan::GetMaxThreads() == defaultCap);
  CHILD_CHECK(zelvan::SetMaxThreads(1) == 0);
  CHILD_CHECK(zelvan::GetMaxThreads() == 1);

  DenseTable table(1 << 12, 4);
  for (long k = 0; k < 3000; ++k) table.Insert(k * 3);
  std::vector<long> keys(300000);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>(i % 12000);
  keys[100] = -1;  // the first range stops here; the others are written
  const std::vector<float> def(4, -1.0f);
  const auto length = static_cast<long>(keys.size());
  std::vector<float> capped(keys.size() * 4, 7.0f), open = capped;
  CHILD_CHECK(zelvan::Find(table.Info(), keys.data(), capped.data(), def.data(), length) == 3);
  constexpr int kN = 192;
  std::vector<float> a(kN * kN, 1.0f), b(kN * kN, 2.0f), c(kN * kN, 0.0f);
  zelvan::MatMulParams<float> p{102, 111, 111, kN, kN, kN, 1.0f, kN, kN, 0.0f, kN};
  CHILD_CHECK(zelvan::Matmul(a.data(), b.data(), c.data(), p) == 0);
  CHILD_CHECK(c[kN * kN - 1] == 2.0f * kN);
  CHILD_CHECK(zelvan_test::SettledThreadCount() == before);

  // 0 restores the default; the same rows and message with helpers.
  CHILD_CHECK(zelvan::SetMaxThreads(0) == 0);
  CHILD_CHECK(zelvan::GetMaxThreads() == defaultCap);
  LogCapture::Get().Clear();
  CHILD_CHECK(zelvan::Find(table.Info(), keys.data(), open.data(), def.data(), length) == 3);
  CHILD_CHECK(LogCapture::Get().Take() == zelvan_test::One("Using the emptyKey as a table key is not allowed"));
  CHILD_CHECK(open == capped);
  std::_Exit(0);
}

TEST(FreshProcessDeathTest, CapOfOneStartsNoThreadAndChangesNoResult) {
  EXPECT_EXIT(CapOfOneChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

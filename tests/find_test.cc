// SPDX-License-Identifier: Apache-2.0
// Find and FindOnCallingThread through the exported entry points: every
// case runs on both, which differ only in how the keys are cut into ranges.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dense_table.h"
#include "log_capture.h"
#include "zelvan/zelvan.h"

namespace {

using zelvan::TableInfo;
using zelvan_test::DenseTable;
using zelvan_test::LogCapture;
using zelvan_test::One;

constexpr float kUntouched = 12345.5f;

// The pool has one worker per CPU of the thread that created it: this
// binary's main thread, whose mask nothing narrows.
size_t PoolWorkers() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  sched_getaffinity(0, sizeof(mask), &mask);
  return static_cast<size_t>(CPU_COUNT(&mask));
}

size_t OneRange() { return 1; }

struct EntryPoint {
  const char* name;
  decltype(&zelvan::Find) find;
  size_t (*ranges)();  // the most ranges a batch is cut into
};

void PrintTo(const EntryPoint& entry, std::ostream* os) { *os << entry.name; }

class FindTest : public ::testing::TestWithParam<EntryPoint> {
 protected:
  void SetUp() override {
    LogCapture::Get().Install();
    LogCapture::Get().Clear();
  }
  int Call(const TableInfo& info, const long* keys, float* rows, const float* defaultRow, long length) const {
    return GetParam().find(info, keys, rows, defaultRow, length);
  }
  // Runs the entry point on a fresh output filled with kUntouched.
  int Run(const TableInfo& info, const std::vector<long>& keys, const std::vector<float>& defaultRow) {
    out.assign(keys.size() * static_cast<size_t>(std::max(info.valueSize, 0L)), kUntouched);
    return Call(info, keys.data(), out.data(), defaultRow.data(), static_cast<long>(keys.size()));
  }
  static size_t Ranges() { return GetParam().ranges(); }
  std::vector<float> RowOf(size_t i, long valueSize) const {
    return {out.begin() + static_cast<long>(i) * valueSize, out.begin() + static_cast<long>(i + 1) * valueSize};
  }
  std::vector<float> out;
};

TEST_P(FindTest, ValidationRowsInOrder) {
  DenseTable table(8, 2);
  const TableInfo good = table.Info();
  const long keys[2] = {1, 2};
  float rows[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  float* const dst = rows;
  const float def[2] = {0, 0};
  auto with = [&](auto change) {
    TableInfo t = good;
    change(t);
    return t;
  };
  struct Case {
    TableInfo info;
    const long* keys;
    float* dst;
    const float* def;
    long length;
    int status;
    const char* message;
  };
  const char* kNull = "Parameter verification failed for the Find Op.";
  const Case cases[] = {
      {good, nullptr, dst, def, 2, 2, kNull},
      {good, keys, nullptr, def, 2, 2, kNull},
      {good, keys, dst, nullptr, 2, 2, kNull},
      {with([](TableInfo& t) { t.bucketKeys = nullptr; }), keys, dst, def, 2, 2, kNull},
      {with([](TableInfo& t) { t.bucketValues = nullptr; }), keys, dst, def, 2, 2, kNull},
      // A null pointer beats every bad field.
      {with([](TableInfo& t) {
         t.numBuckets = 6;
         t.emptyKey = t.deletedKey;
         t.valueSize = -1;
       }),
       nullptr, dst, def, -1, 2, kNull},
      {good, nullptr, dst, def, 0, 2, kNull},
      // Equal keys beat a bad numBuckets.
      {with([](TableInfo& t) {
         t.emptyKey = t.deletedKey;
         t.numBuckets = 0;
       }),
       keys, dst, def, 2, 5, "Empty and deleted key cannot be equal."},
      {with([](TableInfo& t) { t.numBuckets = 0; }), keys, dst, def, 2, 1, "numBuckets is invalid."},
      {with([](TableInfo& t) { t.numBuckets = -8; }), keys, dst, def, 2, 1, "numBuckets is invalid."},
      {with([](TableInfo& t) {
         t.numBuckets = 6;
         t.valueSize = -1;
       }),
       keys, dst, def, 2, 5, "numBuckets must be power of 2."},
      {with([](TableInfo& t) { t.valueSize = -1; }), keys, dst, def, -1, 1, "valueSize is invalid."},
      {good, keys, dst, def, -1, 1, "Length value is invalid."},
      {good, keys, dst, def, 0, 1, "Length is 0, but keys is not none, please check your input."},
  };
  int index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.info, c.keys, c.dst, c.def, c.length), c.status) << "case " << index;
    EXPECT_EQ(LogCapture::Get().Take(), One(c.message)) << "case " << index;
    ++index;
  }
  for (float v : rows) EXPECT_EQ(v, kUntouched);
}

TEST_P(FindTest, FoundAbsentDeletedAndEmptyOnTheProbeSequence) {
  // numBuckets 8, key 5: buckets 5, 6, 0, 3, 7, 4, 2, 1.
  DenseTable table(8, 3);
  table.Put(5, 13);      // another key at home
  table.MarkDeleted(6);  // stepped over
  table.Put(0, 5);       // key 5 found third
  table.Put(2, 21);      // 21's home is 5: sequence 5 6 0 3 -> 3 is empty, so 21 is absent
  const std::vector<float> def = {-7.0f, -8.0f, -9.0f};
  const std::vector<long> keys = {5, 13, 21, 29, -3};
  ASSERT_EQ(Run(table.Info(), keys, def), 0);
  EXPECT_EQ(RowOf(0, 3), table.RowFor(5));
  EXPECT_EQ(RowOf(1, 3), table.RowFor(13));
  EXPECT_EQ(RowOf(2, 3), def);  // behind an empty bucket
  EXPECT_EQ(RowOf(3, 3), def);
  EXPECT_EQ(RowOf(4, 3), def);
  EXPECT_TRUE(LogCapture::Get().Take().empty());
}

TEST_P(FindTest, NegativeKeysUseTheirLowBits) {
  DenseTable table(8, 1);
  ASSERT_EQ(table.Insert(-3), 5);  // -3 & 7 == 5
  ASSERT_EQ(Run(table.Info(), {-3}, {0.0f}), 0);
  EXPECT_EQ(out[0], table.RowFor(-3)[0]);
}

TEST_P(FindTest, SingleBucketTable) {
  DenseTable table(1, 2);
  const std::vector<float> def = {1.0f, 2.0f};
  EXPECT_EQ(Run(table.Info(), {42, 43}, def), 0);  // empty: absent
  EXPECT_EQ(out, (std::vector<float>{1, 2, 1, 2}));
  table.Put(0, 42);
  EXPECT_EQ(Run(table.Info(), {42}, def), 0);
  EXPECT_EQ(RowOf(0, 2), table.RowFor(42));
  EXPECT_EQ(Run(table.Info(), {43}, def), 1);  // full, not held
  EXPECT_EQ(LogCapture::Get().Take(), One("Internal error in MutableDenseHashTable lookup"));
  EXPECT_EQ(out, (std::vector<float>{kUntouched, kUntouched}));
}

TEST_P(FindTest, FullTableWithoutTheKeyHitsTheProbeBound) {
  DenseTable table(64, 1);
  for (long k = 0; k < 64; ++k) ASSERT_GE(table.Insert(k * 3), 0);
  EXPECT_EQ(Run(table.Info(), {1000}, {0.0f}), 1);
  EXPECT_EQ(LogCapture::Get().Take(), One("Internal error in MutableDenseHashTable lookup"));
  EXPECT_EQ(Run(table.Info(), {63 * 3}, {0.0f}), 0);  // present keys still found
}

TEST_P(FindTest, ZeroValueSizeLooksUpButWritesNothing) {
  DenseTable table(4, 0);
  table.Insert(1);
  long keys[2] = {1, 7};
  float sentinel = kUntouched;
  float def = 0;
  EXPECT_EQ(Call(table.Info(), keys, &sentinel, &def, 2), 0);
  EXPECT_EQ(sentinel, kUntouched);
  keys[1] = -1;  // emptyKey still fails
  EXPECT_EQ(Call(table.Info(), keys, &sentinel, &def, 2), 3);
  EXPECT_EQ(LogCapture::Get().Take(), One("Using the emptyKey as a table key is not allowed"));
}

TEST_P(FindTest, ReservedKeyStopsOnlyItsOwnRange) {
  // With w workers and length L the ranges are ceil(L/w) long; the failing
  // key's range stops at it, every other range is written in full. The
  // cached table's keys are probed in runs before their rows are copied, so
  // the failing key goes on both sides of run ends, in short and long rows,
  // and in a batch long enough for long rows to stream; short ranges are
  // looked up key by key.
  DenseTable shortRows(1024, 4);
  DenseTable longRows(1024, 40);
  for (long k = 0; k < 300; ++k) {
    shortRows.Insert(k * 7);
    longRows.Insert(k * 7);
  }
  const size_t workers = Ranges();
  for (const auto& [table, length, failingAt] :
       {std::tuple<const DenseTable*, size_t, std::vector<size_t>>{&shortRows, 9, {0, 3}},
        {&shortRows, 97, {0, 40, 63, 64, 65}},
        {&longRows, 300, {1, 63, 64, 129}},
        {&longRows, 20000, {7, 8, 9, 64, 1000}}}) {
    const long valueSize = table->Info().valueSize;
    const std::vector<float> def(static_cast<size_t>(valueSize), 9.0f);
    for (const size_t failing : failingAt) {
      for (const auto& [reserved, status, message] :
           {std::tuple<long, int, const char*>{-1, 3, "Using the emptyKey as a table key is not allowed"},
            {-2, 4, "Using the deletedKey as a table key is not allowed"}}) {
        std::vector<long> keys(length);
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>(i % 600) * 7;
        keys[failing] = reserved;
        ASSERT_EQ(Run(table->Info(), keys, def), status);
        EXPECT_EQ(LogCapture::Get().Take(), One(message));
        const size_t block = (keys.size() + workers - 1) / workers;
        const size_t rangeStart = failing / block * block;
        const size_t rangeEnd = std::min(keys.size(), rangeStart + block);
        for (size_t i = 0; i < keys.size(); ++i) {
          const bool unwritten = i >= failing && i < rangeEnd;
          ASSERT_EQ(RowOf(i, valueSize), unwritten ? std::vector<float>(static_cast<size_t>(valueSize), kUntouched)
                                                   : table->Expected(keys[i], def))
              << "length " << length << " failing " << failing << " row " << i;
        }
      }
    }
  }
}

TEST_P(FindTest, ShortBatchesOnATableBeyondThePrefetchThreshold) {
  // 2^16 buckets of 4 floats (1.5 MB) are prefetched; batches below 16 keys
  // take the short loop there, with its own probe and its own way out.
  DenseTable table(1L << 16, 4);
  std::mt19937_64 rng(11);
  std::vector<long> present;
  for (int i = 0; i < 30000; ++i) {
    const long key = static_cast<long>(rng() >> 4);
    if (table.Insert(key) >= 0) present.push_back(key);
  }
  for (int i = 0; i < 2000; ++i) table.MarkDeleted(static_cast<long>(rng() % (1UL << 16)));
  const std::vector<float> def(4, -2.0f);
  for (size_t length = 1; length <= 20; ++length) {
    std::vector<long> keys(length);
    for (long& k : keys) k = rng() % 2 ? present[rng() % present.size()] : static_cast<long>(rng() >> 4);
    ASSERT_EQ(Run(table.Info(), keys, def), 0);
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(RowOf(i, 4), table.Expected(keys[i], def)) << length << " " << i;
    // A reserved key stops its range there.
    const size_t failing = length / 2;
    keys[failing] = -2;
    ASSERT_EQ(Run(table.Info(), keys, def), 4);
    EXPECT_EQ(LogCapture::Get().Take(), One("Using the deletedKey as a table key is not allowed"));
    const size_t block = (length + Ranges() - 1) / Ranges();
    const size_t rangeEnd = std::min(length, failing / block * block + block);
    for (size_t i = 0; i < length; ++i) {
      const bool unwritten = i >= failing && i < rangeEnd;
      ASSERT_EQ(RowOf(i, 4), unwritten ? std::vector<float>(4, kUntouched) : table.Expected(keys[i], def));
    }
  }
  // The probe bound, on the same path: a full table without the key.
  DenseTable full(1L << 16, 4);
  for (long k = 0; k < (1L << 16); ++k) ASSERT_GE(full.Insert(k * 2), 0);
  EXPECT_EQ(Run(full.Info(), {6, 7, 8}, def), 1);
  EXPECT_EQ(LogCapture::Get().Take(), One("Internal error in MutableDenseHashTable lookup"));
  EXPECT_EQ(RowOf(0, 4), full.RowFor(6));
}

TEST_P(FindTest, TwoFailingRangesLogTwice) {
  DenseTable table(16, 1);
  std::vector<long> keys(64, 3);
  keys[0] = -1;
  keys[63] = -2;
  const int status = Run(table.Info(), keys, {0.0f});
  const auto log = LogCapture::Get().Take();
  if (Ranges() >= 2) {
    // In range order, and the first failing range's code.
    EXPECT_EQ(status, 3);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Using the emptyKey as a table key is not allowed");
    EXPECT_EQ(log[1].text, "Using the deletedKey as a table key is not allowed");
  } else {
    EXPECT_EQ(status, 3);
    EXPECT_EQ(log.size(), 1u);
  }
}

TEST_P(FindTest, LargeRandomBatchesMatchTheReference) {
  std::mt19937_64 rng(99);
  // Short and long rows, in a table that stays cached (where 80001 long
  // rows, 12.8 MB, stream past the caches) and in ones large enough to be
  // prefetched.
  const std::pair<long, long> shapes[] = {{1L << 14, 1L}, {1L << 14, 16L}, {1L << 14, 40L}, {1L << 10, 40L}};
  for (const auto& [numBuckets, valueSize] : shapes) {
    DenseTable table(numBuckets, valueSize);
    std::vector<long> present;
    for (long i = 0; i < numBuckets * 3 / 4; ++i) {
      const long key = static_cast<long>(rng() >> 1) - (1L << 61);
      if (key == -1 || key == -2) continue;
      if (table.Insert(key) >= 0) present.push_back(key);
    }
    // Delete some so that lookups step over tombstones.
    for (long i = 0; i < numBuckets / 32; ++i)
      table.MarkDeleted(static_cast<long>(rng() % static_cast<uint64_t>(numBuckets)));
    std::vector<long> keys(80001);
    for (long& k : keys) {
      k = rng() % 2 ? present[rng() % present.size()] : static_cast<long>(rng() % 1000000) + 3;
    }
    std::vector<float> def(static_cast<size_t>(valueSize), -0.5f);
    ASSERT_EQ(Run(table.Info(), keys, def), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(RowOf(i, valueSize), table.Expected(keys[i], def)) << i;
    }
  }
}

TEST_P(FindTest, DenseSmallTablesMatchTheReferenceAtEveryProbeDepth) {
  // Crowded small tables, with keys placed anywhere and deleted buckets
  // mixed in, put the end of a lookup at every depth of the probe sequence,
  // wrapping past the table's end, before and after the fourth probe.
  std::mt19937_64 rng(7);
  for (long numBuckets : {1L, 2L, 4L, 8L, 16L, 64L}) {
    for (int round = 0; round < 40; ++round) {
      DenseTable table(numBuckets, 2);
      const long emptyBucket = static_cast<long>(rng() % static_cast<unsigned long>(numBuckets));
      for (long b = 0; b < numBuckets; ++b) {
        if (b == emptyBucket) continue;  // one empty bucket keeps every lookup bounded
        if (rng() % 4 == 0) {
          table.MarkDeleted(b);
        } else {
          table.Put(b, static_cast<long>(rng() % static_cast<unsigned long>(4 * numBuckets)));
        }
      }
      // Every key up to 4 * numBuckets, repeated to fill ranges long enough
      // to be probed in runs as well as key by key.
      std::vector<long> keys(static_cast<size_t>(std::max(4 * numBuckets, 100L)));
      for (size_t k = 0; k < keys.size(); ++k) keys[k] = static_cast<long>(k % static_cast<size_t>(4 * numBuckets));
      const std::vector<float> def = {-1.5f, -2.5f};
      ASSERT_EQ(Run(table.Info(), keys, def), 0) << numBuckets;
      for (size_t k = 0; k < keys.size(); ++k) {
        ASSERT_EQ(RowOf(k, 2), table.Expected(keys[k], def)) << numBuckets << " key " << k;
      }
    }
  }
  EXPECT_TRUE(LogCapture::Get().Take().empty());
}

TEST_P(FindTest, ManyHostThreadsAtOnce) {
  DenseTable table(4096, 8);
  for (long k = 0; k < 3000; ++k) table.Insert(k * 5 + 1);
  const std::vector<float> def(8, 0.0f);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < 8; ++h) {
    hosts.emplace_back([&, h] {
      for (int round = 0; round < 40; ++round) {
        std::vector<long> keys(static_cast<size_t>(1 + (h * 131 + round * 17) % 900));
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>((i * 7 + static_cast<size_t>(h)) % 16000);
        std::vector<float> local(keys.size() * 8);
        if (Call(table.Info(), keys.data(), local.data(), def.data(), static_cast<long>(keys.size())) != 0) {
          mismatches++;
          continue;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
          const auto want = table.Expected(keys[i], def);
          if (!std::equal(want.begin(), want.end(), local.begin() + static_cast<long>(i) * 8)) mismatches++;
        }
      }
    });
  }
  for (auto& t : hosts) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Two host threads whose batches fail in two ranges each, at once: each
// receives its own messages, in range order, on its own thread, before its
// call returns; small batches and ones the pool's workers help with alike.
TEST_P(FindTest, EachHostThreadReceivesItsOwnMessagesOnItsOwnThread) {
  if (Ranges() < 2) GTEST_SKIP() << "one range: one message a call";
  DenseTable table(64, 2);
  for (long k = 0; k < 40; ++k) table.Insert(k);
  const std::vector<float> def(2, 0.0f);
  const std::string empty = "Using the emptyKey as a table key is not allowed";
  const std::string deleted = "Using the deletedKey as a table key is not allowed";
  std::atomic<int> wrong{0};
  auto host = [&](bool emptyFirst) {
    std::vector<std::string> own;
    LogCapture::ThreadLog() = &own;
    for (const long length : {64L, 300000L}) {
      std::vector<long> keys(static_cast<size_t>(length), 7);
      keys[1] = emptyFirst ? -1 : -2;                                // first range
      keys[static_cast<size_t>(length) - 1] = emptyFirst ? -2 : -1;  // last range
      std::vector<float> rows(keys.size() * 2);
      for (int round = 0; round < 60; ++round) {
        own.clear();
        const int status = Call(table.Info(), keys.data(), rows.data(), def.data(), length);
        const std::vector<std::string> want =
            emptyFirst ? std::vector<std::string>{empty, deleted} : std::vector<std::string>{deleted, empty};
        if (status != (emptyFirst ? 3 : 4) || own != want) wrong++;
      }
    }
    LogCapture::ThreadLog() = nullptr;
  };
  std::thread other(host, false);
  host(true);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
  LogCapture::Get().Clear();
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FindTest,
                         ::testing::Values(EntryPoint{"Pool", &zelvan::Find, &PoolWorkers},
                                           EntryPoint{"CallingThread", &zelvan::FindOnCallingThread, &OneRange}),
                         [](const ::testing::TestParamInfo<EntryPoint>& entry) { return entry.param.name; });

// The two entry points agree key for key on random tables and batches.
TEST(FindEntryPoints, CallingThreadWritesWhatThePoolWrites) {
  std::mt19937_64 rng(5);
  for (const auto& [numBuckets, valueSize] : {std::pair<long, long>{64, 3}, {1L << 12, 16}, {1L << 16, 1}}) {
    DenseTable table(numBuckets, valueSize);
    for (long i = 0; i < numBuckets / 2; ++i) table.Insert(static_cast<long>(rng() >> 3));
    for (long length : {1L, 7L, 64L, 1000L, 30001L}) {
      std::vector<long> keys(static_cast<size_t>(length));
      for (long& k : keys) k = static_cast<long>(rng() >> 3) & (4 * numBuckets - 1);
      const std::vector<float> def(static_cast<size_t>(valueSize), -3.0f);
      std::vector<float> pool(keys.size() * static_cast<size_t>(valueSize), kUntouched), calling = pool;
      ASSERT_EQ(zelvan::Find(table.Info(), keys.data(), pool.data(), def.data(), length), 0);
      ASSERT_EQ(zelvan::FindOnCallingThread(table.Info(), keys.data(), calling.data(), def.data(), length), 0);
      ASSERT_EQ(pool, calling) << numBuckets << " " << length;
    }
  }
}

}  // namespace

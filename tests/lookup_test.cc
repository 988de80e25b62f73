// SPDX-License-Identifier: Apache-2.0
// Find's per-range lookup on the calling thread, with each way of copying
// rows forced: a call streams its rows only when it writes more than the
// last-level cache keeps (CpuTuning), which on a machine with a large one
// no test call reaches.
#include "lookup/lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dense_table.h"

namespace {

using zelvan::Lookup;
using zelvan_test::DenseTable;

constexpr float kUntouched = 12345.5f;

TEST(LookupTest, EveryRowCopyAtEveryAlignmentStaysInsideItsRows) {
  // Rows of 33 floats land at every offset from a 16-byte boundary, so
  // every row starts and ends off one; the output is shifted by 0-3 floats.
  DenseTable table(1024, 33);
  for (long k = 0; k < 500; ++k) table.Insert(k * 5);
  // Lookup keeps a reference to the table's description.
  const zelvan::TableInfo info = table.Info();
  std::vector<long> keys(2001);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>(i * 7 % 1000) * 3;
  const std::vector<float> def(33, -7.25f);
  const auto n = static_cast<long>(keys.size());
  constexpr size_t kGuard = 8;
  for (auto copy : {Lookup::RowCopy::kInline, Lookup::RowCopy::kLibrary, Lookup::RowCopy::kStreamed}) {
    for (size_t shift = 0; shift < 4; ++shift) {
      std::vector<float> buffer(kGuard + shift + keys.size() * 33 + kGuard, kUntouched);
      float* rows = buffer.data() + kGuard + shift;
      Lookup lookup(info, keys.data(), rows, def.data(), n);
      lookup.rowCopy = copy;
      // Two ranges, so that one starts mid-array.
      lookup.Range(0, n / 2);
      lookup.Range(n / 2, n);
      ASSERT_EQ(lookup.outcome.status, 0);
      for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(std::vector<float>(rows + i * 33, rows + (i + 1) * 33), table.Expected(keys[i], def))
            << "copy " << static_cast<int>(copy) << " shift " << shift << " row " << i;
      }
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + static_cast<long>(kGuard + shift),
                              [](float v) { return v == kUntouched; }));
      EXPECT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(), [](float v) { return v == kUntouched; }));
    }
  }
}

}  // namespace

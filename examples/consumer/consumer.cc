// SPDX-License-Identifier: Apache-2.0
// The smallest complete host program: install a log sink, call every
// operator once, check the answers.
#include <zelvan/zelvan.h>

#include <cstdio>

// Counts sink calls; the last check needs exactly one.
static int messages = 0;
static void Log(int level, const char* message) {
  ++messages;
  std::printf("zelvan [%d]: %s\n", level, message);
}

int main() {
  // Installed before any call so the failure provoked at the end reaches Log.
  zelvan::SetExternalLogFunc(&Log);
  int failed = 0;
  // Prints each result and counts failures; main returns that count.
  auto check = [&](const char* what, bool ok) {
    std::printf("%-21s %s\n", what, ok ? "ok" : "FAILED");
    failed += ok ? 0 : 1;
  };

  int a[4] = {1, 5, -3, 7}, b[4] = {2, 5, -4, 0};
  bool lt[4], gt[4];
  // Elementwise, 1<2, 5<5, -3<-4 and 7<0 give true and then three false.
  check("Less", zelvan::Less(a, b, lt, 4) == 0 && lt[0] && !lt[1] && !lt[2] && !lt[3]);
  check("Greater", zelvan::Greater(a, 0, gt, 4) == 0 && gt[0] && gt[1] && !gt[2] && gt[3]);

  float x[4] = {-7, 7, 5.5f, 1}, r[4];
  // Results keep the sign of x, as fmod does: -7 by 3 gives -1, and 5.5 by 3 gives 2.5.
  check("FloorMod", zelvan::FloorMod(x, 3.0f, r, 4) == 0 && r[0] == -1 && r[1] == 1 && r[2] == 2.5f);

  long s1[3] = {1, 2, 3}, s2[3] = {-1, -2, -3}, so[3];
  bool c[3] = {true, false, true};
  check("Select", zelvan::Select(c, s1, s2, so, 3) == 0 && so[0] == 1 && so[1] == -2 && so[2] == 3);

  // C = A * B, column-major 2x2.
  float ma[4] = {1, 3, 2, 4}, mb[4] = {5, 7, 6, 8}, mc[4] = {0, 0, 0, 0};
  zelvan::MatMulParams<float> p{102, 111, 111, 2, 2, 2, 1.0f, 2, 2, 0.0f, 2};
  // A is [1 2; 3 4] and B is [5 6; 7 8], so C is [19 22; 43 50], stored by columns as 19, 43, 22,
  // 50.
  check("Matmul", zelvan::Matmul(ma, mb, mc, p) == 0 && mc[0] == 19 && mc[1] == 43 && mc[2] == 22 && mc[3] == 50);
  float mc2[4] = {0, 0, 0, 0};
  check("MatmulOnCallingThread", zelvan::MatmulOnCallingThread(ma, mb, mc2, p) == 0 && mc2[3] == 50);

  const long bucketKeys[4] = {-1, 5, -1, -1};
  const float bucketValues[8] = {0, 0, 1.5f, 2.5f, 0, 0, 0, 0};
  // Four buckets of two floats each; key 5 sits in bucket 1, whose row is values 2 and 3.
  const zelvan::TableInfo table{4, 2, -1, -2, bucketKeys, bucketValues};
  const long keys[2] = {5, 6};
  const float def[2] = {-1, -1};
  float rows[4];
  // Key 6 is absent, so its row, rows[2] and rows[3], is copied from def.
  check("Find", zelvan::Find(table, keys, rows, def, 2) == 0 && rows[0] == 1.5f && rows[1] == 2.5f && rows[2] == -1);
  float rows2[4];
  check("FindOnCallingThread",
        zelvan::FindOnCallingThread(table, keys, rows2, def, 2) == 0 && rows2[1] == 2.5f && rows2[3] == -1);
  // Null keys must fail with STATUS_NULL_POINTER and log exactly once, which also shows that no
  // earlier call logged anything.
  check("logging", zelvan::Find(table, nullptr, rows, def, 2) == zelvan::STATUS_NULL_POINTER && messages == 1);
  return failed;
}

// SPDX-License-Identifier: Apache-2.0
// The parent's program: one call through the subproject's library.
#include <zelvan/zelvan.h>

int main() {
  long x[3] = {1, 5, -3}, y[3] = {2, 5, -4};
  bool less[3];
  return zelvan::Less(x, y, less, 3) == 0 && less[0] && !less[1] && !less[2] ? 0 : 1;
}

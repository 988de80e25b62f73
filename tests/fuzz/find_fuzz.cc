// SPDX-License-Identifier: Apache-2.0
// Differential fuzzing of Find and FindOnCallingThread: random TableInfo
// fields (valid and invalid), tables filled by a reference insert that
// follows the layout rule or that break it, keys including
// emptyKey/deletedKey. Status, messages and every row of each entry point
// are checked against an independent model of the lookup, cut into the
// ranges that entry point uses, and the two must agree where no key fails.
#include <fuzzer/FuzzedDataProvider.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "zelvan/zelvan.h"

namespace {

// Sink can be called from pool threads, so it and Call share logged only under this mutex.
std::mutex logMutex;
std::vector<std::string> logged;
void Sink(int level, const char* message) {
  std::lock_guard<std::mutex> lock(logMutex);
  // A message at any level other than 3 aborts, which the fuzzer reports as a crash.
  if (level != 3) std::abort();
  logged.emplace_back(message);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "find_fuzz: %s\n", what);
  std::abort();
}

// The number of CPUs this process may run on, or 1 if the mask cannot be read. It sets how many
// ranges Find is modelled to split the keys into.
long Workers() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  return sched_getaffinity(0, sizeof(mask), &mask) == 0 ? CPU_COUNT(&mask) : 1;
}

// Outcome of one key: a bucket, absent (-1), or a failure code.
struct KeyOutcome {
  // 0 means found or absent, 1 means every bucket was probed, 3 means emptyKey and 4 means
  // deletedKey. MessageFor maps each code to its log text.
  int code;  // 0, 1, 3, 4
  long bucket;
};

// emptyKey and deletedKey fail before any probe. The probe stops at the key or at an emptyKey
// bucket, and deletedKey buckets are passed over. For example, with 8 buckets key 5 probes 5, 6, 0
// and 3.
KeyOutcome Model(const zelvan::TableInfo& t, long key) {
  if (key == t.emptyKey) return {3, 0};
  if (key == t.deletedKey) return {4, 0};
  const long mask = t.numBuckets - 1;
  long bucket = key & mask;
  for (long j = 0; j < t.numBuckets; ++j) {
    // The j-th bucket examined is home + j(j+1)/2.
    bucket = (key + j * (j + 1) / 2) & mask;
    if (t.bucketKeys[bucket] == key) return {0, bucket};
    // Reaching an emptyKey bucket means the key is absent, so its row comes from the default row.
    if (t.bucketKeys[bucket] == t.emptyKey) return {0, -1};
  }
  // After numBuckets probes with neither the key nor an emptyKey bucket found, the outcome is the
  // internal-error code.
  return {1, 0};
}

const char* MessageFor(int code) {
  switch (code) {
    case 3:
      return "Using the emptyKey as a table key is not allowed";
    case 4:
      return "Using the deletedKey as a table key is not allowed";
    default:
      return "Internal error in MutableDenseHashTable lookup";
  }
}

// What one call left: its status, its messages and its output rows.
struct Outcome {
  int status;
  std::vector<std::string> messages;
  std::vector<float> out;
};

// Clears the log, runs one entry point on a fresh copy of initial and moves whatever it logged
// into the outcome. With nullOut the call gets nullptr, and o.out keeps its initial contents.
Outcome Call(decltype(&zelvan::Find) entry, const zelvan::TableInfo& table, const long* keys, bool nullOut,
             const float* defaultRow, long length, const std::vector<float>& initial) {
  Outcome o{0, {}, initial};
  {
    std::lock_guard<std::mutex> lock(logMutex);
    logged.clear();
  }
  o.status = entry(table, keys, nullOut ? nullptr : o.out.data(), defaultRow, length);
  std::lock_guard<std::mutex> lock(logMutex);
  o.messages.swap(logged);
  return o;
}

// A valid call's outcome against the model, with the keys cut into ranges
// of ceil(length / ranges).
void CheckLookup(const Outcome& o, const zelvan::TableInfo& table, const std::vector<long>& keys,
                 const std::vector<float>& defaultRow, long length, long ranges) {
  const long rows = table.valueSize;
  // The block size is rounded up. For example, length 10 with 4 ranges gives blocks [0,3), [3,6),
  // [6,9) and [9,10).
  const long block = (length + ranges - 1) / ranges;
  std::vector<int> failures;
  std::vector<float> expected(o.out.size(), 1234.0f);
  for (long start = 0; start < length; start += block) {
    const long end = std::min(start + block, length);
    for (long i = start; i < end; ++i) {
      const KeyOutcome k = Model(table, keys[static_cast<size_t>(i)]);
      // A failing key ends only its own range: the rest of that range keeps 1234, the other ranges
      // are still written, and each failing range adds one code.
      if (k.code != 0) {
        failures.push_back(k.code);
        break;
      }
      const float* src = k.bucket >= 0 ? table.bucketValues + k.bucket * rows : defaultRow.data();
      std::copy(src, src + rows, expected.begin() + i * rows);
    }
  }
  // With no failure the status must be 0. Otherwise it may be the code of any failing range, since
  // which range reports first is not fixed.
  if (failures.empty() ? o.status != 0 : std::find(failures.begin(), failures.end(), o.status) == failures.end()) {
    Fail("wrong lookup status");
  }
  if (o.messages.size() != failures.size()) Fail("one message per failing range expected");
  std::vector<std::string> messages = o.messages;
  std::vector<std::string> wantMessages;
  for (int code : failures) wantMessages.emplace_back(MessageFor(code));
  // Both lists are sorted because the ranges can log in any order.
  std::sort(messages.begin(), messages.end());
  std::sort(wantMessages.begin(), wantMessages.end());
  if (messages != wantMessages) Fail("wrong lookup messages");
  // The comparison is bitwise and covers the whole buffer, including the spare slot past length
  // rows.
  if (std::memcmp(o.out.data(), expected.data(), o.out.size() * sizeof(float)) != 0) Fail("rows differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer installs the sink only once per process.
  static const bool installed = (zelvan::SetExternalLogFunc(&Sink), true);
  (void)installed;
  FuzzedDataProvider in(data, size);

  // numBuckets is usually a power of two from 1 to 256. One selector value in ten replaces it with
  // anything from -10 to 300.
  const int log2 = in.ConsumeIntegralInRange(0, 8);
  long numBuckets = 1L << log2;
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      numBuckets = in.ConsumeIntegralInRange<long>(-10, 300);
      break;  // maybe invalid
    default:
      break;
  }
  const long valueSize = in.ConsumeIntegralInRange<long>(-1, 5);
  // The narrow ranges make emptyKey == deletedKey, and keys equal to either, common.
  const long emptyKey = in.ConsumeIntegralInRange<long>(-3, 3);
  const long deletedKey = in.ConsumeIntegralInRange<long>(-3, 3);
  long length = in.ConsumeIntegralInRange<long>(-2, 300);
  // Values 1 to 5 each null one pointer; the other 35 values null none.
  const unsigned nulls = in.ConsumeIntegralInRange(0, 40);  // mostly none

  // The sizes are clamped so the backing arrays exist even when the fields are invalid.
  const long buckets = std::max(numBuckets, 1L);
  const long rows = std::max(valueSize, 0L);
  std::vector<long> bucketKeys(static_cast<size_t>(buckets), emptyKey);
  std::vector<float> bucketValues(static_cast<size_t>(buckets * rows + 1));
  // Every slot gets a distinct value, so a row read from the wrong bucket changes the output.
  for (size_t v = 0; v < bucketValues.size(); ++v) bucketValues[v] = static_cast<float>(v) + 0.5f;
  const bool powerOfTwo = numBuckets > 0 && (numBuckets & (numBuckets - 1)) == 0;
  // Fill by the layout rule, then perhaps break it.
  const int inserts = in.ConsumeIntegralInRange(0, static_cast<int>(buckets));
  // The reference insert runs only for a power-of-two size. It uses the same triangular probe as
  // Model, takes the first empty or deleted bucket and stops on a duplicate.
  for (int e = 0; e < inserts && powerOfTwo; ++e) {
    const long key = in.ConsumeIntegralInRange<long>(-50, 50);
    if (key == emptyKey || key == deletedKey) continue;
    for (long j = 0; j < buckets; ++j) {
      const long b = (key + j * (j + 1) / 2) & (buckets - 1);
      if (bucketKeys[b] == emptyKey || bucketKeys[b] == deletedKey) {
        bucketKeys[b] = key;
        break;
      }
      if (bucketKeys[b] == key) break;
    }
  }
  // Up to six buckets are overwritten with deletedKey or any key, which can leave keys unreachable
  // from their home bucket or duplicated.
  const int tweaks = in.ConsumeIntegralInRange(0, 6);
  for (int e = 0; e < tweaks; ++e) {
    const size_t b = in.ConsumeIntegralInRange<size_t>(0, bucketKeys.size() - 1);
    bucketKeys[b] = in.ConsumeBool() ? deletedKey : in.ConsumeIntegralInRange<long>(-50, 50);
  }
  // keys and out each have one entry beyond what a call may touch, and out is preset to 1234.
  std::vector<long> keys(static_cast<size_t>(std::max(length, 0L)) + 1);
  for (long& k : keys) k = in.ConsumeIntegralInRange<long>(-4, 60);
  std::vector<float> defaultRow(static_cast<size_t>(rows) + 1, -1.0f);
  std::vector<float> out(keys.size() * static_cast<size_t>(rows) + 1, 1234.0f);

  zelvan::TableInfo table{numBuckets, valueSize, emptyKey, deletedKey, bucketKeys.data(), bucketValues.data()};
  const long* keyPtr = nulls == 1 ? nullptr : keys.data();
  const bool nullOut = nulls == 2;
  const float* defPtr = nulls == 3 ? nullptr : defaultRow.data();
  if (nulls == 4) table.bucketKeys = nullptr;
  if (nulls == 5) table.bucketValues = nullptr;

  // Both entry points get the same inputs and their own copy of the same starting output.
  const Outcome pool = Call(&zelvan::Find, table, keyPtr, nullOut, defPtr, length, out);
  const Outcome calling = Call(&zelvan::FindOnCallingThread, table, keyPtr, nullOut, defPtr, length, out);

  // Validation, in order.
  const char* invalid = nullptr;
  // The first matching check decides the expected status and message. For example, nulls == 3
  // together with numBuckets == -5 expects status 2 and the parameter message.
  int want = 0;
  if (nulls >= 1 && nulls <= 5) {
    invalid = "Parameter verification failed for the Find Op.", want = 2;
  } else if (emptyKey == deletedKey) {
    invalid = "Empty and deleted key cannot be equal.", want = 5;
  } else if (numBuckets <= 0) {
    invalid = "numBuckets is invalid.", want = 1;
  } else if (!powerOfTwo) {
    invalid = "numBuckets must be power of 2.", want = 5;
  } else if (valueSize < 0) {
    invalid = "valueSize is invalid.", want = 1;
  } else if (length < 0) {
    invalid = "Length value is invalid.", want = 1;
  } else if (length == 0) {
    invalid = "Length is 0, but keys is not none, please check your input.", want = 1;
  }
  if (invalid) {
    for (const Outcome* o : {&pool, &calling}) {
      if (o->status != want) Fail("wrong validation status");
      if (o->messages.size() != 1 || o->messages[0] != invalid) Fail("wrong validation message");
      // A call rejected by validation must leave every output value at 1234.
      if (std::any_of(o->out.begin(), o->out.end(), [](float v) { return v != 1234.0f; })) Fail("output written");
    }
    return 0;
  }

  // The lookup, range by range as each entry point splits it.
  CheckLookup(pool, table, keys, defaultRow, length, std::min(Workers(), length));
  // Find is modelled as min(Workers(), length) ranges and FindOnCallingThread as a single range.
  CheckLookup(calling, table, keys, defaultRow, length, 1);
  // Rows are compared across entry points only when both calls succeeded, because a failure leaves
  // different parts unwritten depending on the split.
  if (pool.status == 0 && calling.status == 0 && pool.out != calling.out) Fail("the entry points differ");
  return 0;
}

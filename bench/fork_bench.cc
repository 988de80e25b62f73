// SPDX-License-Identifier: Apache-2.0
// Operators in a forked child of a host that has used them (a pre-fork
// server's worker), beside the same calls in that host: column-major float
// Matmul (counter GFLOPS = 2mnk per second) and Find of 1M keys on a table
// beyond the caches (keys/s = items_per_second). Matmul uses BLIS's serial
// build, which survives fork and which the library tiles on: host and child
// run the same tiles on the caller and the library's pool.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "bench_util.h"
#include "zelvan/zelvan.h"

namespace {

struct Product {
  explicit Product(int size)
      : a(static_cast<size_t>(size) * size), b(a.size()), c(a.size()), p{102,  111,  111,  size, size, size,
                                                                         1.0f, size, size, 0.0f, size} {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (float& v : a) v = u(rng);
    for (float& v : b) v = u(rng);
  }
  // Seconds one product takes; a wrong C ends the run.
  double Time() {
    const auto start = std::chrono::steady_clock::now();
    if (zelvan::Matmul<float>(a.data(), b.data(), c.data(), p) != 0) std::abort();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!zelvan_bench::ProductRight(a, b, c, p.m, p.n, p.k)) std::abort();
    return seconds;
  }
  std::vector<float> a, b, c;
  zelvan::MatMulParams<float> p;
};

// One Find of a 1M-key batch, half of the keys present.
struct Lookup {
  static constexpr long kKeys = 1L << 20;
  Lookup() : table(1L << 22, 16), keys(table.Keys(kKeys)), out(static_cast<size_t>(kKeys * table.valueSize)) {}
  double Time() {
    const auto start = std::chrono::steady_clock::now();
    if (zelvan::Find(table.Info(), keys.data(), out.data(), table.defaultRow.data(), kKeys) != 0) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  zelvan_bench::FindTable table;
  std::vector<long> keys;
  std::vector<float> out;
};

// A child forked once the host has run the call, that runs it on request
// and answers with the seconds it took.
class ForkedWorker {
 public:
  explicit ForkedWorker(const std::function<double()>& call) {
    call();  // the host's pool and its workers exist at the fork
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(request[1]);
      close(reply[0]);
      char go;
      while (read(request[0], &go, 1) == 1) {
        const double seconds = call();
        if (write(reply[1], &seconds, sizeof seconds) != sizeof seconds) break;
      }
      _exit(0);
    }
    close(request[0]);
    close(reply[1]);
    request_ = request[1];
    reply_ = reply[0];
  }
  ~ForkedWorker() {
    close(request_);
    close(reply_);
    // A child forked later holds this one's request pipe open too: the end
    // of file never comes.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  double Time() {
    double seconds = 0;
    if (write(request_, "g", 1) != 1 || read(reply_, &seconds, sizeof seconds) != sizeof seconds) std::abort();
    return seconds;
  }

 private:
  pid_t pid_;
  int request_ = -1, reply_ = -1;
};

// One product and one child per size, kept for the whole run.
Product& ProductOf(int size) {
  static std::map<int, Product> products;
  return products.try_emplace(size, size).first->second;
}
ForkedWorker& WorkerOf(int size) {
  static std::map<int, ForkedWorker> workers;
  return workers.try_emplace(size, [&product = ProductOf(size)] { return product.Time(); }).first->second;
}
Lookup& TheLookup() {
  static Lookup lookup;
  return lookup;
}
ForkedWorker& LookupWorker() {
  static ForkedWorker worker([] { return TheLookup().Time(); });
  return worker;
}

void Finish(benchmark::State& state, int size) {
  state.counters["GFLOPS"] = benchmark::Counter(
      2.0 * size * size * size * static_cast<double>(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

void BM_TiledInHost(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Product& product = ProductOf(size);
  WorkerOf(size);  // the same process state in both cases: a live child
  product.Time();  // pages shared with the child since the fork are copied here, untimed
  for (auto _ : state) state.SetIterationTime(product.Time());
  Finish(state, size);
}

void BM_TiledInForkedChild(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  ForkedWorker& worker = WorkerOf(size);
  worker.Time();
  for (auto _ : state) state.SetIterationTime(worker.Time());
  Finish(state, size);
}

void BM_FindInHost(benchmark::State& state) {
  Lookup& lookup = TheLookup();
  LookupWorker();
  lookup.Time();
  for (auto _ : state) state.SetIterationTime(lookup.Time());
  state.SetItemsProcessed(state.iterations() * Lookup::kKeys);
}

void BM_FindInForkedChild(benchmark::State& state) {
  ForkedWorker& worker = LookupWorker();
  worker.Time();
  for (auto _ : state) state.SetIterationTime(worker.Time());
  state.SetItemsProcessed(state.iterations() * Lookup::kKeys);
}

// Calls of tens of milliseconds: a second's worth each, so that one slow
// call does not make the figure.
BENCHMARK(BM_TiledInHost)->Arg(256)->Arg(1024)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledInForkedChild)->Arg(256)->Arg(1024)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInHost)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInForkedChild)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

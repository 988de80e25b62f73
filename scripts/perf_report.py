#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns the benchmarks' JSON output into docs/performance.md and one PNG
plot per operator family.

    scripts/perf_report.py RESULTS_DIR DOCS_DIR
"""
import json
import math
import os
import re
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


AARCH64_JSON = "aarch64-throughput.json"


def load(results_dir):
    runs = []
    context = None
    repetitions = defaultdict(list)  # runs per case -> programs
    for name in sorted(os.listdir(results_dir)):
        if name.endswith(".json") and name != AARCH64_JSON:
            with open(os.path.join(results_dir, name)) as f:
                data = json.load(f)
            context = context or data.get("context", {})
            if data["benchmarks"]:
                repetitions[data["benchmarks"][0].get("repetitions", 1)].append(name[:-len(".json")])
            # Repeated runs report their median under the plain run name.
            medians = [dict(b, name=b["run_name"]) for b in data["benchmarks"]
                       if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"]
            runs += medians or [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    return runs, context, repetitions


# name pattern -> (family, implementation, group fields)
PATTERNS = [
    (r"BM_Zelvan(Less|Greater)<(\w+), k(\w+)>/(\d+)", "compare", "zelvan"),
    (r"BM_Scalar(Less)<(\w+), k(\w+)>/(\d+)", "compare", "scalar loop"),
    (r"BM_Eigen(Less)<(\w+), k(\w+)>/(\d+)", "compare", "Eigen"),
    (r"BM_Tuned(Less)<(\w+), k(\w+)>/(\d+)", "compare", "tuned"),
    (r"BM_CopyForCompare<(\w+), k(\w+)>/(\d+)", "compare", "copy kernel"),
    (r"BM_ReadForCompare<(\w+), k(\w+)>/(\d+)", "compare", "read kernel"),
    (r"BM_Zelvan(Select)/(\d+)", "select", "zelvan"),
    (r"BM_Scalar(Select)/(\d+)", "select", "scalar loop"),
    (r"BM_Eigen(Select)/(\d+)", "select", "Eigen"),
    (r"BM_Tuned(Select)/(\d+)", "select", "tuned"),
    (r"BM_CopyFor(Select)/(\d+)", "select", "copy kernel"),
    (r"BM_StreamsFor(Select)/(\d+)", "select", "streams kernel"),
    (r"BM_ZelvanFloorMod<(\w+), k(\w+), k(\w+)>/(\d+)", "floormod", "zelvan"),
    (r"BM_LibmFmod<(\w+), k(\w+), k(\w+)>/(\d+)", "floormod", "fmod loop"),
    (r"BM_SleefFmod<(\w+), k(\w+), k(\w+)>/(\d+)", "floormod", "SLEEF"),
    (r"BM_PortableFloorMod<kBaseline, (\w+), k(\w+), k(\w+)>/(\d+)", "floormod", "x86-64"),
    (r"BM_PortableFloorMod<kV3, (\w+), k(\w+), k(\w+)>/(\d+)", "floormod", "x86-64-v3"),
    (r"BM_PortableFloorMod<kV4, (\w+), k(\w+), k(\w+)>/(\d+)", "floormod", "x86-64-v4"),
    (r"BM_Find/(\d+)/(\d+)/(\d+)", "find", "zelvan (pool)"),
    (r"BM_FindOnCallingThread/(\d+)/(\d+)/(\d+)", "find", "calling thread"),
    (r"BM_PlainLoop/(\d+)/(\d+)/(\d+)", "find", "plain loop"),
    (r"BM_AbslFlatHashMap/(\d+)/(\d+)/(\d+)", "find", "absl::flat_hash_map"),
    (r"BM_FindSpinningPair/(\d+)/(\d+)/(\d+)", "find", "spinning pair"),
    (r"BM_FindSleepingWorkers/(\d+)/(\d+)/(\d+)", "find", "sleeping workers"),
    (r"BM_RowCopyFloor/(\d+)/(\d+)/(\d+)", "find", "row copy"),
    (r"BM_HandOffFloor/waiters:(\d+)", "handoff", "floor"),
    (r"BM_MatmulColumnMajorFloat/(\d+)/(\d+)/(\d+)", "matmul-float", "zelvan"),
    (r"BM_OpenBlasSgemm/(\d+)/(\d+)/(\d+)", "matmul-float", "OpenBLAS sgemm"),
    (r"BM_MatmulDouble/(\d+)/(\d+)/(\d+)", "matmul-double", "zelvan"),
    (r"BM_MatmulOnCallingThreadFloat/(\d+)/(\d+)/(\d+)", "matmul-float", "calling thread"),
    (r"BM_OpenBlasDgemm/(\d+)/(\d+)/(\d+)", "matmul-double", "OpenBLAS dgemm"),
]


def table_name(log2_buckets):
    return "L2-resident" if log2_buckets <= 12 else "beyond LLC"


def run_name(run):
    return run["name"].replace("/real_time", "")


def runs_named(runs, pattern):
    """(groups, run) for every run whose name matches pattern, for the benchmarks read by their counters."""
    return [(m.groups(), run) for run in runs for m in [re.fullmatch(pattern, run_name(run))] if m]


def classify(run):
    name = run_name(run)
    for pattern, family, impl in PATTERNS:
        m = re.fullmatch(pattern, name)
        if not m:
            continue
        g = m.groups()
        if family == "compare":
            if impl in ("copy kernel", "read kernel"):
                return family, impl, (None, g[0], g[1]), int(g[2]), run["bytes_per_second"] / 1e9
            return family, impl, (g[0], g[1], g[2]), int(g[3]), run["bytes_per_second"] / 1e9
        if family == "select":
            return family, impl, ("Select",), int(g[1]), run["bytes_per_second"] / 1e9
        if family == "floormod":
            return family, impl, (g[0], g[1], g[2]), int(g[3]), run["items_per_second"] / 1e6
        if family == "handoff":
            return family, impl, ("floor",), int(g[0]), 1e6 / run["items_per_second"]
        if family == "find":
            batch, log2, vs = (int(v) for v in g)
            return family, impl, (table_name(log2), vs), batch, run["items_per_second"] / 1e6
        m_, n_, k_ = g
        return family, impl, (f"{m_}x{n_}x{k_}",), int(m_) * int(n_) * int(k_), run["GFLOPS"]
    return None


# Why a pool's case reached SPEEDUP_TARGET over the calling thread or not:
# met; no two threads got there, not even without sleeping (spinning pair);
# or no pool whose workers sleep got there (sleeping workers); else the pool
# fell short.
SPEEDUP_TARGET = 1.7
VERDICTS = {"met": "met", f"pair < {SPEEDUP_TARGET}": "out of reach of two spinning threads",
            f"sleeping < {SPEEDUP_TARGET}": "out of reach of threads that sleep between calls", "missed": "missed"}


def speedup_verdict(pool, thread, pair, sleeping):
    if not (pool and thread and pair and sleeping):
        return "-"
    if pool / thread >= SPEEDUP_TARGET:
        return "met"
    if pair / thread < SPEEDUP_TARGET:
        return f"pair < {SPEEDUP_TARGET}"
    if sleeping / thread < SPEEDUP_TARGET:
        return f"sleeping < {SPEEDUP_TARGET}"
    return "missed"


def human(n):
    for unit, scale in (("M", 1 << 20), ("K", 1 << 10)):
        if n >= scale and n % scale == 0:
            return f"{n // scale}{unit}"
    return str(n)


def aarch64_section(results_dir):
    """The static AArch64 estimates of scripts/aarch64-throughput.sh, if it ran."""
    path = os.path.join(results_dir, AARCH64_JSON)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        report = json.load(f)
    cores = list(dict.fromkeys(r["core"] for r in report["rows"]))
    lines = ["## AArch64 (static estimates, llvm-mca-19)", "",
             "No Arm machine measured these: they are llvm-mca-19's estimates of each hot loop's steady state in "
             f"cache on its models of {', '.join(cores)} ({report['iterations']} iterations), from the cross "
             "build's own assembly (`scripts/aarch64-throughput.sh`). Cycles per element; `bound` is the block "
             "reciprocal throughput per element, the limit the busiest resource sets. `plain` is the plain C++ "
             "loop of the same form (bench/aarch64_plain_loops.cc) compiled by g++-12 -O3 for that core (for "
             "ampere1b, which g++-12 does not know, for ampere1). Greater<long> array-array issues three prefetch "
             "hints per block of 16 that the plain loop does not: where they take load slots its bound sits at or "
             "above the plain loop's.", "",
             "| kernel | core | elements / iteration | cycles / element | bound / element | of bound "
             "| plain cycles / element | vs plain |",
             "|---|---|---|---|---|---|---|---|"]
    for r in report["rows"]:
        plain = r.get("plain_cycles")
        plain_cells = f"{plain:.3f} | {plain / r['cycles']:.2f}" if plain else "- | -"
        lines.append(f"| {r['kernel']} | {r['core']} | {r['elements']:.0f} | {r['cycles']:.3f} | {r['bound']:.3f} "
                     f"| {r['cycles'] / r['bound']:.2f} | {plain_cells} |")
    return lines + [""]


def spread(values, fmt="{:.2f}"):
    """'a-b' for the lowest and highest of values, or '-' when there are none."""
    values = [v for v in values if v]
    if not values:
        return "-"
    lo, hi = min(values), max(values)
    return fmt.format(lo) if fmt.format(lo) == fmt.format(hi) else f"{fmt.format(lo)}-{fmt.format(hi)}"


def main():
    results_dir, docs_dir = sys.argv[1], sys.argv[2]
    runs, context, repetitions = load(results_dir)
    data = defaultdict(dict)  # (family, group) -> {(impl, x): value}
    sleef = next((r.get("label") for r in runs if r["name"].startswith("BM_SleefFmod") and r.get("label")), "?")
    tuned = next((r.get("label") for r in runs if r["name"].startswith("BM_Tuned") and r.get("label")), None)
    for run in runs:
        c = classify(run)
        if c:
            family, impl, group, x, value = c
            data[(family, group)][(impl, x)] = value

    def value(family, group, impl, x):
        return data.get((family, group), {}).get((impl, x))

    def ratio(a, b):
        return f"{a / b:.2f}" if a and b else "-"

    def cell(v):
        return f"{v:.2f}" if v else "-"

    def groups(family):
        return sorted(((g, v) for (f, g), v in data.items() if f == family), key=lambda gv: str(gv[0]))

    def sizes(values):
        return sorted({x for (_, x) in values})

    def compare_case(group):
        op, t, form = group
        return f"{op}<{t}> {form}"

    # --- Figures the summary draws on.
    compare_vs_eigen, compare_of_copy, compare_losses = [], [], []
    for group, values in groups("compare"):
        if group[0] is None:
            continue
        _, t, form = group
        for n in sizes(values):
            z = value("compare", group, "zelvan", n)
            e = value("compare", ("Less", t, form), "Eigen", n)
            c = value("compare", (None, t, form), "copy kernel", n)
            if n <= 4096 and e:
                compare_vs_eigen.append(z / e)
                if z < e:
                    compare_losses.append(f"{compare_case(group)} at {human(n)}: {z / e:.2f} of Eigen")
            if n >= 1 << 24 and c:
                compare_of_copy.append(z / c)
                if z < 0.9 * c:
                    compare_losses.append(f"{compare_case(group)} at {human(n)}: {z / c:.2f} of a copy")
    select_vs_eigen, select_of_streams, select_losses = [], [], []
    for n in sizes(data.get(("select", ("Select",)), {})):
        z, e, t = (value("select", ("Select",), i, n) for i in ("zelvan", "Eigen", "streams kernel"))
        if n <= 4096 and e:
            select_vs_eigen.append(z / e)
            if z < e:
                select_losses.append(f"{human(n)}: {z / e:.2f} of Eigen")
        if n >= 1 << 24 and t:
            select_of_streams.append(z / t)
            if z < 0.9 * t:
                select_losses.append(f"{human(n)}: {z / t:.2f} of the streams kernel")
    floormod_vs_sleef, floormod_losses = defaultdict(list), []
    for group, values in groups("floormod"):
        for n in sizes(values):
            z, f, sl = (value("floormod", group, i, n) for i in ("zelvan", "fmod loop", "SLEEF"))
            if sl:
                floormod_vs_sleef[group[2]].append(z / sl)
                if z < sl:
                    floormod_losses.append(f"{group[0]} {group[1]} {group[2]}: {z / sl:.2f} of SLEEF")

    def squares(family, impl):
        """(n, GFLOP/s) of impl on the n x n x n problems."""
        found = []
        for (fam, group), values in data.items():
            dims = group[0].split("x") if fam == family else []
            if len(set(dims)) == 1:
                found += [(int(dims[0]), v) for (i, _), v in values.items() if i == impl]
        return sorted(found)

    def matmul_row(family, peer):
        z, o = dict(squares(family, "zelvan")), dict(squares(family, peer))
        common = [n for n in sorted(z) if n in o]
        wins = [n for n in common if z[n] >= 0.95 * o[n]]
        losing = [n for n in common if z[n] < 0.9 * o[n]]
        return z, o, common, wins, losing

    # Find: the pool against the calling thread, and the calling thread
    # against the plain loop (paired) and absl.
    find_crossover = {}
    for group, values in groups("find"):
        batches = [n for n in sizes(values) if value("find", group, "zelvan (pool)", n)
                   and value("find", group, "calling thread", n)]
        wins = [n for n in batches if value("find", group, "zelvan (pool)", n) >= value("find", group, "calling thread", n)]
        # The smallest batch from which the pool wins at every larger one.
        from_ = next((n for n in batches if all(m in wins for m in batches if m >= n)), None)
        find_crossover[group] = from_
    besides = runs_named(runs, r"BM_CallingThreadBesidePlain/(\d+)/(\d+)/(\d+)")
    of_plain = defaultdict(list)  # batch -> of_plain over tables
    thread_losses = []
    for (batch, log2, vs), run in besides:
        of_plain[int(batch)].append(run["of_plain"])
        if run["of_plain"] < 1:
            thread_losses.append((run["of_plain"], f"{human(int(batch))} keys, {table_name(int(log2))}, {vs} floats: "
                                                   f"{run['of_plain']:.2f} of the plain loop"))
    thread_losses = [text for _, text in sorted(thread_losses)]
    thread_vs_absl = [value("find", g, "calling thread", n) / value("find", g, "absl::flat_hash_map", n)
                      for g, vals in groups("find") for n in sizes(vals)
                      if value("find", g, "calling thread", n) and value("find", g, "absl::flat_hash_map", n)]
    hosts = {}  # (table, vs, batch) -> (1 thread, 2 threads) for each entry point
    for impl, pattern in (("calling thread", r"BM_FindOnCallingThreadHosts/(\d+)/(\d+)/(\d+)/threads:2"),
                          ("plain loop", r"BM_PlainLoopHosts/(\d+)/(\d+)/(\d+)/threads:2"),
                          ("zelvan (pool)", r"BM_FindHosts/(\d+)/(\d+)/(\d+)/threads:2")):
        for (batch, log2, vs), run in runs_named(runs, pattern):
            group = (table_name(int(log2)), int(vs))
            one = value("find", group, impl, int(batch))
            hosts[(group, int(batch), impl)] = (one, run["items_per_second"] / 1e6)
    scaling = [two / one for (g, b, impl), (one, two) in hosts.items() if impl == "calling thread" and one]

    # Per call, on tiny inputs.
    per_call = defaultdict(dict)  # operator -> {(who, n): ns}
    for (op, who, n), run in runs_named(runs, r"PerCall/([^/]+)/(zelvan|inline)/(\d+)"):
        per_call[op][(who, int(n))] = run["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[run["time_unit"]]

    # --- The page: a summary for a reader with one minute, the plots, then
    # the details. No table is wider than eight columns.
    lines = ["# Performance", ""]
    lines.append(
        "Generated by `scripts/bench.sh` from one fresh Release build: every peer measured in the same run, each "
        "case " + " or ".join(f"{'once' if count == 1 else f'{count} times'} ({', '.join(programs)})"
                              for count, programs in sorted(repetitions.items(), reverse=True))
        + ", the cases interleaved at random; tables show medians. "
        f"Machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz "
        f"({context.get('host_name', '')}), {context.get('date', '')}. Single thread unless said.")
    lines += ["", "## Summary", "",
              "zelvan ÷ peer is the library's throughput over the peer's on the same work (above 1: the library is "
              "faster); `cache` is 1K-4K elements, `memory` 16M elements and up.", "",
              "| operator | peer | zelvan ÷ peer | where it loses | use |", "|---|---|---|---|---|"]
    lines.append(f"| Less, Greater | Eigen (cache); a copy of the same bytes (memory) "
                 f"| {spread(compare_vs_eigen)} (cache); {spread(compare_of_copy)} of a copy (memory) "
                 f"| {'; '.join(compare_losses[:3]) or 'nowhere measured'} | any size, on the calling thread |")
    lines.append(f"| Select | Eigen (cache); its four streams alone (memory) | {spread(select_vs_eigen)} (cache); "
                 f"{spread(select_of_streams)} of the streams (memory) | {'; '.join(select_losses[:3]) or 'nowhere measured'} "
                 "| any size |")
    lines.append(f"| FloorMod | SLEEF {sleef} fmod | "
                 + "; ".join(f"{spread(v)} {q.lower()}" for q, v in sorted(floormod_vs_sleef.items()))
                 + f" | {'; '.join(floormod_losses[:3]) or 'nowhere measured'} | any size; bits of fmodf/fmod |")
    for family, peer, title in (("matmul-float", "OpenBLAS sgemm", "Matmul, column-major float (tiled)"),
                                ("matmul-double", "OpenBLAS dgemm", "Matmul, double")):
        z, o, common, wins, losing = matmul_row(family, peer)
        calling = dict(squares(family, "calling thread"))
        loses = (f"n ≤ {max(losing)}: {spread([z[n] / o[n] for n in losing])} (a parallel region per call)"
                 if losing else "nowhere measured")
        use = ("MatmulOnCallingThread up to n = " + str(max(losing)) + f" ({spread([calling[n] / o[n] for n in calling if n in o])} of one "
               "sgemm at n = " + ", ".join(str(n) for n in sorted(calling)) + "); Matmul above"
               if losing and calling else "either")
        lines.append(f"| {title} | one {peer}, all cores | {spread([z[n] / o[n] for n in wins])} from n = "
                     f"{min(wins) if wins else '-'} | {loses} | {use} |")
    crossover = [b for b in find_crossover.values() if b]
    lines.append(f"| Find (pool) | FindOnCallingThread | {spread([value('find', g, 'zelvan (pool)', n) / value('find', g, 'calling thread', n) for g, vals in groups('find') for n in sizes(vals) if n >= 65536 and value('find', g, 'zelvan (pool)', n) and value('find', g, 'calling thread', n)])} "
                 f"from 64K keys | below {human(max(crossover)) if crossover else '-'} keys on some table: a worker's "
                 "wake-up a call | batches of 64K keys and up from one host thread |")
    lines.append(f"| FindOnCallingThread | the plain ten-line loop (paired); absl::flat_hash_map "
                 f"| {spread(of_plain.get(1, []))} at 1 key, {spread([r for b, v in of_plain.items() if b >= 16 for r in v])} "
                 f"from 16; {spread(thread_vs_absl)} of absl | {'; '.join(thread_losses[:3]) or 'nowhere measured'} "
                 f"| small batches, and host threads of their own "
                 f"({spread(scaling)}× with two at once) |")
    lines.append("")
    if crossover:
        lines += ["Find on the pool overtakes FindOnCallingThread from "
                  + ", ".join(f"{human(b)} keys ({g[0]}, {g[1]} floats)" for g, b in sorted(find_crossover.items()) if b)
                  + " here: below that, use FindOnCallingThread.", ""]
    if per_call:
        lines += ["### One call on tiny inputs", "",
                  "Nanoseconds a call, in cache, beside the loop a host writes inline for the same work (for "
                  "FloorMod, a loop of fmodf/fmod calls; for Find, the plain probe loop on a cached table); Find "
                  "on the pool pays a worker's wake-up.", "",
                  "| operator | 1: zelvan | 1: inline | 8: zelvan | 8: inline | 64: zelvan | 64: inline |",
                  "|---|---|---|---|---|---|---|"]
        order = ["Less<int>", "Less<long>", "FloorMod<float>", "FloorMod<double>", "Select<long>",
                 "FindOnCallingThread", "Find"]
        for op in sorted(per_call, key=lambda o: order.index(o) if o in order else len(order)):
            cells = " | ".join(f"{per_call[op].get((who, n), 0):.1f}" if per_call[op].get((who, n)) else "-"
                               for n in (1, 8, 64) for who in ("zelvan", "inline"))
            lines.append(f"| {op} | {cells} |")
        lines.append("")

    # The summary is what a reader with one minute reads: it must fit.
    if len(lines) > 40:
        sys.exit(f"perf_report: the summary has {len(lines)} lines, more than 40")

    # --- Plots.
    os.makedirs(os.path.join(docs_dir, "plots"), exist_ok=True)
    plots = []

    def plot(name, title, ylabel, series, xlabel="elements", legend="best", legend_columns=1, ymin=None):
        fig, ax = plt.subplots(figsize=(7, 4.2))
        for label, points, style in series:
            if points:
                xs, ys = zip(*sorted(points))
                ax.plot(xs, ys, style, label=label)
        ax.set_xscale("log", base=2)
        if ymin is not None:
            ax.set_ylim(bottom=ymin)
        ax.set_title(title)
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if any(points for _, points, _ in series):
            # A smoke run can leave a plot without points, and an empty
            # legend warns.
            ax.legend(fontsize=8, loc=legend, ncol=legend_columns)
        fig.tight_layout()
        path = os.path.join(docs_dir, "plots", f"{name}.png")
        fig.savefig(path, dpi=110)
        plt.close(fig)
        plots.append((title, f"plots/{name}.png"))

    def points(family, group, impl):
        return [(x, v) for (i, x), v in data.get((family, group), {}).items() if i == impl]

    def peak(family, peer):
        """The peer's GFLOP/s at the largest problem: the machine's peak for that type."""
        best = max(((x, group[0], v) for (fam, group), values in data.items() if fam == family
                    for (impl, x), v in values.items() if impl == peer), default=(0, "-", None))
        return best[1], best[2]

    plot("compare", "Less<long> array-array", "GB/s",
         [("zelvan", points("compare", ("Less", "long", "AA"), "zelvan"), "o-"),
          ("scalar loop", points("compare", ("Less", "long", "AA"), "scalar loop"), "s--"),
          ("Eigen", points("compare", ("Less", "long", "AA"), "Eigen"), "^--"),
          ("copy kernel (streaming limit)", points("compare", (None, "long", "AA"), "copy kernel"), "k:")])
    plot("select", "Select<long>", "GB/s",
         [(i, points("select", ("Select",), i), s) for i, s in
          (("zelvan", "o-"), ("scalar loop", "s--"), ("Eigen", "^--"), ("copy kernel", "k:"))])
    plot("floormod", "FloorMod<float> array-array, small and wide quotients", "M elements/s",
         [(f"{label}, {q.lower()}", points("floormod", ("float", "AA", q), i), s + line) for q, line in
          (("Small", "-"), ("Wide", "--")) for label, i, s in
          (("zelvan", "zelvan", "o"), ("fmod loop", "fmod loop", "s"), (f"SLEEF {sleef}", "SLEEF", "^"))],
         legend_columns=2)
    plot("find", "Find, valueSize 16, table beyond LLC", "M keys/s",
         [(i, points("find", ("beyond LLC", 16), i), s) for i, s in
          (("zelvan (pool)", "o-"), ("calling thread", "s--"), ("plain loop", "v:"), ("absl::flat_hash_map", "^--"))],
         xlabel="keys")
    matmul = []
    for family, peer, type_ in (("matmul-float", "OpenBLAS sgemm", "float"), ("matmul-double", "OpenBLAS dgemm",
                                                                              "double")):
        blas = squares(family, peer)
        shape, top = peak(family, peer)
        matmul += [(f"zelvan {type_}", squares(family, "zelvan"), "o-"), (peer, blas, "s--")]
        if blas and top:
            ns = [n for n, _ in blas]
            matmul.append((f"{type_} peak ({shape})", [(min(ns), top), (max(ns), top)], "k:"))
    plot("matmul", "Matmul, column-major squares", "GFLOP/s", matmul, xlabel="n (n x n x n)",
         legend="lower right", legend_columns=2, ymin=0)
    lines += ["## Plots", ""] + [f"![{t}]({p})" for t, p in plots] + [""]

    # --- Details.
    tuned_text = (f"`tuned` is a hand-written {tuned} kernel of the same form (bench/tuned_peer.h), the mark the "
                  "library's x86 kernels are held to in cache." if tuned else
                  "`tuned` (a hand-written AVX2 or AVX-512BW kernel) did not run: the CPU has neither.")
    lines += ["## Less / Greater", "",
              "GB/s of traffic (bytes read plus written). `copy` is a memcpy moving the same bytes: the streaming "
              "limit of one core. `read` only reads the compare's inputs, into a reduction, and writes nothing: "
              "from 16M elements on it is one core's read bandwidth for those inputs. " + tuned_text, "",
              "| case | n | zelvan | scalar loop | Eigen | tuned | copy | read |", "|---|---|---|---|---|---|---|---|"]
    compare_rows = []
    for group, values in groups("compare"):
        if group[0] is None:
            continue
        _, t, form = group
        for n in sizes(values):
            z = value("compare", group, "zelvan", n)
            peers = [value("compare", ("Less", t, form), i, n) for i in ("scalar loop", "Eigen", "tuned")]
            walls = [value("compare", (None, t, form), i, n) for i in ("copy kernel", "read kernel")]
            compare_rows.append((compare_case(group), n, z, peers, walls))
            lines.append(f"| {compare_case(group)} | {human(n)} | {cell(z)} | "
                         + " | ".join(cell(v) for v in peers + walls) + " |")
    lines += ["", "The same as ratios: zelvan over each.", "",
              "| case | n | vs scalar | vs Eigen | of tuned | of copy | of read |", "|---|---|---|---|---|---|---|"]
    for case, n, z, peers, walls in compare_rows:
        lines.append(f"| {case} | {human(n)} | " + " | ".join(ratio(z, v) for v in peers + walls) + " |")
    lines.append("")

    lines += ["## Select", "",
              "GB/s of traffic. `streams` reads and writes Select's four arrays the same way with no selection "
              "(out = x ^ y, the condition bytes reduced): the memory system's limit for this access pattern. "
              "`tuned` as for the compares.", "",
              "| n | zelvan | scalar loop | Eigen | tuned | copy | streams |", "|---|---|---|---|---|---|---|"]
    select_rows = []
    for n in sizes(data.get(("select", ("Select",)), {})):
        z, *others = (value("select", ("Select",), i, n)
                      for i in ("zelvan", "scalar loop", "Eigen", "tuned", "copy kernel", "streams kernel"))
        select_rows.append((n, z, others))
        lines.append(f"| {human(n)} | {cell(z)} | " + " | ".join(cell(v) for v in others) + " |")
    lines += ["", "| n | vs scalar | vs Eigen | of tuned | of copy | of streams |", "|---|---|---|---|---|---|"]
    for n, z, others in select_rows:
        lines.append(f"| {human(n)} | " + " | ".join(ratio(z, v) for v in others) + " |")
    lines.append("")

    lines += ["## FloorMod", "",
              "Million elements/s; every zelvan result is bit-identical to fmodf/fmod. Quotients: `Small` below "
              "2^24; `Wide` from 2^24 to 2^60 (float) or 2^53 to 2^100 (double); `Beyond` from there to 2^200 or "
              "2^1900, with divisors large enough that no remainder is subnormal; `RandomBits` uniform over bit "
              "patterns, whose subnormal operands and remainders zelvan hands to fmodf/fmod. SLEEF is not exact on "
              "every input of the last class.", "",
              f"| case | quotients | n | zelvan | fmod loop | SLEEF {sleef} | vs fmod | vs SLEEF |",
              "|---|---|---|---|---|---|---|---|"]
    classes = ["Small", "Wide", "Beyond", "RandomBits"]
    for group, values in sorted(groups("floormod"), key=lambda gv: (classes.index(gv[0][2]), gv[0][0], gv[0][1])):
        for n in sizes(values):
            z, f, sl = (value("floormod", group, i, n) for i in ("zelvan", "fmod loop", "SLEEF"))
            lines.append(f"| {group[0]} {group[1]} | {group[2]} | {human(n)} | {z:.1f} | {cell(f)} | {cell(sl)} "
                         f"| {ratio(z, f)} | {ratio(z, sl)} |")
    levels = ("x86-64", "x86-64-v3", "x86-64-v4")
    portable = [(group, n) for group, values in groups("floormod") for n in sizes(values)
                if any(value("floormod", group, level, n) for level in levels)]
    if portable:
        lines += ["", "The portable kernel as each x86-64 level builds it (the code a CPU of that level runs; a "
                  "level this CPU lacks is left out), beside the kernel zelvan picks here; million elements/s.", "",
                  "| case | quotients | n | zelvan | " + " | ".join(levels) + " |", "|---|---|---|---|---|---|---|"]
        for group, n in sorted(portable, key=lambda gn: (classes.index(gn[0][2]), gn[0][0], gn[0][1])):
            lines.append(f"| {group[0]} {group[1]} | {group[2]} | {human(n)} | "
                         + " | ".join(cell(value("floormod", group, i, n)) for i in ("zelvan",) + levels) + " |")
    lines.append("")

    lines += ["## Find", "",
              "Million keys/s, half of the keys present, tables half full. Every call takes the next batch of a "
              "1M-key stream, so no run repeats the keys of the last. `pool` is Find, on every worker; the others "
              "run on the calling thread: `calling thread` is FindOnCallingThread, `plain loop` the ten-line loop "
              "a host would write (bench/find_bench.cc), `absl` an absl::flat_hash_map from key to row index that "
              "copies the rows as the library does (but always through memmove for long rows). `row copy` is the "
              "floor under one thread's lookup: every key's source row known in advance, only the copy left.", "",
              "| table | valueSize | batch | pool | calling thread | plain loop | absl | row copy |",
              "|---|---|---|---|---|---|---|---|"]
    for group, values in groups("find"):
        for n in sizes(values):
            cells = " | ".join(cell(value("find", group, i, n)) for i in
                               ("zelvan (pool)", "calling thread", "plain loop", "absl::flat_hash_map", "row copy"))
            lines.append(f"| {group[0]} | {group[1]} | {human(n)} | {cells} |")
    lines.append("")
    if besides:
        lines += ["FindOnCallingThread against the plain loop, paired: the two in alternate blocks of calls within "
                  "one benchmark, each block timed, so that both meet the host in the same state (on this VM a "
                  "table beyond the caches drifts by tens of percent between separate runs). Nanoseconds a key.",
                  "", "| table | valueSize | batch | plain loop | calling thread | of plain |", "|---|---|---|---|---|---|"]
        for (batch, log2, vs), run in sorted(besides, key=lambda b: (int(b[0][1]), int(b[0][2]), int(b[0][0]))):
            lines.append(f"| {table_name(int(log2))} | {vs} | {human(int(batch))} | {run['plain_ns']:.1f} "
                         f"| {run['calling_ns']:.1f} | {run['of_plain']:.2f} |")
        lines.append("")
    if hosts:
        lines += ["Two host threads calling at once, each with its own batches: million keys/s of both together, "
                  "beside one thread alone (the first table).", "",
                  "| table | valueSize | batch | entry point | 1 thread | 2 threads | scaling |",
                  "|---|---|---|---|---|---|---|"]
        for (group, batch, impl), (one, two) in sorted(hosts.items(), key=lambda h: (str(h[0][0]), h[0][1], h[0][2])):
            lines.append(f"| {group[0]} | {group[1]} | {human(batch)} | {impl} | {cell(one)} | {cell(two)} "
                         f"| {ratio(two, one)} |")
        lines.append("")
    lines += ["The pool's speed-up over the calling thread from 64K keys. `spinning pair` splits each batch between "
              "the calling thread and a second thread that is already running, so no wake-up is paid: the ceiling "
              "for two threads on this machine at that moment. `sleeping workers` is the pool's design with nothing "
              "else (workers asleep on one condition variable between batches, woken one per block, no task "
              "objects). `1.7×` tells whether the pool reached 1.7× the calling thread and, where not, whether the "
              "spinning pair (`pair < 1.7`) or the sleeping workers (`sleeping < 1.7`) stayed under it as well.", "",
              "| table | valueSize | batch | pool | spinning pair | sleeping workers | pool ÷ sleeping | 1.7× |",
              "|---|---|---|---|---|---|---|---|"]
    verdicts = defaultdict(int)
    of_sleeping = []
    for group, values in groups("find"):
        for n in sizes(values):
            z, t, p_, w = (value("find", group, i, n) for i in
                           ("zelvan (pool)", "calling thread", "spinning pair", "sleeping workers"))
            verdict = speedup_verdict(z, t, p_, w)
            if verdict == "-":
                continue
            verdicts[verdict] += 1
            of_sleeping.append(z / w)
            lines.append(f"| {group[0]} | {group[1]} | {human(n)} | {ratio(z, t)} | {ratio(p_, t)} | {ratio(w, t)} "
                         f"| {ratio(z, w)} | {verdict} |")
    lines.append("")
    if of_sleeping:
        mean = math.exp(sum(math.log(r) for r in of_sleeping) / len(of_sleeping))
        lines += [f"Of {len(of_sleeping)} cases, the pool's 1.7× over the calling thread is "
                  + ", ".join(f"{VERDICTS[v]} in {verdicts[v]}" for v in VERDICTS if verdicts[v])
                  + f". The pool runs at {mean:.2f} of the sleeping workers (geometric mean; "
                  f"{min(of_sleeping):.2f} to {max(of_sleeping):.2f}).", ""]
    floors = sorted((x, f) for (_, x), f in data.get(("handoff", ("floor",)), {}).items())
    placements = runs_named(runs, r"BM_FindPlacement/(\d+)/(\d+)/(\d+)")
    if placements:
        wake = floors[0][1] if floors else None
        lines += ["Where the host ran the pool's blocks: a batch is `concurrent` when every block started before the "
                  "first one ended. The speed-ups divide the calling thread's time per batch by the mean time of "
                  "each kind of batch. `last start` is how long after the call the last block started, `return` how "
                  "long after the last block ended the caller was back (µs, averaged over all batches).", "",
                  "| table | valueSize | batch | concurrent | speedup, concurrent | speedup, serialised | last start "
                  "| return |", "|---|---|---|---|---|---|---|---|"]
        for (batch, log2, vs), run in sorted(placements, key=lambda p: (int(p[0][1]), int(p[0][2]), int(p[0][0]))):
            table = table_name(int(log2))
            n = int(batch)
            thread = value("find", (table, int(vs)), "calling thread", n)
            per_batch = n / thread if thread else None  # µs on the calling thread

            def speedup(us):
                return f"{per_batch / us:.2f}" if per_batch and us else "-"
            lines.append(f"| {table} | {vs} | {human(n)} | {run['concurrent']:.2f} "
                         f"| {speedup(run['concurrent_us'])} | {speedup(run['serial_us'])} "
                         f"| {run['last_start_us']:.1f} | {run['return_us']:.1f} |")
        lines.append("")
    paired = {(table_name(int(log2)), int(vs)): run
              for (log2, vs), run in runs_named(runs, r"BM_FindBesideFloor/1/(\d+)/(\d+)")}
    if floors:
        lines += ["A 1-key call on the pool, in µs, beside the floor under it: posting one task to threads blocked on "
                  "one condition variable and polling until the woken one answers (with 1 waiting thread, and with "
                  f"as many as the pool has, {floors[-1][0]}). The `paired` columns alternate a 1-key Find with that "
                  "floor call by call; `added` is what the library adds to the wake-up.", "",
                  "| table | valueSize | 1-key Find | floor, 1 waiting | floor, pool's | paired: Find | paired: floor "
                  "| added |", "|---|---|---|---|---|---|---|---|"]
        for group, values in groups("find"):
            z = value("find", group, "zelvan (pool)", 1)
            if not z:
                continue
            pair = paired.get(group)
            pair_cells = (f"{pair['find_us']:.1f} | {pair['floor_us']:.1f} | "
                          f"{pair['find_us'] - pair['floor_us']:+.1f}" if pair else "- | - | -")
            lines.append(f"| {group[0]} | {group[1]} | {1 / z:.1f} | {floors[0][1]:.1f} | {floors[-1][1]:.1f} "
                         f"| {pair_cells} |")
        lines.append("")

    for family, peer, title in (("matmul-float", "OpenBLAS sgemm", "Matmul, column-major float (tiled)"),
                                ("matmul-double", "OpenBLAS dgemm", "Matmul, double")):
        shape, top = peak(family, peer)
        calling = family == "matmul-float"
        lines += [f"## {title}", "", f"GFLOP/s; the peer is one {peer} call over the whole matrices with OpenBLAS "
                  f"on every core. The machine's peak, as that call measures it at the largest size ({shape}), is "
                  f"{cell(top)} GFLOP/s." + (" `calling thread` is MatmulOnCallingThread, one sgemm call behind the "
                                             "library's checks." if calling else ""), "",
                  "| m x n x k | zelvan | OpenBLAS | ratio |" + (" calling thread | ratio |" if calling else ""),
                  "|---|---|---|---|" + ("---|---|" if calling else "")]
        for (fam, group), values in sorted(data.items(), key=lambda kv: min(x for (_, x) in kv[1])):
            if fam != family:
                continue
            for n in sizes(values):
                z, o = value(fam, group, "zelvan", n), value(fam, group, peer, n)
                row = f"| {group[0]} | {cell(z)} | {cell(o)} | {ratio(z, o)} |"
                if calling:
                    c = value(fam, group, "calling thread", n)
                    row += f" {cell(c)} | {ratio(c, o)} |"
                lines.append(row)
        lines.append("")

    forked = defaultdict(dict)  # case -> {"Host"|"ForkedChild": GFLOP/s or M keys/s}
    timed = r"(?:/min_time:[\d.]+)?/manual_time"
    for (where, n), run in runs_named(runs, r"BM_TiledIn(Host|ForkedChild)/(\d+)" + timed):
        forked[f"Matmul {n}^3, GFLOP/s"][where] = run["GFLOPS"]
    for (where,), run in runs_named(runs, r"BM_FindIn(Host|ForkedChild)" + timed):
        forked["Find 1M keys, M keys/s"][where] = run["items_per_second"] / 1e6
    if forked:
        lines += ["## Operators in a forked child", "",
                  "A host that has used the operator, and a child forked from it (a pre-fork server's worker). "
                  "Matmul: column-major float with OpenBLAS's serial build (it survives fork) in both; the child's "
                  "tiles run on the library's pool. Find: 1M keys on a 4M-bucket table of 16-float rows, half "
                  "present.", "",
                  "| case | host | forked child | child / host |", "|---|---|---|---|"]
        for case in sorted(forked):
            host, child = forked[case].get("Host"), forked[case].get("ForkedChild")
            lines.append(f"| {case} | {cell(host)} | {cell(child)} | {ratio(child, host)} |")
        lines.append("")

    lines += aarch64_section(results_dir)
    # The hand-written record of the tuning experiments, kept beside the page.
    notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "performance-notes.md")
    if os.path.exists(notes):
        with open(notes) as f:
            lines += f.read().rstrip("\n").split("\n") + [""]
    wide = [line for line in lines if line.startswith("|") and line.count("|") - 1 > 8]
    if wide:
        sys.exit(f"perf_report: a table wider than 8 columns: {wide[0]}")
    with open(os.path.join(docs_dir, "performance.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

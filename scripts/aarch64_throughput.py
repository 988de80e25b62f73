#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Static throughput of the AArch64 hot loops, by llvm-mca-19's models of
Neoverse N1, N2, V1 and V2, HiSilicon TSV110 and AmpereOne (ampere1 and
ampere1b).

Each kernel file is compiled to assembly exactly as the cross build compiles
it (its command from the build's compile database), so the loop measured is
the loop shipped. The hot loop of a kernel is the innermost loop of its
function (or of a function it calls) that stores the most; its elements per
iteration follow from the bytes it stores. Beside each kernel stands the
plain C++ loop of the same form (bench/aarch64_plain_loops.cc) compiled by
the cross compiler for that core.

Figures are per element: llvm-mca's cycles per iteration and its block
reciprocal throughput (the bound the busiest resource sets), each divided
by the elements an iteration handles. They are static estimates of the
steady state in cache, not measurements.

    scripts/aarch64_throughput.py BUILD_DIR [--json FILE] [--check]

--check fails unless every compare and Select loop is within 1.15 of its own
bound on every core, and at or below the plain loop's cycles per element
there, or else carries the prefetch hints the plain loop lacks and has a
bound no lower than the plain loop's: its hints take load slots the plain
loop leaves free, so the slack rule is the one it is held to.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MCA = "llvm-mca-19"
CXX = "aarch64-linux-gnu-g++"
ITERATIONS = 500
BOUND_SLACK = 1.15

# llvm-mca's name for the core, and GCC 12's: the server cores hosts run.
# GCC 12 knows no AmpereOne-B; its plain loop is compiled for AmpereOne.
CORES = [("neoverse-n1", "neoverse-n1"), ("neoverse-n2", "neoverse-n2"), ("neoverse-v1", "neoverse-v1"),
         ("neoverse-v2", "demeter"), ("tsv110", "tsv110"), ("ampere1", "ampere1"), ("ampere1b", "ampere1")]

# Kernel, source, function (demangled, up to its parameter list), an
# instruction its hot loop holds, bytes stored per element, plain loop,
# whether --check holds it to the bounds.
COMPARE = "src/elementwise/compare_neon.cc"
FLOOR_MOD = "src/elementwise/floor_mod_neon.cc"
KERNELS = [
    ("Greater<int> AA", COMPARE, "zelvan::neon::Greater(int const*, int const*,", r"cmgt\s+v", 1, "greater_int_aa",
     True),
    ("Greater<int> AS", COMPARE, "zelvan::neon::Greater(int const*, int,", r"cmgt\s+v", 1, "greater_int_as", True),
    ("Greater<int> SA", COMPARE, "zelvan::neon::Greater(int, int const*,", r"cmgt\s+v", 1, "greater_int_sa", True),
    ("Greater<long> AA", COMPARE, "zelvan::neon::Greater(long const*, long const*,", r"cmgt\s+v", 1,
     "greater_long_aa", True),
    ("Greater<long> AS", COMPARE, "zelvan::neon::Greater(long const*, long,", r"cmgt\s+v", 1, "greater_long_as",
     True),
    ("Greater<long> SA", COMPARE, "zelvan::neon::Greater(long, long const*,", r"cmgt\s+v", 1, "greater_long_sa",
     True),
    ("Select<long>", "src/elementwise/select_neon.cc", "zelvan::neon::Select(", r"bsl\s+v", 8, "select_long", True),
    ("FloorMod<float> AA", FLOOR_MOD, "zelvan::neon::FloorMod(float const*, float const*,", r"fdiv\s+v", 4, None,
     False),
    ("FloorMod<double> AA", FLOOR_MOD, "zelvan::neon::FloorMod(double const*, double const*,", r"fdiv\s+v", 8, None,
     False),
    ("Find probes", "src/lookup/probe_four.cc", "zelvan::Lookup::ProbeFourEach(", r"ldr\s", 8, None, False),
]
# The plain loops' hot loops: any store will do.
PLAIN_SIGNATURE = r"\bst"
PLAIN_SOURCE = "bench/aarch64_plain_loops.cc"


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def compile_commands(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        return {os.path.realpath(e["file"]): e for e in json.load(f)}


def assembly_of_kernel(db, source, out):
    """The source's assembly, compiled as the build compiles it."""
    entry = db[os.path.realpath(os.path.join(ROOT, source))]
    args = shlex.split(entry["command"])
    i = args.index("-o")
    args[i + 1] = out
    args = [a for a in args if a != "-c"] + ["-S"]
    subprocess.run(args, check=True, cwd=entry["directory"])


def functions(asm_path):
    """{demangled name: [lines]} of the functions in an assembly file."""
    bodies, current = {}, None
    for line in open(asm_path):
        line = line.rstrip("\n")
        m = re.match(r"^([A-Za-z_.$][\w.$]*):", line)
        if m and not m.group(1).startswith(".L"):
            current = m.group(1)
            bodies[current] = []
        elif current is not None:
            bodies[current].append(line)
    names = list(bodies)
    demangled = run(["c++filt"], input="\n".join(names)).split("\n")
    return {d: bodies[n] for n, d in zip(names, demangled)}


BRANCH = re.compile(r"^\s+(b(?:\.?(?:eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al))?|cbn?z|tbn?z)\s+"
                    r"(?:[^,]+,\s*)*(\.L\w+)\s*$")
LABEL = re.compile(r"^(\.L\w+):")
CALL = re.compile(r"^\s+(?:bl|b)\s+([A-Za-z_]\w*)\s*$")


def instructions(lines):
    """The instruction lines, without labels, directives and comments."""
    return [l for l in lines if re.match(r"^\s+[a-z]", l) and not re.match(r"^\s+\.", l)]


def stored_bytes(line):
    """Bytes one AArch64 store instruction writes."""
    m = re.match(r"^\s+(\w+)\s*(.*)$", line)
    if not m:
        return 0
    op, operands = m.group(1), m.group(2)
    size = {"q": 16, "d": 8, "s": 4, "h": 2, "b": 1, "x": 8, "w": 4}
    if op in ("str", "stur", "stnp", "stp"):
        regs = re.findall(r"\b([qdshbxw])\d+\b", operands.split("[")[0])
        return sum(size[r] for r in regs)
    if op in ("strb", "sturb"):
        return 1
    if op in ("strh", "sturh"):
        return 2
    if re.match(r"st[1-4]$", op):
        lane = re.search(r"\.([bhsd])\}\[\d+\]", operands)
        if lane:
            return {"b": 1, "h": 2, "s": 4, "d": 8}[lane.group(1)] * int(op[2])
        lists = re.findall(r"v(\d+)\.(\d+)([bhsd])", operands.split("[")[0])
        span = re.search(r"v(\d+)\.\w+\s*-\s*v(\d+)\.", operands)
        count = int(span.group(2)) - int(span.group(1)) + 1 if span else len(lists)
        lanes, kind = int(lists[0][1]), lists[0][2]
        return count * lanes * {"b": 1, "h": 2, "s": 4, "d": 8}[kind]
    return 0


def innermost_loops(lines):
    """(start, end) line ranges of the loops that hold no other loop."""
    labels = {m.group(1): i for i, l in enumerate(lines) for m in [LABEL.match(l)] if m}
    loops = []
    for j, l in enumerate(lines):
        m = BRANCH.match(l)
        if m and m.group(2) in labels and labels[m.group(2)] < j:
            loops.append((labels[m.group(2)], j))
    return [a for a in loops if not any(b != a and a[0] <= b[0] and b[1] <= a[1] for b in loops)]


def hot_loop(funcs, name, signature, depth=1):
    """(bytes stored, instruction lines) of name's hot loop: of its
    innermost loops that hold an instruction matching signature, the one
    that prefetches, if one does (the blocked loops run their hints over
    all but the last blocks), else the one that stores the most, looking
    into the functions it calls if it has none. Stores to the stack are
    spills, not output."""
    best = None
    for f in [f for f in funcs if f.startswith(name)]:
        lines = funcs[f]
        for start, end in innermost_loops(lines):
            body = instructions(lines[start:end + 1])
            if any(re.match(r"^\s+ret\b", l) for l in body) or not any(re.search(signature, l) for l in body):
                continue
            stored = sum(stored_bytes(l) for l in body if "[sp" not in l)
            key = (any(re.match(r"^\s+prfm\b", l) for l in body), stored, -len(body))
            if stored and (best is None or key > best[2]):
                best = (stored, body, key)
        if best is None and depth > 0:
            for l in lines:
                m = CALL.match(l)
                if m:
                    callee = run(["c++filt", m.group(1)]).strip()
                    found = hot_loop(funcs, callee, signature, depth - 1)
                    if found:
                        best = (*found, None)
    return best[:2] if best else None


def mca(body, core):
    """(cycles, block reciprocal throughput) per iteration of body."""
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
        f.write("\n".join(body) + "\n")
        path = f.name
    try:
        report = run([MCA, "-mtriple=aarch64-linux-gnu", f"-mcpu={core}", f"-iterations={ITERATIONS}", path])
    finally:
        os.unlink(path)
    cycles = int(re.search(r"Total Cycles:\s+(\d+)", report).group(1)) / ITERATIONS
    bound = float(re.search(r"Block RThroughput:\s+([\d.]+)", report).group(1))
    return cycles, bound


def per_element(loop, out_bytes, core):
    stored, body = loop
    elements = stored / out_bytes
    cycles, bound = mca(body, core)
    hints = any(re.match(r"^\s+prfm\b", l) for l in body)
    return {"elements": elements, "cycles": cycles / elements, "bound": bound / elements, "hints": hints}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--json")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    db = compile_commands(args.build)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        asm = {}
        for source in sorted({k[1] for k in KERNELS}):
            out = os.path.join(tmp, os.path.basename(source) + ".s")
            assembly_of_kernel(db, source, out)
            asm[source] = functions(out)
        plain = {}
        for core, gcc_core in CORES:
            out = os.path.join(tmp, f"plain-{core}.s")
            subprocess.run([CXX, "-std=c++17", "-O3", f"-mcpu={gcc_core}", "-S", "-o", out,
                            os.path.join(ROOT, PLAIN_SOURCE)], check=True)
            plain[core] = functions(out)
        for name, source, function, signature, out_bytes, plain_name, checked in KERNELS:
            loop = hot_loop(asm[source], function, signature)
            if loop is None:
                sys.exit(f"aarch64-throughput: no loop found in {function}")
            for core, _ in CORES:
                row = {"kernel": name, "core": core, "checked": checked, **per_element(loop, out_bytes, core)}
                if plain_name:
                    p = per_element(hot_loop(plain[core], plain_name, PLAIN_SIGNATURE), out_bytes, core)
                    row.update({"plain_elements": p["elements"], "plain_cycles": p["cycles"],
                                "plain_bound": p["bound"]})
                rows.append(row)
    failures = []
    print(f"{'kernel':20} {'core':12} {'per iter':>8} {'cycles/el':>9} {'bound/el':>9} {'of bound':>8} "
          f"{'plain c/el':>10} {'plain b/el':>10} {'plain iter':>10}")
    for r in rows:
        plain_cells = (f"{r['plain_cycles']:10.3f} {r['plain_bound']:10.3f} {r['plain_elements']:10.0f}"
                       if "plain_cycles" in r else f"{'-':>10} {'-':>10} {'-':>10}")
        print(f"{r['kernel']:20} {r['core']:12} {r['elements']:8.0f} {r['cycles']:9.3f} {r['bound']:9.3f} "
              f"{r['cycles'] / r['bound']:8.2f} {plain_cells}")
        if r["checked"]:
            if r["cycles"] > r["bound"] * BOUND_SLACK:
                failures.append(f"{r['kernel']} on {r['core']}: more than {BOUND_SLACK} of its bound")
            if r["cycles"] > r["plain_cycles"] * 1.0001 and not (r["hints"] and r["bound"] >= r["plain_bound"]):
                failures.append(f"{r['kernel']} on {r['core']}: slower than the plain loop")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"iterations": ITERATIONS, "rows": rows}, f, indent=1)
    if args.check and failures:
        sys.exit("aarch64-throughput:\n  " + "\n  ".join(failures))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes bench/RESULTS.md from one run of the benchmark runner.

Reads the runner's JSON (--benchmark_out=FILE --benchmark_out_format=json) and the table of
targets (bench/targets.tsv) and prints one row for every benchmark of the run: its baseline,
its target, its figures, the ratio and whether the target is met. Nothing is carried over
from an earlier run: every figure comes from the JSON given.

    make_results.py RUN.json TARGETS.tsv [--cores 6,7] [--load-after "1.0 2.0 3.0"] > RESULTS.md

A line of the targets table holds five or six tab-separated fields:

    benchmark  measure  baseline  target  note  [on_miss]

benchmark  the name the runner prints, e.g. BM_TileBuildGeometry/1.
measure    cpu or real: the time per iteration on the benchmark's thread or on the wall clock
           (a manual_time benchmark's real time is the time it measured itself);
           rate:cpu or rate:real: the same time read as a rate, so the ratio is the
           baseline's time over the benchmark's;
           counter:NAME: a counter the benchmark reports;
           -: no target, the row shows the figures only.
baseline   the name of a benchmark of the same run (its same measure is the denominator),
           a fixed figure (a time such as 5us, 2.5ms or 300ns for time measures, a plain
           number for counters), or - for a counter that is already an in-run ratio.
target     a bound on the ratio: <=, <, >= or > and a number, e.g. "<= 1.5".
note       what the baseline is, in words (shown as the row's baseline); may be empty.
on_miss    why a miss is where it is (the profile, the alternative tried); shown only when
           the target is missed.

A benchmark may have several lines, one for each target; their note and on_miss are taken
from the first. Blank lines and lines starting with # are skipped.

The exit status is 1 when a file cannot be read or a line of the table is malformed; a
benchmark of the run missing from the table, or a table line naming a benchmark the run
does not hold, is reported on standard error and still gets its row.
"""

import argparse
import json
import re
import statistics
import sys

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
OPERATORS = {
    "<=": (lambda a, b: a <= b, "≤"),
    "<": (lambda a, b: a < b, "<"),
    ">=": (lambda a, b: a >= b, "≥"),
    ">": (lambda a, b: a > b, ">"),
}
MEASURE_WORDS = {
    "cpu": "processor time",
    "real": "wall time",
    "rate:cpu": "rate (processor time)",
    "rate:real": "rate (wall time)",
}
# Fields of a benchmark's JSON entry that are not counters.
STANDARD_FIELDS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time",
    "time_unit", "error_occurred", "error_message", "label", "aggregate_name",
    "aggregate_unit",
}


class InputError(Exception):
    pass


class Target:
    """One line of the targets table."""

    def __init__(self, benchmark, measure, baseline, op, bound, note, on_miss):
        self.benchmark = benchmark
        self.measure = measure
        self.baseline = baseline  # None, a benchmark name, or ("fixed", value)
        self.op = op
        self.bound = bound
        self.note = note
        self.on_miss = on_miss

    @property
    def counter(self):
        return self.measure[len("counter:"):] if self.measure.startswith("counter:") else None

    @property
    def is_rate(self):
        return self.measure.startswith("rate:")


def parse_time(text):
    match = re.fullmatch(r"([0-9]*\.?[0-9]+(?:e-?[0-9]+)?)(ns|us|ms|s)", text)
    if not match:
        return None
    return float(match.group(1)) * TIME_UNITS[match.group(2)]


def parse_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def parse_targets(lines, source):
    """The table's lines as Targets, in order; raises InputError on a malformed line."""
    targets = []
    for number, raw in enumerate(lines, 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        where = f"{source}:{number}"
        if len(fields) not in (5, 6):
            raise InputError(f"{where}: {len(fields)} fields, expected 5 or 6 separated by tabs")
        benchmark, measure, baseline_text, target_text, note = (f.strip() for f in fields[:5])
        on_miss = fields[5].strip() if len(fields) == 6 else ""
        if not benchmark.startswith("BM_"):
            raise InputError(f"{where}: '{benchmark}' is not a benchmark name")
        if measure == "-":
            targets.append(Target(benchmark, "-", None, None, None, note, on_miss))
            continue
        if measure not in MEASURE_WORDS and not re.fullmatch(r"counter:\w+", measure):
            raise InputError(f"{where}: unknown measure '{measure}'")
        is_time = not measure.startswith("counter:")
        if baseline_text == "-":
            if is_time:
                raise InputError(f"{where}: a time needs a baseline benchmark or a fixed time")
            baseline = None
        elif baseline_text.startswith("BM_"):
            baseline = baseline_text
        else:
            value = parse_time(baseline_text) if is_time else parse_number(baseline_text)
            if value is None or value <= 0:
                expected = "a time such as 5us" if is_time else "a positive number"
                raise InputError(f"{where}: baseline '{baseline_text}' is not {expected}")
            baseline = ("fixed", value)
        match = re.fullmatch(r"(<=|<|>=|>)\s*([0-9]*\.?[0-9]+)", target_text)
        if not match:
            raise InputError(f"{where}: target '{target_text}' is not like '<= 1.5'")
        targets.append(Target(benchmark, measure, baseline, match.group(1), float(match.group(2)),
                              note, on_miss))
    return targets


class Result:
    """A benchmark's figures in the run: times in seconds, counters, or its error."""

    def __init__(self, entries):
        first = entries[0]
        self.name = first["name"]
        self.error = next((e.get("error_message", "error") for e in entries if e.get("error_occurred")),
                          None)
        unit = TIME_UNITS.get(first.get("time_unit", "ns"), 1e-9)
        # Repetitions of one run are taken by their median.
        self.real = statistics.median(e["real_time"] * unit for e in entries)
        self.cpu = statistics.median(e["cpu_time"] * unit for e in entries)
        names = [k for k in first if k not in STANDARD_FIELDS and isinstance(first[k], (int, float))]
        self.counters = {k: statistics.median(e[k] for e in entries if k in e) for k in sorted(names)}

    def value(self, measure):
        if measure in ("cpu", "rate:cpu"):
            return self.cpu
        if measure in ("real", "rate:real"):
            return self.real
        return self.counters.get(measure[len("counter:"):])


def read_run(run):
    """The run's context and its results by name, in the runner's order."""
    results = {}
    grouped = {}
    for entry in run.get("benchmarks", []):
        if entry.get("run_type", "iteration") != "iteration":
            continue
        grouped.setdefault(entry["name"], []).append(entry)
    for name, entries in grouped.items():
        results[name] = Result(entries)
    return run.get("context", {}), results


def format_time(seconds):
    for unit, scale, word in (("s", 1.0, "s"), ("ms", 1e-3, "ms"), ("us", 1e-6, "µs")):
        if seconds >= scale:
            return f"{format_number(seconds / scale)} {word}"
    return f"{format_number(seconds / 1e-9)} ns"


def format_number(value):
    if value == 0:
        return "0"
    if abs(value) >= 1000:
        return f"{value:,.0f}"
    return f"{value:.3g}"


def evaluate(target, result, results):
    """The ratio of one target (or None) and a word on why there is none."""
    if result is None:
        return None, "not run"
    if result.error is not None:
        return None, "error: " + result.error
    ours = result.value(target.measure)
    if ours is None:
        return None, f"no counter {target.counter} in the run"
    if target.baseline is None:
        return ours, None
    if isinstance(target.baseline, tuple):
        base = target.baseline[1]
    else:
        other = results.get(target.baseline)
        if other is None or other.error is not None:
            return None, f"baseline {target.baseline} not in the run"
        base = other.value(target.measure)
        if base is None:
            return None, f"no counter {target.counter} in {target.baseline}"
    if target.is_rate:
        return (base / ours if ours > 0 else None), None
    return (ours / base if base > 0 else None), None


def target_text(target):
    if target.measure == "-":
        return "—"
    what = MEASURE_WORDS.get(target.measure, target.counter)
    symbol = OPERATORS[target.op][1]
    bound = format_number(target.bound)
    if target.baseline is None:
        return f"{what} {symbol} {bound}"
    if isinstance(target.baseline, tuple):
        value = target.baseline[1]
        fixed = format_number(value) if target.counter else format_time(value)
        return f"{what} {symbol} {fixed}" if target.bound == 1 else f"{what} {symbol} {bound}x of {fixed}"
    return f"{what} {symbol} {bound}x {target.baseline}"


def baseline_text(targets):
    first = targets[0]
    if first.note:
        return first.note
    if first.measure == "-":
        return "none"
    if isinstance(first.baseline, str):
        return f"{first.baseline}, in the same run"
    if first.baseline is None:
        return f"the counter {first.counter} is an in-run ratio"
    return "a fixed figure"


def figures_text(result):
    if result is None:
        return "not run"
    text = f"{format_time(result.real)} wall, {format_time(result.cpu)} processor"
    if result.counters:
        text += "; " + ", ".join(f"{k} {format_number(v)}" for k, v in result.counters.items())
    return text


def escape(text):
    return text.replace("|", "\\|").replace("\n", " ")


def row(name, targets, result, results):
    """One table row and its verdict: 'met', 'missed', 'none' or 'unknown'."""
    if not targets:
        cells = [name, "not in bench/targets.tsv", "—", figures_text(result), "—", "—"]
        return cells, "none"
    ratios, mets = [], []
    verdict = "none"
    for target in targets:
        if target.measure == "-":
            continue
        ratio, why = evaluate(target, result, results)
        if ratio is None:
            ratios.append("—")
            mets.append(why or "no figure")
            verdict = "unknown" if verdict != "missed" else verdict
            continue
        met = OPERATORS[target.op][0](ratio, target.bound)
        ratios.append(f"{ratio:.2f}x" if ratio >= 0.01 else f"{ratio:.2g}x")
        mets.append("yes" if met else "no")
        if not met:
            verdict = "missed"
        elif verdict == "none":
            verdict = "met"
    if result is not None and result.error is not None and verdict == "none":
        mets.append("error: " + result.error)
        verdict = "unknown"
    met_text = "; ".join(mets) if mets else "—"
    if verdict == "missed" and targets[0].on_miss:
        met_text += ": " + targets[0].on_miss
    cells = [
        name,
        baseline_text(targets),
        "; ".join(target_text(t) for t in targets),
        figures_text(result),
        "; ".join(ratios) if ratios else "—",
        met_text,
    ]
    return cells, verdict


HEADER = """# Benchmark results

Written by `bench/make_results.py` from one whole run of the runner (`make bench-results`:
the Release runner once, pinned to two cores, its JSON read by the script, the targets taken
from `bench/targets.tsv`). Every figure below is from that run; none is carried over.

{run}

Each row: the baseline the benchmark is measured against (another benchmark of the same
run, a fixed figure, or a counter the benchmark computes against its own in-run baseline),
the target as a bound on the ratio, the figures of the run (wall and processor time per
iteration, then the benchmark's counters), the ratio and whether it is met. For times the
ratio is the benchmark's time over the baseline's, for rates the benchmark's rate over the
baseline's. Processor time is that of the benchmark's thread alone; on a shared machine the
wall time also holds the time spent waiting for a core, so processor-time ratios and the
in-run ratio counters are the steadier figures. A second run on the same machine moves
single figures by tens of per cent; a ratio near its bound may fall either side.

{summary}
"""

PEER = """
## The bundled frame beside the peer

`BM_BundledJumpFrame` is also compared with Irrlicht 1.8.5 drawing the same mid-flight
frame on the same software rasterizer (`bench/peer/PeerFrame.cpp`: the same draws, matrices,
textures and states, each draw from a static vertex buffer, the whole frame read back). The
program is built only where Irrlicht is installed, and only on request; it needs an X
display, which Xvfb gives. Run the two one after the other on the same two cores:

```
apt-get install libirrlicht-dev xvfb
cmake --preset bench && cmake --build --preset bench -j 3 --target engine_bench peer_frame
ENGINE_BENCH_FRAME_CAPTURE=/tmp/frame.bjf SDL_VIDEODRIVER=offscreen taskset -c 6,7 \\
    build/bench/bench/engine_bench --benchmark_filter=BM_BundledJumpFrame
Xvfb :78 -screen 0 1024x768x24 -nolisten tcp &
DISPLAY=:78 taskset -c 6,7 build/bench/bench/peer/peer_frame /tmp/frame.bjf 100 /tmp/peer.ppm
```

The capture is one more frame after the timed ones (`bench/FrameCapture.h` gives its
layout); `peer_frame` prints its frame's and an empty frame's wall and processor times under
the counter names of `BM_BundledJumpFrame`, and writes its last frame as an image when a
third argument names one.
"""


def run_text(context, cores, load_after):
    parts = []
    date = context.get("date")
    if date:
        parts.append(f"started {date}")
    if context.get("commit"):
        parts.append(f"commit {context['commit']}")
    if context.get("build"):
        parts.append(f"{context['build']} build")
    if cores:
        parts.append(f"pinned to cores {cores}")
    if context.get("num_cpus"):
        parts.append(f"on a machine of {context['num_cpus']} cores")
    load = context.get("load_avg")
    if load:
        parts.append("load average " + ", ".join(f"{v:.1f}" for v in load) + " at the start")
    if load_after:
        parts.append(f"{load_after} at the end")
    return "The run: " + "; ".join(parts) + "." if parts else "The run: no context recorded."


def make_results(run, targets, cores=None, load_after=None, warn=None):
    """The whole RESULTS.md text for one run and the parsed targets."""
    warn = warn or (lambda message: print(message, file=sys.stderr))
    context, results = read_run(run)
    by_name = {}
    for target in targets:
        by_name.setdefault(target.benchmark, []).append(target)
    names = list(results)
    for name in by_name:
        if name not in results:
            warn(f"{name}: in the targets, not in the run")
            names.append(name)
    table = []
    counts = {"met": 0, "missed": 0, "unknown": 0, "none": 0}
    missed = []
    for name in names:
        if name in results and name not in by_name:
            warn(f"{name}: in the run, not in the targets")
        cells, verdict = row(name, by_name.get(name, []), results.get(name), results)
        counts[verdict] += 1
        if verdict == "missed":
            missed.append(name)
        table.append("| " + " | ".join(escape(c) for c in cells) + " |")
    summary = (f"{len(results)} benchmarks ran; {counts['met'] + counts['missed'] + counts['unknown']} "
               f"rows have a target: {counts['met']} met, {counts['missed']} missed, "
               f"{counts['unknown']} without a figure to judge.")
    if missed:
        summary += " Missed: " + ", ".join(f"`{m}`" for m in missed) + "."
    lines = [HEADER.format(run=run_text(context, cores, load_after), summary=summary)]
    lines.append("| benchmark | baseline | target | figures | ratio | met |")
    lines.append("|---|---|---|---|---|---|")
    lines.extend(table)
    lines.append(PEER)
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description="Write RESULTS.md from one benchmark run.")
    parser.add_argument("run", help="the runner's JSON output")
    parser.add_argument("targets", help="the targets table (bench/targets.tsv)")
    parser.add_argument("--cores", help="the cores the run was pinned to")
    parser.add_argument("--load-after", help="the load average when the run ended")
    args = parser.parse_args(argv)
    try:
        with open(args.run, encoding="utf-8") as f:
            run = json.load(f)
        with open(args.targets, encoding="utf-8") as f:
            targets = parse_targets(f, args.targets)
    except (OSError, ValueError, InputError) as error:
        print(f"make_results: {error}", file=sys.stderr)
        return 1
    sys.stdout.write(make_results(run, targets, args.cores, args.load_after))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

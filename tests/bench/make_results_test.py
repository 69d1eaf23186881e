#!/usr/bin/env python3
"""bench/make_results.py on a small run: the rows, their ratios and verdicts, the run's
context, the benchmarks missing on either side, and the malformed lines of a targets table.
Also checks that the repository's own bench/targets.tsv reads without an error."""

import io
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data" / "bench"
SCRIPT = ROOT / "bench" / "make_results.py"

# The script is imported from its folder; no bytecode is written beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, str(SCRIPT.parent))
import make_results  # noqa: E402  (found through the path set just above)


def table_rows(text):
    """The table's rows by benchmark name, each as its list of cells."""
    rows = {}
    for line in text.splitlines():
        if line.startswith("| BM_"):
            cells = [c.strip() for c in line.strip("|").split(" | ")]
            rows[cells[0]] = cells
    return rows


class MakeResultsTest(unittest.TestCase):
    def setUp(self):
        self.run = json.loads((DATA / "run.json").read_text(encoding="utf-8"))
        with open(DATA / "targets.tsv", encoding="utf-8") as f:
            self.targets = make_results.parse_targets(f, "targets.tsv")
        self.warnings = []
        self.text = make_results.make_results(self.run, self.targets, cores="6,7", load_after="4.0 5.0 6.0",
                                              warn=self.warnings.append)
        self.rows = table_rows(self.text)

    def test_rows_ratios_and_verdicts(self):
        # benchmark, the ratio cell, the met cell
        cases = [
            # Exactly at "<= 1.5" meets it; exactly at "< 1.5" does not.
            ("BM_Engine", "1.50x; 1.50x", "yes; no"),
            ("BM_EngineBaseline", "—", "—"),
            ("BM_Fixed", "0.80x", "yes"),
            # A counter that is itself a ratio, then a counter against a fixed figure; the
            # reason for the miss follows the verdict.
            ("BM_Read/manual_time", "0.40x; 1.25x", "no; no: the kernel copies the file twice"),
            # A rate: the baseline's time over the benchmark's, kept readable when small.
            ("BM_Rate", "0.00025x; 1.25x", "yes; yes"),
            ("BM_Broken", "—", "error: no data folder"),
            ("BM_Unlisted", "—", "—"),
            ("BM_Gone", "—", "not run"),
        ]
        for name, ratio, met in cases:
            with self.subTest(name=name):
                self.assertIn(name, self.rows)
                self.assertEqual(self.rows[name][4], ratio)
                self.assertEqual(self.rows[name][5], met)
        self.assertEqual(len(self.rows), len(cases))

    def test_cells_say_what_was_compared(self):
        cases = [
            ("BM_Engine", 1, "the same work on plain arrays"),
            ("BM_Engine", 2, "processor time ≤ 1.5x BM_EngineBaseline; wall time < 1.5x BM_EngineBaseline"),
            ("BM_Engine", 3, "3 µs wall, 1.5 µs processor"),
            ("BM_Fixed", 2, "processor time ≤ 50 ms"),
            ("BM_Read/manual_time", 2, "vs_plain ≥ 0.5; ns_per_call ≤ 200"),
            ("BM_Read/manual_time", 3, "800 ns wall, 900 ns processor; ns_per_call 250, vs_plain 0.4"),
            ("BM_Rate", 3, "5 ms wall, 4 ms processor; items_per_second 250,000"),
            ("BM_Unlisted", 1, "not in bench/targets.tsv"),
        ]
        for name, column, expected in cases:
            with self.subTest(name=name, column=column):
                self.assertEqual(self.rows[name][column], expected)

    def test_aggregates_are_not_rows(self):
        self.assertNotIn("BM_Engine_mean", self.rows)
        self.assertNotIn("99", self.rows["BM_Engine"][3])

    def test_run_context_and_summary(self):
        for expected in ["2026-12-17T11:34:43+00:00", "commit 0123abcd", "Release build", "cores 6,7",
                         "load average 1.5, 2.5, 3.0 at the start", "4.0 5.0 6.0 at the end",
                         "7 benchmarks ran; 6 rows have a target: 2 met, 2 missed, 2 without a figure",
                         "Missed: `BM_Engine`, `BM_Read/manual_time`."]:
            with self.subTest(expected=expected):
                self.assertIn(expected, self.text)

    def test_benchmarks_missing_on_either_side_are_reported(self):
        self.assertEqual(self.warnings, ["BM_Gone: in the targets, not in the run",
                                         "BM_Unlisted: in the run, not in the targets"])

    def test_malformed_lines_are_refused(self):
        cases = [
            ("BM_A\tcpu\t1ms\t<= 1", "4 fields"),
            ("A\tcpu\t1ms\t<= 1\t", "not a benchmark name"),
            ("BM_A\twall\t1ms\t<= 1\t", "unknown measure 'wall'"),
            ("BM_A\tcpu\t-\t<= 1\t", "a time needs a baseline"),
            ("BM_A\tcpu\t5 minutes\t<= 1\t", "is not a time such as 5us"),
            ("BM_A\tcounter:ratio\t0\t<= 1\t", "is not a positive number"),
            ("BM_A\tcpu\t1ms\tabout 1\t", "is not like '<= 1.5'"),
        ]
        for line, message in cases:
            with self.subTest(line=line):
                with self.assertRaises(make_results.InputError) as raised:
                    make_results.parse_targets(["# a comment", "", line], "t.tsv")
                self.assertIn("t.tsv:3", str(raised.exception))
                self.assertIn(message, str(raised.exception))

    def test_command_line(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = pathlib.Path(folder) / "bad.tsv"
            bad.write_text("BM_A\tcpu\n", encoding="utf-8")
            cases = [
                ([DATA / "run.json", DATA / "targets.tsv"], 0, "| BM_Fixed |"),
                ([DATA / "run.json", bad], 1, "bad.tsv:1"),
                ([pathlib.Path(folder) / "missing.json", DATA / "targets.tsv"], 1, "missing.json"),
            ]
            for arguments, status, output in cases:
                with self.subTest(arguments=arguments):
                    done = subprocess.run([sys.executable, SCRIPT, *map(str, arguments)], capture_output=True,
                                          text=True, encoding="utf-8")
                    self.assertEqual(done.returncode, status)
                    self.assertIn(output, done.stdout + done.stderr)

    def test_repository_targets_read(self):
        with open(ROOT / "bench" / "targets.tsv", encoding="utf-8") as f:
            targets = make_results.parse_targets(f, "bench/targets.tsv")
        self.assertGreater(len(targets), 300)
        names = {t.benchmark for t in targets}
        for target in targets:
            if isinstance(target.baseline, str):
                with self.subTest(benchmark=target.benchmark):
                    self.assertIn(target.baseline, names)


if __name__ == "__main__":
    unittest.main(verbosity=1)

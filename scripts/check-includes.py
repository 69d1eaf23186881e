#!/usr/bin/env python3
"""Checks that every source file compiles on its own, as the builds without unity batches
compile it, without a second full build: each file the unity batches of a configured build
group together is only parsed (-fsyntax-only) with its batch's own command, in parallel.
A file that leans on an include an earlier file of its batch made fails here.

usage: check-includes.py BUILD_DIR [JOBS]
BUILD_DIR is a configured and built tree with compile_commands.json (the test build: its
generated headers must exist). Prints each failing file with the compiler's first lines and
exits 1 when any fails.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

UNITY_INCLUDE = re.compile(r'^#include "(.+)"\s*$')
# Lines of the compiler's report shown per failing file; the first error is what matters.
REPORT_LINES = 12


def single_file_command(batch_command, batch_file, source):
    """The batch's command turned into a parse of one of its sources."""
    words = shlex.split(batch_command)
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-c"):
            skip = True
            continue
        if word == batch_file:
            continue
        command.append(word)
    return command + ["-fsyntax-only", source]


def collect_jobs(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as handle:
        entries = json.load(handle)
    jobs = []
    for entry in entries:
        batch_file = entry["file"]
        # Files outside the batches are compiled alone by the build itself already.
        if "/Unity/unity_" not in batch_file:
            continue
        command_text = entry.get("command")
        if command_text is None:
            command_text = shlex.join(entry["arguments"])
        with open(batch_file, encoding="utf-8") as batch:
            sources = [match.group(1) for match in map(UNITY_INCLUDE.match, batch) if match]
        # A batch's first file has nothing before it to lean on: the build compiled it alone.
        for source in sources[1:]:
            jobs.append((source, entry["directory"], single_file_command(command_text, batch_file, source)))
    return jobs


def parse(job):
    source, directory, command = job
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return source, result.returncode, result.stdout


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build_dir = sys.argv[1]
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    try:
        jobs = collect_jobs(build_dir)
    except OSError as error:
        print(f"check-includes: cannot read the build's batches: {error}", file=sys.stderr)
        return 2
    if not jobs:
        print(f"check-includes: no unity batches in {build_dir}/compile_commands.json", file=sys.stderr)
        return 2
    started = time.monotonic()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for source, status, output in pool.map(parse, jobs):
            if status != 0:
                failures.append(source)
                lines = output.splitlines()
                print(f"check-includes: {source} does not compile on its own:")
                print("\n".join(lines[:REPORT_LINES]))
    seconds = time.monotonic() - started
    print(f"check-includes: {len(jobs)} files parsed alone with {workers} jobs in {seconds:.0f} s; "
          f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

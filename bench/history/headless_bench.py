#!/usr/bin/env python3
"""Times the history commands in one `--headless` process kept open, as the window's core runs
them: the first listing page, which comes from the file names while the index is first built (the
cache directory must be empty), and how long the build takes until a search answers; then the
first page, the page at offset 9,950, and searches for one common word and for three words, with
the totals they answer: the median wall time of five calls and the processor time per call over
twenty-five; and the core's processor time for the build.
Usage: headless_bench.py EXECUTABLE LABEL"""
import json
import os
import statistics
import subprocess
import sys
import time

executable, label = sys.argv[1], sys.argv[2]
core = subprocess.Popen([executable, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True)
next_id = 0


def call(name, args):
    """The answer to one call and its time in milliseconds."""
    global next_id
    next_id += 1
    began = time.perf_counter()
    core.stdin.write(json.dumps({"id": next_id, "cmd": name, "args": args}) + "\n")
    core.stdin.flush()
    for line in core.stdout:
        answer = json.loads(line)
        if answer.get("id") == next_id:
            took = (time.perf_counter() - began) * 1000
            if "ok" not in answer:
                sys.exit(f"{name} failed: {line.strip()}")
            return answer["ok"], took
    sys.exit(f"the core ended during {name}")


def processor_ms():
    """The core's processor time so far, user and system, in milliseconds."""
    with open(f"/proc/{core.pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def timed(name, args):
    """The answer, the median wall time of five calls, and the core's processor time per call
    over twenty-five (the clock ticks in hundredths of a second), which a loaded machine blurs
    less than the wall time."""
    times, answer = [], None
    before = processor_ms()
    for _ in range(25):
        answer, took = call(name, args)
        times.append(took)
    processor = (processor_ms() - before) / 25
    return answer, f"{statistics.median(times[:5]):.1f} ms ({processor:.1f} ms processor)"


def wait_for_index():
    """Seconds until a search answers from the built index."""
    began = time.perf_counter()
    while True:
        answer, _ = call("search_history", {"query": "begroting"})
        if "indexing" not in answer:
            return time.perf_counter() - began
        time.sleep(0.1)


def total_text(page):
    return f"{page['total']:,}{'+' if page.get('totalIsLowerBound') else ''}"


try:
    # The start-up's own first call, so that the page's time is not the process's start.
    call("load_app_config", {})
    first, first_time = call("list_history_page", {"limit": 50})
    build_time = wait_for_index()
    build_processor = processor_ms() / 1000
    _, page = timed("list_history_page", {"limit": 50})
    later, later_time = timed("list_history_page", {"offset": 9950, "limit": 50})
    one, one_time = timed("search_history", {"query": "begroting"})
    three, three_time = timed("search_history", {"query": "quarterly roadmap review"})
    source = "from the file names" if "indexing" in first else "from the index"
    print(f"{label}: first page {first_time:.1f} ms ({first['total']:,} sessions, {source}); "
          f"index built {build_time:.1f} s later ({build_processor:.1f} s processor); then "
          f"first page {page}, page at offset 9,950 {later_time} "
          f"({len(later['sessions'])} sessions), search one word {one_time} "
          f"({total_text(one)} found), three words {three_time} ({total_text(three)} found)")
finally:
    core.stdin.close()
    core.wait()

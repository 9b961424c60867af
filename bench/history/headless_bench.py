#!/usr/bin/env python3
"""Times the history commands in one `--headless` process kept open, as the window's core runs
them: the first listing page while the index is first built (the cache directory must be empty),
then, medians of five, the first page, the page at offset 9,950, and searches for one common word
and for three words, with the totals they answer.
Usage: headless_bench.py EXECUTABLE LABEL"""
import json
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


def median_of_five(name, args):
    times, answer = [], None
    for _ in range(5):
        answer, took = call(name, args)
        times.append(took)
    return answer, statistics.median(times)


def total_text(page):
    return f"{page['total']:,}{'+' if page.get('totalIsLowerBound') else ''}"


try:
    first, built = call("list_history_page", {"limit": 50})
    _, page = median_of_five("list_history_page", {"limit": 50})
    later, later_time = median_of_five("list_history_page", {"offset": 9950, "limit": 50})
    one, one_time = median_of_five("search_history", {"query": "begroting"})
    three, three_time = median_of_five("search_history", {"query": "quarterly roadmap review"})
    print(f"{label}: first page while the index is first built {built / 1000:.2f} s "
          f"({first['total']:,} sessions); then first page {page:.1f} ms, page at offset 9,950 "
          f"{later_time:.1f} ms ({len(later['sessions'])} sessions), search one word "
          f"{one_time:.1f} ms ({total_text(one)} found), three words {three_time:.1f} ms "
          f"({total_text(three)} found)  (medians of 5)")
finally:
    core.stdin.close()
    core.wait()

#!/usr/bin/env python3
"""Benchmark of mkfreq against a minimal program doing the same job and against the least work
its file rules force on it, with redirected and terminal output, and the instructions one run
executes beside the minimal program's.

Every figure comes from one invocation, with the runs of the compared commands interleaved so
that a change in machine load hits all of them alike. Goals that are missed are reported as
MISSED and do not change the exit status; only a run that fails (a command that does not
start or ends badly, a wrong result file, a terminal that never shows the closing prompt)
makes the exit status non-zero.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field

SEED = 20240611
VALUE_RANGE = 10  # item values 0..9 fit the two-character item field of a pattern line
CLOSING_PROMPT = "press enter to continue..."
FIRST_PROMPT = "Number of items"
POLL_SECONDS = 0.002
TERMINAL_TIMEOUT_SECONDS = 120

# Goals. A/D: the run against the transfers its file rules force on it, on the benchmark's own
# three files (their goals stand in the data sets below); the other shapes have none.
INSTRUCTIONS_PER_ITEM_GOAL = 100
# The whole run of 32,766 x 30 before the raw data file was checked (41,153,510 instructions):
# the checks may add at most 5%.
INSTRUCTIONS_BEFORE_CHECKS = 41153510
INSTRUCTIONS_GROWTH_GOAL = 0.05
# A/M: the run against the minimal program doing the same job, on every file.
MINIMAL_RATIO_GOAL = 1.10
# The whole run's instructions against the minimal program's, by the items per record.
MINIMAL_INSTRUCTIONS_GOALS = {30: 1.3, 5: 1.5}
TERMINAL_RATIO_GOAL = 1.1
# The counters are drawn only as far as the terminal keeps up, so the whole run sends a few
# kilobytes; this keeps it there.
TERMINAL_BYTES_GOAL = 4096
# What a run sent to the terminal, by file, when the minimal program was added: the median of
# the nine runs may not grow. Now and then a run of 32,766 records draws a counter once more
# as it follows the terminal's pace (20 to 30 bytes); on 32766 x 30 all fresh, where the run
# counter changes at every record, the median itself is 2550 or 2571: the higher.
TERMINAL_BYTES_BEFORE = {
    "32766 x 30": 2543, "32766 x 5": 2542, "1000 x 30": 2539,
    "32766 x 30, 10 patterns": 2540, "32766 x 30, all fresh": 2571,
    "32766 x 5, 10 patterns": 2539, "32766 x 5, all fresh": 2542,
    "1000 x 30, 10 patterns": 2538, "1000 x 30, all fresh": 2540,
    "1000 x 5, 10 patterns": 2537, "1000 x 5, all fresh": 2538,
}
# An interpreter that prints distinct lines one at a time on the tool's screen: the terminal
# scrolls with the text window, so the bytes sent stay near the interpreter's own.
SCROLL_LINES = 100
SCROLL_LINE_WIDTH = 60
SCROLL_INTERVAL_SECONDS = 0.04
SCROLL_BYTES_SLACK = 4096
# The same for the scrolling interpreter.
SCROLL_BYTES_BEFORE = 11146
PEAK_MEMORY_GOAL_KIB = 4096


class BenchFailure(Exception):
    """Something did not run as it must; the figures would be meaningless."""


@dataclass
class DataSet:
    name: str
    records: int
    items: int
    pool_size: int
    # The share of records drawn from the pool; the others are drawn afresh, item by item.
    pool_share: float = 0.6
    # The A/D goal; None on a shape that has none.
    floor_goal: float = None
    path: str = ""
    expected_result: bytes = b""
    # mkfreq's transcript of a redirected run, which the minimal program must write too.
    expected_transcript: bytes = b""
    unique: int = 0
    repeated_runs: int = 0
    longest_run: int = 0


def data_sets():
    """The benchmark's own three files, then the eight shapes of 1,000 and 32,766 records of 5
    and 30 items, drawn from 10 patterns or all afresh. The own files come first so that the
    same seed gives them the same records as before."""
    sets = [
        DataSet("32766 x 30", 32766, 30, pool_size=2000, floor_goal=1.6),
        DataSet("32766 x 5", 32766, 5, pool_size=300, floor_goal=1.5),
        DataSet("1000 x 30", 1000, 30, pool_size=60, floor_goal=1.35),
    ]
    for records in (32766, 1000):
        for items in (30, 5):
            sets.append(DataSet("%d x %d, 10 patterns" % (records, items), records, items,
                                pool_size=10, pool_share=1.0))
            sets.append(DataSet("%d x %d, all fresh" % (records, items), records, items,
                                pool_size=0, pool_share=0.0))
    return sets


@dataclass
class Samples:
    seconds: list = field(default_factory=list)
    maxrss_kib: list = field(default_factory=list)
    stdout_bytes: list = field(default_factory=list)

    def median(self):
        return statistics.median(self.seconds)


# The commands every round runs, by their letter.
COMMANDS = "ABCDEFM"


# ---------------------------------------------------------------- data


def draw_records(rng, data):
    """Records from a small pool of frequent patterns mixed with fresh random ones.

    The pool is drawn with a choice skewed towards its first patterns, so sorting gives runs
    of many lengths, from single records to long runs, as survey responses do.
    """
    pool = [tuple(rng.randrange(VALUE_RANGE) for _ in range(data.items)) for _ in range(data.pool_size)]
    records = []
    for _ in range(data.records):
        if rng.random() < data.pool_share:
            records.append(pool[int(data.pool_size * rng.random() ** 2)])
        else:
            records.append(tuple(rng.randrange(VALUE_RANGE) for _ in range(data.items)))
    records.sort()
    return records


def expected_result_file(records):
    runs = []
    for record in records:
        if runs and runs[-1][0] == record:
            runs[-1][1] += 1
        else:
            runs.append([record, 1])
    lines = [" %d \r\n" % len(runs)]
    for pattern, length in runs:
        lines.append("".join("%2d" % value for value in pattern) + "%5d\r\n" % length)
    return "".join(lines).encode("ascii"), runs


def generate(data, directory, rng):
    records = draw_records(rng, data)
    data.path = os.path.join(directory, "sorted.txt")
    with open(data.path, "wb") as out:
        out.write("".join(" ".join(map(str, r)) + "\r\n" for r in records).encode("ascii"))
    data.expected_result, runs = expected_result_file(records)
    data.unique = len(runs)
    data.repeated_runs = sum(1 for _, length in runs if length > 1)
    data.longest_run = max(length for _, length in runs)


# ---------------------------------------------------------------- measured runs


class Runner:
    def __init__(self, launch, io_floor, static_floor, plain_job, minimal_job, mkfreq):
        self.launch = launch
        self.io_floor = io_floor
        self.static_floor = static_floor
        self.plain_job = plain_job
        self.minimal_job = minimal_job
        self.mkfreq = mkfreq
        self.interpreter = os.path.join(os.path.dirname(mkfreq), "mkfreq-shell")
        self.env = {k: v for k, v in os.environ.items() if k != "COMSPEC"}
        self.env["LC_ALL"] = "C"

    def measure(self, directory, stdin_path, stdout_path, argv):
        """Wall time, peak resident KiB and exit code of one command, from the small launcher."""
        done = subprocess.run(
            [self.launch, directory, stdin_path, stdout_path, *argv],
            env=self.env,
            capture_output=True,
            text=True,
        )
        if done.returncode != 0:
            raise BenchFailure("launcher failed for %s: %s" % (argv[0], done.stderr.strip()))
        nanoseconds, maxrss, code = (int(x) for x in done.stdout.split())
        if code != 0:
            raise BenchFailure("%s exited with %d in %s" % (" ".join(argv), code, directory))
        return nanoseconds / 1e9, maxrss

    def run_mkfreq(self, data, samples):
        directory = os.path.dirname(data.path)
        answers = os.path.join(directory, "answers.in")
        screen = os.path.join(directory, "mkfreq.out")
        remove_if_present(screen)
        seconds, maxrss = self.measure(directory, answers, screen, [self.mkfreq])
        samples.seconds.append(seconds)
        samples.maxrss_kib.append(maxrss)
        samples.stdout_bytes.append(os.path.getsize(screen))
        check_result(data, directory, "redirected run")
        if not data.expected_transcript:
            with open(screen, "rb") as transcript:
                data.expected_transcript = transcript.read()

    def run_uniq(self, data, samples):
        directory = os.path.dirname(data.path)
        out = os.path.join(directory, "uniq.out")
        remove_if_present(out)
        seconds, _ = self.measure(directory, "/dev/null", out, ["uniq", "-c", data.path])
        samples.seconds.append(seconds)

    def run_cat_twice(self, data, samples):
        directory = os.path.dirname(data.path)
        seconds, _ = self.measure(directory, "/dev/null", "/dev/null", ["cat", data.path, data.path])
        samples.seconds.append(seconds)

    def run_io_floor(self, data, samples, floor=None):
        directory = os.path.dirname(data.path)
        argv = [floor or self.io_floor, data.path, str(len(data.expected_result)), self.interpreter]
        seconds, _ = self.measure(directory, "/dev/null", "/dev/null", argv)
        samples.seconds.append(seconds)
        check_floor_output(data, directory)

    def run_static_floor(self, data, samples):
        self.run_io_floor(data, samples, self.static_floor)

    def run_plain_job(self, data, samples):
        directory = os.path.dirname(data.path)
        screen = os.path.join(directory, "plain.out")
        remove_if_present(screen)
        argv = [self.plain_job, data.path, str(data.items), self.interpreter]
        seconds, _ = self.measure(directory, "/dev/null", screen, argv)
        samples.seconds.append(seconds)
        check_result(data, directory, "plain job")

    def run_minimal_job(self, data, samples):
        """The minimal program, with the same answers on standard input as mkfreq; its result
        file and its transcript must be mkfreq's, byte for byte."""
        directory = os.path.dirname(data.path)
        answers = os.path.join(directory, "answers.in")
        screen = os.path.join(directory, "minimal.out")
        remove_if_present(screen)
        seconds, _ = self.measure(directory, answers, screen, [self.minimal_job, self.interpreter])
        samples.seconds.append(seconds)
        check_result(data, directory, "minimal job")
        with open(screen, "rb") as transcript:
            if transcript.read() != data.expected_transcript:
                raise BenchFailure("minimal job on %s: its transcript differs from mkfreq's" % data.name)

    def run(self, letter, data, samples):
        {"A": self.run_mkfreq, "B": self.run_uniq, "C": self.run_cat_twice, "D": self.run_io_floor,
         "E": self.run_plain_job, "F": self.run_static_floor, "M": self.run_minimal_job}[letter](data, samples)


def remove_if_present(path):
    """A timed run writes its output to a new file: truncating the last run's output inside the
    timing would charge that run's pages to this one."""
    if os.path.exists(path):
        os.remove(path)


def check_floor_output(data, directory):
    """The floor leaves its result file for the harness to remove untimed, as mkfreq does."""
    result = os.path.join(directory, "floor.txt")
    if os.path.getsize(result) != len(data.expected_result):
        raise BenchFailure("transfer floor on %s: floor.txt has the wrong size" % data.name)
    os.remove(result)
    if os.path.exists(os.path.join(directory, "floor.001")):
        raise BenchFailure("transfer floor on %s: the scratch file was left behind" % data.name)


def check_result(data, directory, what):
    result = os.path.join(directory, "patterns.txt")
    with open(result, "rb") as f:
        written = f.read()
    if written != data.expected_result:
        raise BenchFailure("%s on %s: patterns.txt differs from the expected result" % (what, data.name))
    if os.path.exists(os.path.join(directory, "tempxx.001")):
        raise BenchFailure("%s on %s: the scratch file was left behind" % (what, data.name))
    os.remove(result)


# ---------------------------------------------------------------- terminal runs


class Tmux:
    """A private tmux server holding one idle session; every run gets a window of its own."""

    def __init__(self, scratch):
        # A socket inside the scratch directory goes away with it.
        self.socket = os.path.join(scratch, "tmux.sock")
        self.scratch = scratch
        self.started = False

    def __call__(self, *args, check=True):
        done = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise BenchFailure("tmux %s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def start(self):
        self("-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", "sleep 3600")
        self.started = True
        self("set", "-g", "status", "off")
        self("set", "-g", "default-size", "80x25")
        self("set", "-g", "remain-on-exit", "off")

    def stop(self):
        if self.started:
            self("kill-server", check=False)
            self.started = False

    def window_exists(self, target):
        return target in self("list-windows", "-t", "bench", "-F", "#{window_name}").split()

    def wait_for_text(self, target, text, deadline):
        while True:
            screen = self("capture-pane", "-p", "-t", target)
            if text in screen:
                return screen
            if time.monotonic() > deadline:
                raise BenchFailure("terminal run: %r did not appear; screen:\n%s" % (text, screen))
            time.sleep(POLL_SECONDS)


@dataclass
class TerminalRun:
    seconds: float
    terminal_bytes: int
    row7: str
    row8: str


def wait_until_stable_size(path, deadline):
    """The pipe's reader may still be writing out the last bytes when the window has closed."""
    last = -1
    while True:
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size == last:
            return size
        if time.monotonic() > deadline:
            return size
        last = size
        time.sleep(0.05)


def run_in_window(tmux, name, environment, directory, keys, launch, mkfreq, what):
    """Starts mkfreq through the launcher in a new tmux window, its keys typed ahead from `keys`,
    and waits for its end and its closing prompt. Returns the launcher's time in seconds, the
    screen and the bytes sent to the terminal; the window is gone afterwards."""
    target = "bench:" + name
    fifo = os.path.join(tmux.scratch, name + ".fifo")
    captured = os.path.join(tmux.scratch, name + ".bytes")
    result = os.path.join(tmux.scratch, name + ".result")
    os.mkfifo(fifo)
    command = ("%s; read go < '%s' && '%s' '%s' '%s' /dev/tty '%s' > '%s'; sleep 600"
               % (environment, fifo, launch, directory, keys, mkfreq, result))
    tmux("new-window", "-d", "-t", "bench:", "-n", name, "-c", directory, command)
    size = tmux("display", "-p", "-t", target, "#{pane_width}x#{pane_height}").strip()
    if size != "80x25":
        raise BenchFailure("%s: pane is %s, not 80x25" % (what, size))
    tmux("pipe-pane", "-t", target, "-o", "cat >> '%s'" % captured)

    deadline = time.monotonic() + TERMINAL_TIMEOUT_SECONDS
    with open(fifo, "w") as go:
        go.write("go\n")
    while not (os.path.exists(result) and os.path.getsize(result) > 0):
        if time.monotonic() > deadline:
            raise BenchFailure("%s: mkfreq did not end" % what)
        time.sleep(POLL_SECONDS)
    with open(result) as line:
        nanoseconds, _, code = line.read().split()
    if code != "0":
        raise BenchFailure("%s: mkfreq exited with %s" % (what, code))
    screen = tmux.wait_for_text(target, CLOSING_PROMPT, deadline)
    terminal_bytes = wait_until_stable_size(captured, time.monotonic() + 5)
    tmux("kill-window", "-t", target)
    os.remove(fifo)
    return int(nanoseconds) / 1e9, screen, terminal_bytes


def run_in_terminal(tmux, launch, mkfreq, data, tag):
    """mkfreq drawing on a real terminal, its keys typed ahead from a file as in run A.

    The small launcher times the run itself, so no polling of the pane enters the figure; the
    pane stays open afterwards so that the final screen can be read.
    """
    directory = os.path.dirname(data.path)
    keys = os.path.join(tmux.scratch, "keys-%s" % tag)
    with open(keys, "wb") as out:
        out.write(b"%d\r\r\r" % data.items)
    seconds, screen, terminal_bytes = run_in_window(
        tmux, "t" + tag, "unset COMSPEC", directory, keys, launch, mkfreq, "terminal run")
    check_result(data, directory, "terminal run")
    rows = screen.split("\n") + [""] * 25
    return TerminalRun(seconds, terminal_bytes, rows[6].rstrip(), rows[7].rstrip())


# ---------------------------------------------------------------- report


class Report:
    def __init__(self):
        self.missed = 0

    def goal(self, met, text):
        if not met:
            self.missed += 1
        print("  [%s] %s" % ("MET" if met else "MISSED", text))


def ms(seconds):
    return "%8.2f ms" % (seconds * 1000)


def kib(value):
    return "%6d KiB (%.2f MiB)" % (value, value / 1024)


def benchmark_files(runner, datasets, repeats, report):
    results = {}
    for data in datasets:
        samples = {letter: Samples() for letter in COMMANDS}
        # One untimed round first, so that every command starts from a warm page cache; mkfreq
        # comes first, as its transcript is the one the minimal program is checked against.
        for letter in COMMANDS:
            runner.run(letter, data, Samples())
        # Each round runs the commands in its own order, drawn from a fixed seed, so that no
        # command always follows the same one.
        order = random.Random(SEED)
        for _ in range(repeats):
            round_ = list(COMMANDS)
            order.shuffle(round_)
            for letter in round_:
                runner.run(letter, data, samples[letter])
        results[data.name] = samples

    for data in datasets:
        samples = results[data.name]
        a, b, c, d, e, f, m = (samples[letter] for letter in COMMANDS)
        size = os.path.getsize(data.path)
        print()
        print("%s: %d records x %d items, %d bytes, %d runs (%d longer than 1, longest %d)"
              % (data.name, data.records, data.items, size, data.unique, data.repeated_runs, data.longest_run))
        print("  A mkfreq, redirected     median %s  (min %s, max %s)" % (ms(a.median()), ms(min(a.seconds)), ms(max(a.seconds))))
        print("  M minimal job            median %s  (min %s, max %s)" % (ms(m.median()), ms(min(m.seconds)), ms(max(m.seconds))))
        print("  B uniq -c                median %s" % ms(b.median()))
        print("  C cat twice > /dev/null  median %s" % ms(c.median()))
        print("  D transfer floor         median %s" % ms(d.median()))
        print("  E plain job              median %s  (no goal)" % ms(e.median()))
        print("  F floor, linked static   median %s  (no goal)" % ms(f.median()))
        print("  A/B %.2f   A/C %.2f   (references, no goal: D/B %.2f, D/C %.2f)" % (
            a.median() / b.median(), a.median() / c.median(),
            d.median() / b.median(), d.median() / c.median()))
        print("  A/E %.2f   E/D %.2f   (references, no goal: A against a plain program doing the same"
              " job, and that program against the floor)" % (a.median() / e.median(), e.median() / d.median()))
        print("  A/F %.2f   (reference, no goal: against the floor without the start of a shared C library)"
              % (a.median() / f.median()))
        print("  M/F %.2f   (reference, no goal: the minimal job against the static floor)"
              % (m.median() / f.median()))
        print("  A peak resident memory   %s" % kib(max(a.maxrss_kib)))
        print("  A bytes to standard output %d" % statistics.median(a.stdout_bytes))
        minimal_ratio = a.median() / m.median()
        report.goal(minimal_ratio <= MINIMAL_RATIO_GOAL,
                    "A/M = %.2f, goal at most %.2f" % (minimal_ratio, MINIMAL_RATIO_GOAL))
        floor_ratio = a.median() / d.median()
        if data.floor_goal is None:
            print("  A/D = %.2f (no goal on this shape)" % floor_ratio)
        else:
            report.goal(floor_ratio <= data.floor_goal,
                        "A/D = %.2f, goal at most %.2f" % (floor_ratio, data.floor_goal))
        report.goal(max(a.maxrss_kib) <= PEAK_MEMORY_GOAL_KIB,
                    "peak memory %s, goal at most 4 MiB" % kib(max(a.maxrss_kib)).strip())
    return results


def compare_memory(datasets, results, report):
    """The check for an unsorted file keeps each run's pattern: memory grows with the runs. On
    the benchmark's own two files of 30 items."""
    by_name = {d.name: (d, results[d.name]["A"]) for d in datasets}
    (small_data, small), (large_data, large) = by_name["1000 x 30"], by_name["32766 x 30"]
    low, high = max(small.maxrss_kib), max(large.maxrss_kib)
    per_thousand = (high - low) / ((large_data.unique - small_data.unique) / 1000)
    print()
    print("Memory against the runs (30 items): %d runs %d KiB, %d runs %d KiB: %.0f KiB per 1,000 runs"
          % (small_data.unique, low, large_data.unique, high, per_thousand))
    print("  (no goal: each run's pattern is kept, 60 bytes and its line, for the check that the file is sorted)")


def generate_distinct(directory, rng, items, count, shuffled):
    """`count` different records of `items` items, sorted or in a random order."""
    records = set()
    while len(records) < count:
        records.add(tuple(rng.randrange(VALUE_RANGE) for _ in range(items)))
    records = sorted(records)
    if shuffled:
        rng.shuffle(records)
    data = DataSet("%d distinct x %d, %s" % (count, items, "unsorted" if shuffled else "sorted"),
                   count, items, 0)
    data.path = os.path.join(directory, "sorted.txt")
    with open(data.path, "wb") as out:
        out.write("".join(" ".join(map(str, r)) + "\r\n" for r in records).encode("ascii"))
    data.expected_result, runs = expected_result_file(records)
    data.unique = len(runs)
    with open(os.path.join(directory, "answers.in"), "wb") as answers:
        answers.write(b"%d\r\r\r" % items)
    return data


def benchmark_distinct_memory(runner, scratch, repeats, report):
    """Peak memory where every record is a run of its own: the most patterns the check keeps."""
    print()
    print("Peak memory on 32,766 distinct records of 30 items (every record a run of its own):")
    rng = random.Random(SEED + 1)
    for shuffled in (False, True):
        directory = os.path.join(scratch, "distinct-%s" % ("unsorted" if shuffled else "sorted"))
        os.makedirs(directory)
        data = generate_distinct(directory, rng, 30, 32766, shuffled)
        samples = Samples()
        for _ in range(repeats):
            runner.run_mkfreq(data, samples)
        report.goal(max(samples.maxrss_kib) <= PEAK_MEMORY_GOAL_KIB,
                    "%s: peak memory %s, goal at most 4 MiB" % (data.name, kib(max(samples.maxrss_kib)).strip()))


@dataclass
class TerminalFigures:
    ratio: float
    most_bytes: int
    median_bytes: int


def benchmark_terminal(tmux, runner, data, tag, trials, report):
    print()
    print("Terminal (tmux 80x25) against redirected output, %s, %d runs each:" % (data.name, trials))
    terminal, redirected = [], Samples()
    for trial in range(trials):
        terminal.append(run_in_terminal(tmux, runner.launch, runner.mkfreq, data, "%s-%d" % (tag, trial)))
        runner.run_mkfreq(data, redirected)
    seconds = statistics.median(t.seconds for t in terminal)
    byte_counts = sorted(t.terminal_bytes for t in terminal)
    ratio = seconds / redirected.median()
    print("  whole run, drawn on the terminal     median %s  (min %s, max %s)"
          % (ms(seconds), ms(min(t.seconds for t in terminal)), ms(max(t.seconds for t in terminal))))
    print("  whole run, redirected output        median %s" % ms(redirected.median()))
    print("  (both with the keys typed ahead from a file; the terminal run draws on the tmux pane)")
    print("  bytes sent to the terminal          median %d  (min %d, max %d)"
          % (statistics.median(byte_counts), byte_counts[0], byte_counts[-1]))
    report.goal(ratio <= TERMINAL_RATIO_GOAL,
                "terminal/redirected = %.2f, goal at most %.2f" % (ratio, TERMINAL_RATIO_GOAL))
    report.goal(byte_counts[-1] <= TERMINAL_BYTES_GOAL,
                "at most %d bytes to the terminal, goal at most %d" % (byte_counts[-1], TERMINAL_BYTES_GOAL))
    before = TERMINAL_BYTES_BEFORE.get(data.name)
    median_bytes = int(statistics.median(byte_counts))
    if before is not None:
        report.goal(median_bytes <= before,
                    "median %d bytes to the terminal, goal no more than the %d of the code the"
                    " minimal program was first measured against" % (median_bytes, before))
    want7 = "%6d raw data records" % data.records
    want8 = "%6d unique response patterns" % data.unique
    last = terminal[-1]
    print("  final screen row 7: %r" % last.row7)
    print("  final screen row 8: %r" % last.row8)
    all_right = all(t.row7 == want7 and t.row8 == want8 for t in terminal)
    report.goal(all_right, "final screen shows %r on row 7 and %r on row 8 in every run" % (want7, want8))
    return TerminalFigures(ratio, byte_counts[-1], median_bytes)


def scrolling_lines():
    return [("%03d %s" % (n, ("%d" % (n * 7919)) * 20))[:SCROLL_LINE_WIDTH]
            for n in range(1, SCROLL_LINES + 1)]


def benchmark_scrolling_interpreter(tmux, runner, scratch, report):
    """A whole run whose interpreter prints SCROLL_LINES lines, one every SCROLL_INTERVAL_SECONDS."""
    directory = os.path.join(scratch, "scrolling")
    os.makedirs(directory)
    with open(os.path.join(directory, "sorted.txt"), "wb") as raw:
        raw.write(b"1 2\r\n1 2\r\n")
    lines = scrolling_lines()
    own_bytes = sum(len(line) + 1 for line in lines)
    with open(os.path.join(scratch, "lines.txt"), "w") as out:
        out.write("".join(line + "\n" for line in lines))
    script = os.path.join(scratch, "scrolling.sh")
    with open(script, "w") as out:
        out.write("#!/bin/sh\nwhile IFS= read -r l; do printf '%%s\\n' \"$l\"; sleep %s; done < '%s'\n"
                  "rm -f tempxx.001\n" % (SCROLL_INTERVAL_SECONDS, os.path.join(scratch, "lines.txt")))
    os.chmod(script, 0o755)
    keys = os.path.join(scratch, "scrolling.keys")
    with open(keys, "wb") as out:
        out.write(b"2\r\r\r")
    _, screen, terminal_bytes = run_in_window(
        tmux, "scroll", "export COMSPEC='%s'" % script, directory, keys, runner.launch,
        runner.mkfreq, "scrolling interpreter")
    rows = [row.rstrip() for row in screen.split("\n")]
    prompt = next(i for i, row in enumerate(rows) if row.startswith(CLOSING_PROMPT))
    # The rows above the prompt hold the last lines, in order, up to the top of the screen.
    shown = rows[:prompt]
    exact = prompt > 0 and shown == lines[-prompt:]
    limit = 2 * own_bytes + SCROLL_BYTES_SLACK
    print()
    print("Scrolling interpreter (tmux 80x25): %d lines of %d characters, one every %d ms:"
          % (SCROLL_LINES, SCROLL_LINE_WIDTH, SCROLL_INTERVAL_SECONDS * 1000))
    print("  bytes the interpreter wrote         %d" % own_bytes)
    print("  bytes sent to the terminal          %d  (the whole run, dialogue included)" % terminal_bytes)
    report.goal(terminal_bytes <= limit,
                "%d bytes to the terminal, goal at most twice the interpreter's plus %d = %d"
                % (terminal_bytes, SCROLL_BYTES_SLACK, limit))
    report.goal(terminal_bytes <= SCROLL_BYTES_BEFORE,
                "%d bytes to the terminal, goal no more than the %d of the code the minimal"
                " program was first measured against" % (terminal_bytes, SCROLL_BYTES_BEFORE))
    report.goal(exact, "final screen shows the last %d lines above the closing prompt" % prompt)


# ---------------------------------------------------------------- instructions


def count_instructions(runner, data, scratch, valgrind, argv, what):
    """Instructions of one whole redirected run under callgrind: the program and the
    interpreter it starts, each counted from its first instruction to its last."""
    directory = os.path.dirname(data.path)
    out_dir = os.path.join(scratch, "callgrind")
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(directory, "answers.in"), "rb") as answers, \
            open(os.path.join(directory, "callgrind.screen"), "wb") as screen:
        done = subprocess.run(
            [valgrind, "--tool=callgrind", "--trace-children=yes",
             "--callgrind-out-file=%s/callgrind.out.%%p" % out_dir, *argv],
            cwd=directory, env=runner.env, stdin=answers, stdout=screen,
            stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise BenchFailure("callgrind run of %s failed: %s" % (what, done.stderr.strip()[-500:]))
    check_result(data, directory, "callgrind run of %s" % what)
    per_process = []
    for name in sorted(os.listdir(out_dir)):
        with open(os.path.join(out_dir, name)) as profile:
            for line in profile:
                if line.startswith("summary:"):
                    per_process.append(int(line.split()[1]))
    shutil.rmtree(out_dir)
    if not per_process:
        raise BenchFailure("callgrind wrote no summary")
    return per_process


@dataclass
class InstructionFigures:
    mkfreq: int
    minimal: int

    @property
    def ratio(self):
        return self.mkfreq / self.minimal


def benchmark_instructions(runner, data, scratch, valgrind, report):
    print()
    counts = count_instructions(runner, data, scratch, valgrind, [runner.mkfreq], "mkfreq")
    minimal = count_instructions(runner, data, scratch, valgrind,
                                 [runner.minimal_job, runner.interpreter], "the minimal job")
    total, minimal_total = sum(counts), sum(minimal)
    items = data.records * data.items
    per_item = total / items
    print("Instructions (valgrind --tool=callgrind), %s, redirected, whole run:" % data.name)
    print("  A %s instructions in %d process(es) (%s), %d items, %.1f per item"
          % (format(total, ","), len(counts), " + ".join(format(c, ",") for c in counts), items, per_item))
    print("  M %s instructions in %d process(es) (%s), %.1f per item"
          % (format(minimal_total, ","), len(minimal), " + ".join(format(c, ",") for c in minimal),
             minimal_total / items))
    if data.name == "32766 x 30":
        report.goal(per_item <= INSTRUCTIONS_PER_ITEM_GOAL,
                    "%.1f instructions per item, goal at most %d" % (per_item, INSTRUCTIONS_PER_ITEM_GOAL))
        growth = total / INSTRUCTIONS_BEFORE_CHECKS - 1
        report.goal(growth <= INSTRUCTIONS_GROWTH_GOAL,
                    "%s instructions against %s before the raw data checks: %+.2f%%, goal at most +%d%%"
                    % (format(total, ","), format(INSTRUCTIONS_BEFORE_CHECKS, ","), growth * 100,
                       INSTRUCTIONS_GROWTH_GOAL * 100))
    goal = MINIMAL_INSTRUCTIONS_GOALS.get(data.items)
    figures = InstructionFigures(total, minimal_total)
    if goal is None:
        print("  A/M instructions %.2f (no goal for %d items)" % (figures.ratio, data.items))
    else:
        report.goal(figures.ratio <= goal,
                    "instructions A/M = %.2f, goal at most %.2f" % (figures.ratio, goal))
    return figures


# ---------------------------------------------------------------- the table


def print_table(datasets, results, instructions, terminal):
    """One line per file with every figure that has a goal, for the README."""
    print()
    print("Summary (medians; instructions of one whole run, the interpreter included):")
    header = ("file", "A", "M", "D", "F", "A/M", "A/D", "A/F", "A instr", "M instr", "instr A/M",
              "term/redir", "term bytes (median)")
    rows = [header]
    for data in datasets:
        samples = results[data.name]
        a, d, f, m = (samples[letter].median() for letter in "ADFM")
        count = instructions[data.name]
        screen = terminal[data.name]
        rows.append((data.name, "%.2f ms" % (a * 1000), "%.2f ms" % (m * 1000), "%.2f ms" % (d * 1000),
                     "%.2f ms" % (f * 1000), "%.2f" % (a / m), "%.2f" % (a / d), "%.2f" % (a / f),
                     "%.2f M" % (count.mkfreq / 1e6), "%.2f M" % (count.minimal / 1e6),
                     "%.2f" % count.ratio, "%.2f" % screen.ratio, "%d" % screen.median_bytes))
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for row in rows:
        print("  " + "  ".join(cell.rjust(widths[i]) if i else cell.ljust(widths[i])
                               for i, cell in enumerate(row)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--mkfreq", required=True)
    parser.add_argument("--launch", required=True)
    parser.add_argument("--io-floor", required=True)
    parser.add_argument("--plain-job", required=True)
    parser.add_argument("--minimal-job", required=True)
    parser.add_argument("--static-floor", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--repeats", type=int, default=51)
    parser.add_argument("--terminal-runs", type=int, default=9)
    parser.add_argument("--valgrind", default="valgrind")
    args = parser.parse_args()

    datasets = data_sets()
    rng = random.Random(SEED)
    for data in datasets:
        directory = os.path.join(args.scratch, data.name.replace(" ", "").replace(",", "-"))
        os.makedirs(directory)
        generate(data, directory, rng)
        with open(os.path.join(directory, "answers.in"), "wb") as answers:
            answers.write(b"%d\r\r\r" % data.items)

    cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    print("mkfreq benchmark: %s" % args.mkfreq)
    print("cores (nproc): %s; %d timed rounds per file, each running %s once in a shuffled order"
          % (cores, args.repeats, ", ".join(COMMANDS)))
    print("A = mkfreq with redirected input and output, B = uniq -c, C = cat of the file twice to /dev/null")
    print("M = the minimal program: the same job, transcript and transfers as A with nothing else,")
    print("    linked statically as mkfreq is (bench/minimal_job.c); A/M is held to its goal")
    print("D = the transfers mkfreq must make, with none of its logic: the raw data file read twice,")
    print("    a scratch file of the result's size written, read back and copied, all in 512-byte")
    print("    platform calls, and one run of the command interpreter; built as a plain C program,")
    print("    it starts with the shared C library, which mkfreq does not load")
    print("E = the same job as A written as a plain program under the same rules (bench/plain_job.c)")
    print("F = D linked statically, as mkfreq is: the floor without loading a shared library")

    report = Report()
    runner = Runner(args.launch, args.io_floor, args.static_floor, args.plain_job, args.minimal_job,
                    args.mkfreq)
    if not os.access(runner.interpreter, os.X_OK):
        raise BenchFailure("no command interpreter beside mkfreq: %s" % runner.interpreter)
    results = benchmark_files(runner, datasets, args.repeats, report)
    compare_memory(datasets, results, report)
    benchmark_distinct_memory(runner, args.scratch, 3, report)
    instructions = {data.name: benchmark_instructions(runner, data, args.scratch, args.valgrind, report)
                    for data in datasets}

    tmux = Tmux(args.scratch)
    terminal = {}
    try:
        tmux.start()
        for index, data in enumerate(datasets):
            terminal[data.name] = benchmark_terminal(tmux, runner, data, "f%d" % index,
                                                     args.terminal_runs, report)
        benchmark_scrolling_interpreter(tmux, runner, args.scratch, report)
    finally:
        tmux.stop()

    print_table(datasets, results, instructions, terminal)
    print()
    print("%d goal(s) missed" % report.missed if report.missed else "all goals met")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchFailure as failure:
        print("\nbenchmark FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)

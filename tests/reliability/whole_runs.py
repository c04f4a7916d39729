#!/usr/bin/python3
"""Whole `marrowby /hidden` runs as a hook makes them (an empty environment, no display) against a
local server, for the memory a run takes: large replies and logs, each run measured by
/usr/bin/time -v (wall time, peak resident memory).

Usage: whole_runs.py --marrowby PATH [--only NAME]... check
         each run ends as expected, and peaks within a quarter above its target (unittest; other
         machines' libraries differ a little; the peaks are left unchecked under the sanitizers,
         which take memory of their own)
       whole_runs.py --marrowby PATH [--only NAME]... report
         one tab-separated line per run: name, what, outcome, seconds, peak KiB, target MiB, and
         ok or WRONG against the expected outcome and the target itself
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

MIB = 1 << 20
CAPACITY = 64 * MIB  # what the results view holds
WAIT = 120  # seconds a run may take before it is killed


def ok_reply(body):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body


def lines_of(size, length):
    """size bytes of lines of length bytes each, CR LF included; the last one may be shorter."""
    line = b"x" * (length - 2) + b"\r\n"
    return (line * (size // length + 1))[:size]


SMALL_LOG = b"Commit report\nRevision: 7\nAuthor: \nbob\nComment: \nfix\n"
# The comment of a log of empty lines is "<br>" for each: 32 MiB of them post a 128 MiB body.
EMPTY_LINES_LOG = b"Commit report\nComment: \n" + b"\n" * (32 * MIB - 24)

# name, what, log, reply, standard error expected, target for the peak in MiB
CASES = [
    ("reply-64mib-only-lf", "a 64 MiB reply made only of LF", SMALL_LOG,
     lambda: ok_reply(b"\n" * CAPACITY), "marrowby: Text exceeds memo capacity.\n", 200),
    ("reply-64mib-only-cr", "a 64 MiB reply made only of CR", SMALL_LOG,
     lambda: ok_reply(b"\r" * CAPACITY), "marrowby: Text exceeds memo capacity.\n", 200),
    ("log-32mib-empty-lines", "a 32 MiB log of empty lines after Comment (a 128 MiB body)",
     EMPTY_LINES_LOG, lambda: ok_reply(b"Stored"), "", 200),
    ("reply-64mib-60-byte-lines", "a 64 MiB reply of 60-byte lines", SMALL_LOG,
     lambda: ok_reply(lines_of(CAPACITY, 60)), "", 100),
    ("reply-20mib-one-line", "a 20 MiB reply on one line", SMALL_LOG,
     lambda: ok_reply(b"y" * (20 * MIB)), "", 40),
    ("reply-1kb", "a 1 KB reply of 60-byte lines", SMALL_LOG,
     lambda: ok_reply(lines_of(1000, 60)), "", 16),
]

MARROWBY = None
ONLY = []


def serve_once(listener, reply):
    """Reads one request (its head, then its Content-Length), sends reply and closes."""
    conn, _ = listener.accept()
    with conn:
        conn.settimeout(WAIT)
        data = b""
        while b"\r\n\r\n" not in data:
            block = conn.recv(65536)
            if not block:
                return
            data += block
        head, _, rest = data.partition(b"\r\n\r\n")
        length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
        left = length - len(rest)
        while left > 0:
            block = conn.recv(min(left, 1 << 20))
            if not block:
                return
            left -= len(block)
        conn.sendall(reply)
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(65536):
            pass


def run_case(log, reply):
    """One hidden run; returns (standard error, exit code, wall seconds, peak KiB)."""
    folder = tempfile.mkdtemp(prefix="marrowby-whole-run-")
    try:
        program = os.path.join(folder, "marrowby")
        shutil.copy(MARROWBY, program)
        log_file = os.path.join(folder, "commit.log")
        with open(log_file, "wb") as f:
            f.write(log)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(WAIT)
        port = listener.getsockname()[1]
        with open(os.path.join(folder, "marrowby.ini"), "w") as f:
            f.write("[Settings]\nMARROWBYURL=http://127.0.0.1:%d/commit\nLOGFILE=%s\n"
                    % (port, log_file))
        server = threading.Thread(target=serve_once, args=(listener, reply), daemon=True)
        server.start()
        figures = os.path.join(folder, "time.txt")
        run = subprocess.run(["/usr/bin/time", "-v", "-o", figures, program, "/hidden"],
                             env={}, cwd=folder, capture_output=True, timeout=WAIT)
        server.join(WAIT)
        listener.close()
        text = open(figures).read()
        wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", text)
        seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
        return run.stderr.decode("latin-1"), run.returncode, seconds, peak
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def selected():
    return [c for c in CASES if not ONLY or c[0] in ONLY]


def sanitized():
    return b"__asan_init" in open(MARROWBY, "rb").read()


class WholeRuns(unittest.TestCase):
    def test_each_run_ends_as_expected_within_its_peak(self):
        checked = not sanitized()
        for name, _, log, reply, errors, target in selected():
            with self.subTest(name):
                got_errors, code, seconds, peak = run_case(log, reply())
                self.assertEqual(got_errors, errors)
                self.assertEqual(code, 0)
                print("%s: %.2f s, peak %d KiB" % (name, seconds, peak))
                if checked:
                    self.assertLess(peak, target * 1024 * 5 // 4, "peak KiB")


def report():
    wrong = 0
    for name, what, log, reply, errors, target in selected():
        got_errors, code, seconds, peak = run_case(log, reply())
        ok = got_errors == errors and code == 0 and peak < target * 1024
        wrong += 0 if ok else 1
        outcome = got_errors.strip().replace("\n", " / ") or "success"
        print("%s\t%s\t%s\t%.2f\t%d\t%d\t%s" % (name, what, outcome, seconds, peak, target,
                                               "ok" if ok else "WRONG"), flush=True)
    return 0 if wrong == 0 else 1


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--marrowby", required=True)
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("mode", choices=["check", "report"])
    args = parser.parse_args()
    MARROWBY = os.path.abspath(args.marrowby)
    ONLY = args.only
    if args.mode == "report":
        sys.exit(report())
    unittest.main(argv=[sys.argv[0], "-v"])

#!/usr/bin/env python3
"""The I/O floor of a run: the same bytes read and written with plain
buffered I/O, timed inside one process (interpreter start-up excluded).

It reads the log twice, and for every list it copies FILES.BBS to
files.bak and files.bak back to FILES.BBS, as a run's backup and rewrite
passes do. A list named twice is copied twice. Prints the seconds.

    io_floor.py LOG LIST [LIST...]
"""

import os
import sys
import time

BLOCK = 128 * 1024  # what cat uses


def read_all(path):
    with open(path, "rb", buffering=BLOCK) as f:
        while f.read(BLOCK):
            pass


def copy(source, target):
    with open(source, "rb", buffering=BLOCK) as f, open(target, "wb", buffering=BLOCK) as g:
        while True:
            block = f.read(BLOCK)
            if not block:
                break
            g.write(block)


def main():
    log, lists = sys.argv[1], sys.argv[2:]
    start = time.perf_counter()
    read_all(log)
    read_all(log)
    for files_bbs in lists:
        backup = os.path.join(os.path.dirname(files_bbs), "files.bak")
        copy(files_bbs, backup)
        copy(backup, files_bbs)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()

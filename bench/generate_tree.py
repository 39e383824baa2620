#!/usr/bin/env python3
"""Builds a realistic, seeded BBS tree for benchmarks.

The tree has a log (download lines of both dialects among ordinary log
noise) and one FILES.BBS per area (headers, counted and uncounted entries,
continuation lines). Download repeats follow a power law, as real download
counts do. One area has a subdirectory whose name sorts between the area's
own file names, so that area stands twice in the sorted order.

    generate_tree.py DIR --downloads 16373 --noise 200000 --areas 255 --lines 2000 [--lower-case] [--backups]

With --lower-case the tree is laid out as a DOS emulator leaves it on Linux:
host directories and files in lower case (area000/files.bbs, logs/bbs.log),
download paths relative to the tree's root (AREA000\\F0000001.ZIP), and file
names numbered in sequence, so that the names of an area share their first
bytes. The log is LOGS\\BBS.LOG in both layouts; run the program in DIR.

With --backups every list has the files.bak an earlier run leaves beside it
(here a copy of the list), so a run on the tree creates no file.
"""

import argparse
import os
import random
import shutil

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
NOISE_TEMPLATES = [
    "  {stamp} MAX  {user} on-line, line 1",
    "# {stamp} MAX  {user} entered area {area}",
    ": {stamp} MAX  Read_Cfg: entry (task=1)",
    "* {stamp} BINK Remote Uses BinkleyTerm 2.60",
    ": {stamp} BINK SysOp: {user}",
    "+ {stamp} BINK Connect 28800/ARQ/V34",
    "+ {stamp} BINK Received-Z/32 C:\\INBOUND\\{name}",
    "= {stamp} MAX  UL-Z C:\\UPLOAD\\{name}",
    "! {stamp} LOGT LOGIT! History - Begin",
    "# {stamp} SQSH Tossing msgs from {area} (secure)",
    "  {stamp} BINK End of connection attempt",
]
USERS = ["Vince Perriello", "Marek Majewski", "Kurt Elliott", "Joe Sysop", "A. Caller"]


def stamp(rng):
    return "%02d %s %02d:%02d:%02d" % (rng.randint(1, 28), rng.choice(MONTHS),
                                       rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))


def download_line(rng, path):
    if rng.random() < 0.5:
        return "+ %s BINK Sent-Z/32 %s" % (stamp(rng), path)
    return "= %s MAX  DL-Z %s" % (stamp(rng), path)


def file_names(rng, count):
    names = set()
    while len(names) < count:
        stem = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                       for _ in range(rng.randint(3, 8)))
        names.add(stem + rng.choice([".ZIP", ".ARJ", ".LZH", ".TXT", ".EXE", ""]))
    return sorted(names)


def numbered_names(first, count):
    return ["F%07d.ZIP" % number for number in range(first, first + count)]


def write_list(path, rng, names, lines):
    out = [" Files of this area", " " + "-" * 40, ""]
    descriptions = ["A fine archiver", "Utility for sysops", "Game, shareware",
                    "Doc file", "Batch tools [DOS]", "Text editor, fast"]
    entries = iter(names)
    while len(out) < lines:
        name = next(entries, None)
        if name is None:
            out.append(" Continued note line")
            continue
        description = rng.choice(descriptions)
        if rng.random() < 0.4:
            out.append("%-13s[%4d] %s" % (name, rng.randint(1, 900), description))
        else:
            out.append("%-12s %s" % (name, description))
        if rng.random() < 0.3 and len(out) < lines:
            out.append(" " * 13 + "continued description of " + name)
        if rng.random() < 0.05 and len(out) < lines:
            out.append("+ more notes")
    with open(path, "wb") as f:
        f.write(("\r\n".join(out[:lines]) + "\r\n").encode("latin-1"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--downloads", type=int, default=16373)
    parser.add_argument("--noise", type=int, default=200000)
    parser.add_argument("--areas", type=int, default=255)
    parser.add_argument("--lines", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1994)
    parser.add_argument("--lower-case", action="store_true")
    parser.add_argument("--backups", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)

    root = args.directory
    files_per_area = max(1, args.lines * 2 // 3)
    # Download paths start with `top`; host names are those paths as the
    # layout spells them on the disk.
    top, area_name = ("", "AREA%03d") if args.lower_case else ("C:\\FILES\\", "A%03d")
    host = str.lower if args.lower_case else str
    areas = []
    for index in range(args.areas):
        if index == 1:
            # A subdirectory of area 0 named to sort between area 0's own files.
            dos_dir = top + area_name % 0 + "\\M\\"
        else:
            dos_dir = top + area_name % index + "\\"
        relative = dos_dir[len("C:\\"):] if dos_dir.startswith("C:\\") else dos_dir
        host_dir = os.path.join(root, *host(relative.rstrip("\\")).split("\\"))
        os.makedirs(host_dir, exist_ok=True)
        if args.lower_case:
            names = numbered_names(index * files_per_area + 1, files_per_area)
        else:
            names = file_names(rng, files_per_area)
        if index == 0:
            names = sorted(set(names) | {"AAA.ZIP", "ZZZ.ZIP"})
        areas.append((dos_dir, host_dir, names))
    for dos_dir, host_dir, names in areas:
        write_list(os.path.join(host_dir, host("FILES.BBS")), rng, names, args.lines)
        if args.backups:
            shutil.copyfile(os.path.join(host_dir, host("FILES.BBS")), os.path.join(host_dir, "files.bak"))

    # Power-law popularity over every listed file.
    catalogue = [(dos_dir + name) for dos_dir, _, names in areas for name in names]
    rng.shuffle(catalogue)
    weights = [1.0 / (rank + 1) ** 1.1 for rank in range(len(catalogue))]
    downloads = rng.choices(catalogue, weights=weights, k=args.downloads)
    if args.areas > 1:
        # Make sure the area that stands twice is downloaded around its subdirectory.
        area0 = areas[0][0]
        downloads[:3] = [area0 + "AAA.ZIP", areas[1][0] + areas[1][2][0], area0 + "ZZZ.ZIP"][:len(downloads[:3])]

    lines = [download_line(rng, path) for path in downloads]
    for _ in range(args.noise):
        template = rng.choice(NOISE_TEMPLATES)
        lines.append(template.format(stamp=stamp(rng), user=rng.choice(USERS),
                                     area=rng.randint(1, 99), name="X%05d.PKT" % rng.randint(0, 99999)))
    rng.shuffle(lines)
    os.makedirs(os.path.join(root, host("LOGS")), exist_ok=True)
    with open(os.path.join(root, host("LOGS"), host("BBS.LOG")), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the window's search and conversion on a tree against references worked out here.

The references share no code with the program: Python's own UTF-8 and GBK codecs and the
committed list of changed codes (text/TraditionalChanges.inc).

- UTF-8 mode lists exactly the files that are UTF-8 throughout (after a leading byte-order mark)
  and whose text up to the first zero byte holds the search text.
- GBK mode lists exactly the files whose bytes up to the first zero byte hold the text's GBK
  bytes starting on a character boundary.
- Both lists, and the conversion's, hold each path once, in the walk's order: a folder's files as
  the directory yields them, then each subfolder's whole walk in turn (what os.walk gives).
- The conversion by 逐字 (--variant char) rewrites every picked UTF-8 file that holds a character
  the table changes, and each rewritten file equals the reference (decode, map each character,
  encode) byte for byte; every other file keeps its bytes, with the outcome that says why.
- The window's default conversion (繁体) writes what the engine gives for each file's text
  (quarnel-bench trad8), with the same outcomes.

Usage: check_content.py --bench QUARNEL_BENCH (--tree DIR | --files N --seed S) [--needle TEXT]...
Prints the figures; exits 1 on any difference, 77 when it cannot run here.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXTENSIONS = [".js", ".asp", ".htm", ".html", ".css", ".txt", ".php", ".cs", ".py"]
BOM = b"\xef\xbb\xbf"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def changes_table():
    """Changed GBK codes as bytes, from the committed list."""
    table = {}
    with open(os.path.join(SOURCE, "text", "TraditionalChanges.inc"), encoding="utf-8") as f:
        for m in re.finditer(r"\{0x([0-9A-F]{4}), 0x([0-9A-F]{4})\}", f.read()):
            table[bytes.fromhex(m.group(1))] = bytes.fromhex(m.group(2))
    return table


def utf8_text(data):
    """The UTF-8 text of a file's bytes up to the first zero byte, or None."""
    body = data[len(BOM):] if data.startswith(BOM) else data
    try:
        body.decode("utf-8")
    except UnicodeDecodeError:
        return None
    return body.split(b"\0", 1)[0]


def gbk_holds(data, needle):
    """Whether the bytes up to the first zero hold needle starting on a character boundary,
    where a byte from 0x80 up takes the byte after it."""
    text = data.split(b"\0", 1)[0]
    if needle not in text:
        return False
    at = 0
    while at <= len(text) - len(needle):
        if text.startswith(needle, at):
            return True
        at += 2 if text[at] >= 0x80 else 1
    return False


def convert_reference(body, table):
    out = []
    for ch in body.decode("utf-8"):
        try:
            code = ch.encode("gbk")
        except UnicodeEncodeError:
            code = b""
        out.append(table[code].decode("gbk") if code in table else ch)
    return "".join(out).encode("utf-8")


def picked(name):
    return any(name.endswith(suffix) for suffix in EXTENSIONS)


def files_of(root):
    """Every regular file's bytes, keyed by path, in the walk's order."""
    result = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    result[os.fsencode(path)] = f.read()
    return result


def run(bench, *arguments):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([bench, *arguments], capture_output=True, env=env, check=True)
    return done.stdout, done.stderr.decode("utf-8", "replace")


def order_problem(what, got, expected):
    """Given lists of the same set of paths, the expected one without repeats: says where got
    first leaves the expected order, a path listed twice included."""
    if got == expected:
        return 0
    at = next(k for k in range(len(got)) if k >= len(expected) or got[k] != expected[k])
    want = os.fsdecode(expected[at]) if at < len(expected) else "the end of the list"
    print(f"  DIFFERENT order of {what}: item {at + 1} is {os.fsdecode(got[at])}, "
          f"expected {want}")
    return 1


def check_search(bench, root, files, needle):
    problems = 0
    listed = {}
    for mode in ("--utf8", None):
        args = ["search", "-0"] + ([mode] if mode else []) + [root, needle]
        out, _ = run(bench, *args)
        listed[mode] = [p for p in out.split(b"\0") if p]
    target = needle.encode("utf-8")
    expected_utf8 = [p for p, d in files.items() if (t := utf8_text(d)) is not None and target in t]
    try:
        gbk = needle.encode("gbk")
    except UnicodeEncodeError:
        gbk = None
    expected_gbk = [p for p, d in files.items() if gbk is not None and gbk_holds(d, gbk)]
    for mode, expected in (("--utf8", expected_utf8), (None, expected_gbk)):
        got = listed[mode]
        if set(got) != set(expected):
            problems += 1
            wrong, missing = set(got) - set(expected), set(expected) - set(got)
            print(f"  DIFFERENT {mode or 'GBK'} search for {needle}: "
                  f"{len(wrong)} listed wrongly, {len(missing)} missing")
            for p in sorted(wrong | missing)[:5]:
                print("    ", os.fsdecode(p))
        else:
            problems += order_problem(f"the {mode or 'GBK'} search for {needle}", got, expected)
    print(f"  search {needle}: UTF-8 mode {len(listed['--utf8'])} files, "
          f"GBK mode {len(listed[None])} files")
    return problems


def engine_reference(bench, files):
    """What the engine's default choice makes of each converted file's text, by path: one call
    for all of them, zero bytes between the texts (no text holds one, and nothing reaches across
    one)."""
    bodies = {}
    for path, data in files.items():
        if picked(os.fsdecode(os.path.basename(path))) and b"\0" not in data and utf8_text(data) is not None:
            bodies[path] = data[len(BOM):] if data.startswith(BOM) else data
    done = subprocess.run([bench, "trad8", "--variant", "trad"], input=b"\0".join(bodies.values()),
                          capture_output=True, check=True)
    made = done.stdout.split(b"\0")
    if len(made) != len(bodies):
        raise RuntimeError("trad8 gave another number of texts")
    return dict(zip(bodies, made))


def check_conversion(bench, root, files, table, variant):
    problems = 0
    chosen = ["--variant", variant] if variant else []
    reference = None if variant == "char" else engine_reference(bench, files)
    out, err = run(bench, "convert", "-0", *chosen, "--ext", ",".join(EXTENSIONS), root)
    records = out.split(b"\0")
    summary = records.pop().decode("utf-8").strip()
    outcomes = {}
    order = []
    for record in records:
        if record:
            path, outcome = record.rsplit(b"\t", 1)
            outcomes[path] = outcome.decode()
            order.append(path)
    problems += order_problem("the conversion's list", order, [p for p in files if p in outcomes])
    after = files_of(root)
    tally = {}
    for path, before in files.items():
        now = after.get(path)
        name = os.fsdecode(os.path.basename(path))
        if not picked(name):
            if path in outcomes or now != before:
                problems += 1
                print("  an unpicked file was touched:", os.fsdecode(path))
            continue
        outcome = outcomes.get(path)
        tally[outcome] = tally.get(outcome, 0) + 1
        body = before[len(BOM):] if before.startswith(BOM) else before
        if b"\0" in before:
            want_outcome, want = "unchanged:holds-zero-byte", before
        elif utf8_text(before) is None:
            want_outcome, want = "unchanged:not-utf8", before
        else:
            made = convert_reference(body, table) if reference is None else reference[path]
            want = before[:len(before) - len(body)] + made
            want_outcome = "rewritten" if want != before else "nothing-to-convert"
        if outcome != want_outcome or now != want:
            problems += 1
            if problems <= 5:
                print(f"  DIFFERENT {os.fsdecode(path)}: {outcome}, expected {want_outcome}")
    print(f"  conversion by {variant or 'the default'}: "
          + ", ".join(f"{k} {v}" for k, v in sorted(tally.items(), key=str)))
    print("  " + summary)
    print("  " + err.strip().splitlines()[-1])
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--tree")
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--needle", action="append")
    args = parser.parse_args()
    try:
        table = changes_table()
        "中".encode("gbk")
    except (OSError, LookupError) as e:
        print("cannot check here:", e)
        return 77
    work = tempfile.mkdtemp(prefix="quarnel-content-check-")
    # The conversion keeps its originals under the state folder: this check's own, never the
    # user's.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    os.mkdir(os.environ["XDG_STATE_HOME"], 0o700)
    try:
        problems = 0
        # The search, then 逐字's conversion on one copy of the tree; the default's on another.
        for variant in ["char", None]:
            root = os.path.join(work, "tree-" + (variant or "default"))
            if args.tree:
                shutil.copytree(args.tree, root, symlinks=True)
            else:
                run(args.bench, "corpus", "--files", str(args.files), "--seed", str(args.seed),
                    root)
            files = files_of(root)
            if variant == "char":
                utf8 = sum(1 for d in files.values() if utf8_text(d) is not None)
                print(f"{len(files)} files, {utf8} UTF-8 throughout, "
                      f"{sum(len(d) for d in files.values()) / 1e6:.1f} MB")
                needles = args.needle or ["QuarnelNeedle", "版权所有", "\u00a9", "国"]
                problems += sum(check_search(args.bench, root, files, n) for n in needles)
            problems += check_conversion(args.bench, root, files, table, variant)
    finally:
        shutil.rmtree(work)
    print("all as the references say, every list in the walk's order" if problems == 0
          else f"{problems} differences")
    return 0 if problems == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A tree for measuring the runs under tight limits: FILES files in folders a few levels deep,
the search text in exactly HITS of them, spread evenly. Pages of Simplified Chinese, four in
five in UTF-8 (which the conversion rewrites) and the rest in GBK (which it leaves alone).

    python3 tools/limits_tree.py --files 12000 --hits 720 OUT     # 720 hits
    python3 tools/limits_tree.py --files 40000 --hits 0 OUT       # the text in none
"""
import argparse
import os
import random

TEXT = "QuarnelNeedle"
# Characters the conversion changes (干后于着) among ones it keeps.
CHANGED = "干后于着国门东"
KEPT = "的一是在不了有人这中大为上个以要他时来用们生到作地出就分对成会可主发年动同工也能下过子说产种面而方"


def page(rng, size, hit):
    lines = []
    while sum(len(line) for line in lines) < size:
        words = "".join(rng.choice(CHANGED if rng.random() < 0.1 else KEPT)
                        for _ in range(rng.randint(8, 40)))
        lines.append("<p>" + words + "</p>\r\n")
    if hit:
        lines.insert(len(lines) // 2, TEXT + "\r\n")
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=12000)
    parser.add_argument("--hits", type=int, default=720)
    parser.add_argument("--seed", type=int, default=32)
    parser.add_argument("out")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    folders = [args.out]
    for k in range(1, max(1, args.files // 10)):
        parent = rng.choice(folders)
        base = parent if parent.count(os.sep) - args.out.count(os.sep) < 5 else args.out
        folders.append(os.path.join(base, "d%d" % k))
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    every = args.files / args.hits if args.hits else 0
    hits = {int(k * every) for k in range(args.hits)} if args.hits else set()
    extensions = [".htm", ".html", ".js", ".css", ".txt", ".php", ".asp", ".py", ".cs"]
    for k in range(args.files):
        text = page(rng, rng.randint(300, 6000), k in hits)
        data = text.encode("utf-8" if k % 5 else "gbk")
        name = "f%d%s" % (k, extensions[k % len(extensions)])
        with open(os.path.join(rng.choice(folders), name), "wb") as f:
            f.write(data)
    print("%d files in %d folders, %s in %d of them" % (args.files, len(folders), TEXT, len(hits)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How the conversion of GBK files judges a tree of files that are not UTF-8: files of each kind
made here, converted by the window with GBK files converted too, and counted by what became of
them.

Kinds: GBK and GB 2312 of Simplified text, GBK and Big5 (iconv BIG5) of Traditional text,
Latin-1 and Windows-1252 text, binary files; half of them plain text, half pages, of which half
declare their charset. The Chinese text is real: the messages of the Simplified and the
Traditional (zh_TW, zh_HK) translations installed under /usr/share/locale, or, without them, a
few sentences of this script's own.

Goal: no file rewritten that is not GBK; at least 99 % of the GBK files that hold something to
convert rewritten.

Usage: bench/gbk-judge.py --bench QUARNEL_BENCH [--files-per-kind N] [--seed S] [--sizes 8,20,...]
"""

import argparse
import collections
import gettext
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OWN_SIMPLIFIED = ["我们的网站提供最新的产品信息和技术支持", "欢迎访问本公司主页",
                  "如有问题请联系客服中心", "这个软件可以帮助你管理文件"]
OWN_TRADITIONAL = ["我們的網站提供最新的產品資訊與技術支援", "歡迎光臨本公司首頁",
                   "如有問題請聯繫客服中心", "這個軟體可以幫助你管理檔案"]
LATIN = ("the of and to in is for caf\u00e9 na\u00efve r\u00e9sum\u00e9 fa\u00e7ade M\u00fcller "
         "Stra\u00dfe \u00e9l\u00e8ve gar\u00e7on se\u00f1or ma\u00f1ana \u00fcber sch\u00f6n "
         "d\u00e9j\u00e0 cr\u00e8me br\u00fbl\u00e9e ni\u00f1o S\u00e3o Paulo Bj\u00f6rk "
         "\u00c5ngstr\u00f6m \u00bd \u00a9 \u00b0C \u00a3 H\u00e9l\u00e8ne Fran\u00e7ois").split()
CP1252 = ("\u201cquoted\u201d \u2018it\u2019s\u2019 \u2013 \u2014 \u2026 \u20ac5 \u2122 "
          "\u0152uvre \u0161 \u017e \u2020").split()
CHARSETS = {"gbk": "gbk", "gb2312": "gb2312", "big5": "big5", "latin1": "iso-8859-1",
            "cp1252": "windows-1252"}


def messages(languages):
    found = []
    for language in languages:
        for path in sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo")):
            try:
                with open(path, "rb") as f:
                    catalog = gettext.GNUTranslations(f)._catalog
            except (OSError, ValueError):
                continue
            found += [v.replace("\n", " ") for v in catalog.values()
                      if isinstance(v, str) and any("\u4e00" <= c <= "\u9fff" for c in v)]
    return found


def changed_codes():
    with open(os.path.join(SOURCE, "text", "TraditionalChanges.inc"), encoding="utf-8") as f:
        return {bytes.fromhex(m.group(1))
                for m in re.finditer(r"\{0x([0-9A-F]{4}), 0x[0-9A-F]{4}\}", f.read())}


def has_something_to_convert(data, changed):
    k = 0
    while k < len(data):
        if 0x80 < data[k] < 0xFF and k + 1 < len(data):
            if data[k:k + 2] in changed:
                return True
            k += 2
        else:
            k += 1
    return False


def make_tree(root, per_kind, sizes, random_):
    simplified = messages(["zh_CN"]) or OWN_SIMPLIFIED
    traditional = messages(["zh_TW", "zh_HK"]) or OWN_TRADITIONAL
    kinds = {}

    def chinese(lines, n):
        out, total = [], 0
        while total < n:
            out.append(random_.choice(lines))
            total += len(out[-1])
        return "\n".join(out)

    def page(body, kind):
        meta = (f'<meta http-equiv="Content-Type" content="text/html; charset={CHARSETS[kind]}">'
                if random_.random() < 0.5 else "")
        return (f"<html><head>{meta}<title>page</title></head>\n<body>\n<div>{body}</div>\n"
                '<script src="a.js"></script></body></html>\n')

    def encode(text, codec):
        if codec == "big5":
            return subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", "BIG5"], input=text.encode(),
                                  capture_output=True, check=False).stdout
        return text.encode(codec, errors="ignore")

    for n in range(per_kind):
        size = random_.choice(sizes)
        is_page = random_.random() < 0.5
        ext = ".htm" if is_page else ".txt"
        texts = {
            "gbk-simplified": ("gbk", chinese(simplified, size)),
            "gb2312-simplified": ("gb2312", chinese(simplified, size)),
            "gbk-traditional": ("gbk", chinese(traditional, size)),
            "big5-traditional": ("big5", chinese(traditional, size)),
            "latin1": ("latin1", " ".join(random_.choice(LATIN) for _ in range(max(3, size // 4)))),
            "cp1252": ("cp1252",
                       " ".join(random_.choice(LATIN + CP1252) for _ in range(max(3, size // 4)))),
        }
        for kind, (codec, text) in texts.items():
            data = encode(page(text, codec) if is_page else text,
                          {"latin1": "latin-1"}.get(codec, codec))
            path = os.path.join(root, kind, f"{n:05d}{ext}")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            kinds[os.fsencode(path)] = kind
        noise = bytes(random_.getrandbits(8) for _ in range(random_.choice([16, 200, 4000])))
        if random_.random() < 0.5:
            noise = noise.replace(b"\0", b"\x01")
        path = os.path.join(root, "binary", f"{n:05d}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(noise)
        kinds[os.fsencode(path)] = "binary"
    return kinds, bool(simplified is not OWN_SIMPLIFIED)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--files-per-kind", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sizes", default="8,20,50,100,300,1000,3000,10000",
                        help="Chinese characters a file holds, one of these at random")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    work = tempfile.mkdtemp(prefix="quarnel-gbk-judge-")
    try:
        os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
        os.mkdir(os.environ["XDG_STATE_HOME"], 0o700)
        root = os.path.join(work, "tree")
        kinds, real = make_tree(root, args.files_per_kind, sizes, random.Random(args.seed))
        changed = changed_codes()
        before = {}
        for path in kinds:
            with open(path, "rb") as f:
                before[path] = f.read()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        done = subprocess.run([args.bench, "convert", "-0", "--variant", "char", "--gbk", "--ext",
                               ".txt,.htm", root],
                              capture_output=True, env=env, check=True)
        records = done.stdout.split(b"\0")
        records.pop()
        outcomes = dict(r.rsplit(b"\t", 1) for r in records if r)
        tally = collections.defaultdict(collections.Counter)
        for path, kind in kinds.items():
            outcome = outcomes[path].decode()
            tally[kind][outcome] += 1
            if kind.startswith("gb") and has_something_to_convert(before[path], changed):
                tally[kind]["with something to convert"] += 1
                tally[kind]["... rewritten"] += outcome == "rewritten:gbk"
        print(f"{len(kinds)} files, {args.files_per_kind} of each kind, sizes {args.sizes}; "
              f"Chinese text from {'the installed translations' if real else 'this script'}")
        wrong = 0
        for kind in sorted(tally):
            t = tally[kind]
            print(f"  {kind:18} " + ", ".join(f"{k} {v}" for k, v in sorted(t.items())))
            if not kind.startswith("gb"):
                wrong += sum(v for k, v in t.items() if k.startswith("rewritten"))
        for kind in ("gbk-simplified", "gb2312-simplified", "gbk-traditional"):
            t = tally[kind]
            if t["with something to convert"]:
                print(f"  {kind}: {100 * t['... rewritten'] / t['with something to convert']:.2f} %"
                      " of the files with something to convert rewritten")
        print(f"  files rewritten that are not GBK: {wrong}")
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())

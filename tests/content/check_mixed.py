#!/usr/bin/env python3
"""Checks the window's search of each file as it is, and its conversion of GBK files in GBK, on a
tree of mixed encodings, against references worked out here with Python's own codecs.

The tree: UTF-8, UTF-8 with a byte-order mark, GBK and GB 2312 of Simplified text, GBK and Big5
(iconv BIG5) of Traditional text, Latin-1 and Windows-1252 pages, binary files, with ASCII
needles in several cases and words, and a character whose GBK bytes also stand across two
characters of the text. A folder named node_modules and .ts files for the further suffixes and
the exclusions.

- Each file as it is (--auto): a file that is UTF-8 throughout after a byte-order mark holds the
  text's UTF-8 form, any other its GBK form starting on a character boundary, up to the first
  zero byte; with --ignore-case ASCII letters match either case (never the second byte of a GBK
  pair), with --word an ASCII word's place is not next to another word character. --counts gives
  each file's places, none overlapping, and the first one's line.
- GBK mode and UTF-8 mode count their places the same way.
- The conversion by 逐字 with --gbk rewrites a GBK file it picks in GBK, each character the table
  changes replaced (the committed text/TraditionalChanges.inc), and never a file of another
  encoding.

Usage: check_mixed.py --bench QUARNEL_BENCH [--files-per-kind N] [--seed S]
Prints the figures; exits 1 on any difference, 77 when it cannot run here.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOM = b"\xef\xbb\xbf"

SIMPLIFIED = [
    "我们的网站提供最新的产品信息和技术支持", "欢迎访问本公司主页", "如有问题请联系客服中心",
    "这个软件可以帮助你管理文件", "请在下面的表格中填写您的姓名和电话", "系统将在五分钟后重新启动",
    "版权所有，未经许可不得转载", "国家图书馆的开放时间是每天上午九点", "点击这里下载最新版本",
    "发现错误时请及时报告", "网络连接已经断开，请检查设置", "中文编码转换工具",
]
TRADITIONAL = [
    "我們的網站提供最新的產品資訊與技術支援", "歡迎光臨本公司首頁", "如有問題請聯繫客服中心",
    "這個軟體可以幫助你管理檔案", "請在下面的表格中填寫您的姓名與電話", "系統將在五分鐘後重新啟動",
    "版權所有，未經許可不得轉載", "國家圖書館的開放時間是每天上午九點", "點擊這裡下載最新版本",
    "發現錯誤時請及時回報", "網路連線已經中斷，請檢查設定", "中文編碼轉換工具",
]
LATIN = ("caf\u00e9 na\u00efve r\u00e9sum\u00e9 fa\u00e7ade M\u00fcller Stra\u00dfe \u00e9l\u00e8ve "
         "gar\u00e7on se\u00f1or H\u00e9l\u00e8ne S\u00e3o Paulo \u00bd \u00a9 the of and").split()
CP1252 = "\u201cquoted\u201d \u2018it\u2019s\u2019 \u2013 \u2014 \u2026 \u2122 \u0152uvre".split()
ASCII_NEEDLES = ["Quarnel", "quarnel", "QUARNEL", "Quarnel_x", "xQuarnel", "Quarnel!"]


def changes_table():
    table = {}
    with open(os.path.join(SOURCE, "text", "TraditionalChanges.inc"), encoding="utf-8") as f:
        for m in re.finditer(r"\{0x([0-9A-F]{4}), 0x([0-9A-F]{4})\}", f.read()):
            table[bytes.fromhex(m.group(1))] = bytes.fromhex(m.group(2))
    return table


def big5(text):
    done = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", "BIG5"], input=text.encode(),
                          capture_output=True, check=False)
    return done.stdout


def straddler():
    """A character whose GBK bytes stand across two characters of the Simplified text."""
    text = "".join(SIMPLIFIED)
    seen = set(text)
    for a, b in zip(text, text[1:]):
        pair = a.encode("gbk")[1:] + b.encode("gbk")[:1]
        if len(pair) == 2 and pair[0] >= 0x81:
            try:
                c = pair.decode("gbk")
            except UnicodeDecodeError:
                continue
            if c not in seen and "\u4e00" <= c <= "\u9fff":
                return c
    raise RuntimeError("no straddling character")


def make_tree(root, per_kind, random_):
    """Writes the tree; gives each file's kind, by path."""
    kinds = {}
    cross = straddler()

    def body(lines, plant):
        out = []
        for k in range(random_.randint(1, 6)):
            words = random_.sample(lines, 2)
            if random_.random() < 0.6:
                words.insert(random_.randint(0, 2), random_.choice(plant))
            out.append(" ".join(words))
        return "\n".join(out) + "\n"

    def write(kind, relative, data):
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        kinds[os.fsencode(path)] = kind

    plant = ASCII_NEEDLES + ["Quarnel网站", "网站", cross]
    for n in range(per_kind):
        folder = random_.choice(["", "a/", "a/b/", "site/", "node_modules/pkg/", "x/node_modules/"])
        ext = random_.choice([".txt", ".htm", ".ts"])
        simplified = body(SIMPLIFIED, plant)
        traditional = body(TRADITIONAL, ASCII_NEEDLES + ["網站"])
        page = random_.random() < 0.4
        if page:
            simplified = "<html><head><title>t</title></head><body>\n" + simplified + "</body></html>\n"
        write("utf8", f"{folder}u{n}{ext}", simplified.encode())
        write("utf8-bom", f"{folder}bom{n}{ext}", BOM + simplified.encode())
        write("gbk", f"{folder}g{n}{ext}", simplified.encode("gbk"))
        write("gb2312", f"{folder}gb{n}{ext}", simplified.encode("gb2312"))
        write("gbk-traditional", f"{folder}gt{n}{ext}", traditional.encode("gbk"))
        write("big5", f"{folder}b5{n}{ext}", big5(traditional))
        latin = " ".join(random_.choice(LATIN + ASCII_NEEDLES) for _ in range(20))
        write("latin1", f"{folder}l{n}{ext}", latin.encode("latin-1"))
        w = " ".join(random_.choice(LATIN + CP1252 + ASCII_NEEDLES) for _ in range(20))
        write("cp1252", f"{folder}w{n}{ext}", w.encode("cp1252"))
        noise = bytes(random_.getrandbits(8) for _ in range(random_.choice([16, 300])))
        if n % 2:
            noise = noise.replace(b"\0", b"\x01")
        write("binary", f"{folder}z{n}{ext}", noise + random_.choice(plant).encode("gbk"))
    return kinds, cross


def files_of(root, exclude=()):
    """Every regular file's bytes in the walk's order, the excluded folders passed over."""
    result = {}
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in exclude]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    result[os.fsencode(path)] = f.read()
    return result


def word(b):
    return b < 0x80 and (chr(b).isalnum() or b == ord("_"))


def places(text, needle, gbk, icase, whole):
    """(count, first line) of needle in text: GBK matches start on a character's start."""
    starts = [True] * (len(text) + 1)
    if gbk:
        starts = [False] * (len(text) + 1)
        k = 0
        while k <= len(text):
            starts[k] = True
            k += 2 if k < len(text) and text[k] >= 0x80 else 1
    alone = [True] * len(needle)
    if gbk:
        k = 0
        while k < len(needle):
            alone[k] = needle[k] < 0x80
            k += 1 if alone[k] else 2
    start_word = whole and word(needle[0])
    end_word = whole and alone[-1] and word(needle[-1])
    count, line, p = 0, 0, 0
    while p + len(needle) <= len(text):
        if starts[p] and all(
                h == n or (icase and alone[k] and h < 0x80 and chr(n).isalpha()
                           and chr(h).lower() == chr(n).lower())
                for k, (h, n) in enumerate(zip(text[p:], needle))):
            after = p + len(needle)
            before_word = p > 0 and starts[p - 1] and word(text[p - 1])
            after_word = after < len(text) and word(text[after])
            if not (start_word and before_word) and not (end_word and after_word):
                if count == 0:
                    line = text[:p].count(b"\n") + 1
                count += 1
                p = after
                continue
        p += 1
    return count, line


def expected_hits(data, needle, mode, icase, whole):
    body = data[len(BOM):] if data.startswith(BOM) else data
    try:
        body.decode("utf-8")
        is_utf8 = True
    except UnicodeDecodeError:
        is_utf8 = False
    read_utf8 = is_utf8 if mode == "auto" else mode == "utf8"
    if read_utf8:
        if not is_utf8:
            return 0, 0
        return places(body.split(b"\0", 1)[0], needle.encode(), False, icase, whole)
    try:
        form = needle.encode("gbk")
    except UnicodeEncodeError:
        return 0, 0
    return places(data.split(b"\0", 1)[0], form, True, icase, whole)


def run(bench, *arguments):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([bench, *arguments], capture_output=True, env=env, check=True)
    return done.stdout, done.stderr.decode("utf-8", "replace")


def check_search(bench, root, needle, flags):
    exclude = ("node_modules",) if "--exclude" in flags else ()
    files = files_of(root, exclude)
    mode = "auto" if "--auto" in flags else "utf8" if "--utf8" in flags else "gbk"
    icase, whole = "--ignore-case" in flags, "--word" in flags
    out, _ = run(bench, "search", "-0", "--counts", *flags, root, needle)
    got = []
    for record in out.split(b"\0"):
        if record:
            path, count, line = record.rsplit(b"\t", 2)
            got.append((path, int(count), int(line)))
    expected = []
    for path, data in files.items():
        if "--more-ext" in flags and not path.endswith(b".ts"):
            continue
        count, line = expected_hits(data, needle, mode, icase, whole)
        if count:
            expected.append((path, count, line))
    name = f"{needle} {' '.join(flags) or 'GBK'}"
    if got == expected:
        print(f"  search {name}: {len(got)} files, as the reference")
        return 0
    print(f"  DIFFERENT search {name}: {len(got)} listed, {len(expected)} expected")
    for g, e in zip(got + [None] * len(expected), expected + [None] * len(got)):
        if g != e:
            print("    got", g, "expected", e)
            break
    return 1


def gbk_reference(data, table):
    out, k = bytearray(), 0
    while k < len(data):
        size = 2 if 0x80 < data[k] < 0xFF else 1
        unit = data[k:k + size]
        out += table.get(unit, unit)
        k += size
    return bytes(out)


def check_conversion(bench, root, kinds, table):
    files = files_of(root)
    out, err = run(bench, "convert", "-0", "--variant", "char", "--gbk", "--ext", ".txt,.htm",
                   "--more-ext", ".ts", root)
    records = out.split(b"\0")
    summary = records.pop().decode("utf-8").strip()
    outcomes = dict(r.rsplit(b"\t", 1) for r in records if r)
    after = files_of(root)
    problems = 0
    tally = {}
    for path, before in files.items():
        kind = kinds[path]
        outcome = outcomes.get(path, b"").decode()
        now = after[path]
        tally.setdefault(kind, {}).setdefault(outcome, 0)
        tally[kind][outcome] += 1
        body = before[len(BOM):] if before.startswith(BOM) else before
        try:
            body.decode("utf-8")
            utf8 = True
        except UnicodeDecodeError:
            utf8 = False
        if utf8 or b"\0" in before:
            continue  # as check_content.py checks them
        if kind in ("gbk", "gb2312", "gbk-traditional"):
            want = gbk_reference(before, table)
            if outcome == "unchanged:not-utf8-nor-gbk":
                continue  # judged not GBK: counted below
            if now != want or outcome != ("rewritten:gbk" if want != before else
                                          "nothing-to-convert"):
                problems += 1
                print(f"  DIFFERENT {os.fsdecode(path)}: {outcome}")
        elif now != before or outcome.startswith("rewritten"):
            problems += 1
            print(f"  REWRITTEN, not GBK ({kind}): {os.fsdecode(path)}")
    for kind in sorted(tally):
        print(f"  convert {kind}: " + ", ".join(f"{k} {v}" for k, v in sorted(tally[kind].items())))
    gbk_files = [p for p, k in kinds.items() if k in ("gbk", "gb2312", "gbk-traditional")
                 and gbk_reference(files[p], table) != files[p]]
    rewritten = sum(1 for p in gbk_files if outcomes.get(p) == b"rewritten:gbk")
    print(f"  GBK files with something to convert: {rewritten} of {len(gbk_files)} rewritten")
    print("  " + summary)
    if rewritten * 100 < len(gbk_files) * 99:
        problems += 1
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--files-per-kind", type=int, default=24)
    parser.add_argument("--seed", type=int, default=3)
    args = parser.parse_args()
    try:
        table = changes_table()
        "中".encode("gbk")
        if not big5("中文"):
            raise LookupError("iconv BIG5")
    except (OSError, LookupError) as e:
        print("cannot check here:", e)
        return 77
    work = tempfile.mkdtemp(prefix="quarnel-mixed-check-")
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    os.mkdir(os.environ["XDG_STATE_HOME"], 0o700)
    try:
        root = os.path.join(work, "tree")
        kinds, cross = make_tree(root, args.files_per_kind, random.Random(args.seed))
        print(f"{len(kinds)} files of {len(set(kinds.values()))} kinds; {cross} stands across "
              "two characters of the GBK text")
        problems = 0
        for needle in ["网站", cross, "Quarnel网站", "\U0001F600"]:
            for flags in ([], ["--utf8"], ["--auto"]):
                problems += check_search(args.bench, root, needle, flags)
        for flags in (["--auto", "--ignore-case"], ["--auto", "--word"],
                      ["--auto", "--ignore-case", "--word"], ["--ignore-case", "--word"],
                      ["--auto", "--more-ext", ".ts", "--exclude", "node_modules"]):
            problems += check_search(args.bench, root, "Quarnel", flags)
        problems += check_conversion(args.bench, root, kinds, table)
    finally:
        shutil.rmtree(work)
    print("all as the references say" if problems == 0 else f"{problems} differences")
    return 0 if problems == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

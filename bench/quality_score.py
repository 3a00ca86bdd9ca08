#!/usr/bin/env python3
"""Errors per 1,000 Han characters of conversions back to Traditional, side by side.

Usage: quality_score.py [--top N] REFERENCE NAME=OUTPUT [NAME=OUTPUT ...]

REFERENCE is human-written Traditional text, one message a line; each OUTPUT is that text made
Simplified and converted back, line for line. A Han character of the reference counts as an error
where the output has another character there. Lines of the same length are compared place by
place; others (wording that changes the length) are aligned first, and every reference character
outside the aligned equal stretches counts. "forgiven" leaves out the pairs that are the same
character in two regional standards (FORGIVEN below); "raw" counts them too.
"""
import difflib
import sys
from collections import Counter

# Pairs written either way by careful writers of Taiwan and Hong Kong text: each region's
# standard form of one character, or a form both standards accept. A conversion that writes one
# where the reference has the other is not counted wrong in the forgiven column.
FORGIVEN = [
    "裏裡", "着著", "爲為", "僞偽", "啓啟", "衆眾", "羣群", "峯峰", "綫線", "麪麵", "説說",
    "户戶", "温溫", "脱脫", "税稅", "悦悅", "閲閱", "鋭銳", "蜕蛻", "兑兌", "衞衛", "台臺",
    "秘祕", "床牀", "痴癡", "吃喫", "灶竈", "粽糉", "韁繮", "皂皁", "踴踊", "核覈", "缽鉢",
    "針鍼", "鯰鮎", "顎齶", "唇脣", "汙污", "洩泄", "才纔", "么幺", "抬擡", "稜棱", "簷檐",
    "媯嬀", "嫻嫺", "痺痹", "溈潙", "潀潨", "參蔘", "蒍蔿", "睪睾", "啓啓", "敍敘", "蔥葱",
    "卧臥", "囱囪", "鈎鉤", "叁叄", "只衹", "濕溼", "煙菸", "枱檯", "柺枴", "揾搵", "榅榲",
    "藴蘊", "氲氳", "愠慍", "妝粧", "鰛鰮", "醖醞", "緼縕", "輼轀", "腽膃", "煴熅", "媪媼",
    "捝挩", "棁梲", "涚涗", "蒀蒕", "敚敓", "糭糉", "裏裡",
]
FORGIVEN_PAIRS = {frozenset(p) for p in FORGIVEN if len(set(p)) == 2}


def is_han(c):
    o = ord(c)
    return (0x4E00 <= o <= 0x9FFF or 0x3400 <= o <= 0x4DBF or 0x20000 <= o <= 0x3134F
            or 0xF900 <= o <= 0xFAFF)


def forgiven(a, b):
    return frozenset((a, b)) in FORGIVEN_PAIRS


def score(ref_lines, out_lines, misses):
    raw = kept = 0
    for ref, out in zip(ref_lines, out_lines):
        if len(ref) == len(out):
            pairs = zip(ref, out)
        else:
            pairs = []
            matcher = difflib.SequenceMatcher(None, ref, out, autojunk=False)
            for tag, i1, i2, j1, j2 in matcher.get_opcodes():
                if tag == "equal":
                    continue
                if i2 - i1 == j2 - j1:
                    pairs.extend(zip(ref[i1:i2], out[j1:j2]))
                else:
                    pairs.extend((c, "") for c in ref[i1:i2])
        for r, o in pairs:
            if r == o or not is_han(r):
                continue
            raw += 1
            if not forgiven(r, o):
                kept += 1
                misses[(r, o)] += 1
    return raw, kept


def main(argv):
    top = 0
    if len(argv) > 2 and argv[1] == "--top":
        top = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) < 3:
        sys.exit(__doc__)
    ref_lines = open(argv[1], encoding="utf-8").read().split("\n")
    han = sum(1 for line in ref_lines for c in line if is_han(c))
    print(f"{argv[1]}: {len(ref_lines)} lines, {han} Han characters")
    print(f"{'conversion':<22} {'forgiven /1000':>14} {'raw /1000':>10} {'errors':>8} {'raw':>8}")
    for named in argv[2:]:
        name, path = named.split("=", 1)
        out_lines = open(path, encoding="utf-8").read().split("\n")
        if len(out_lines) != len(ref_lines):
            print(f"{name:<22} (another number of lines: {len(out_lines)})")
            continue
        misses = Counter()
        raw, kept = score(ref_lines, out_lines, misses)
        print(f"{name:<22} {1000 * kept / han:>14.2f} {1000 * raw / han:>10.2f} {kept:>8} {raw:>8}")
        if top:
            print("    " + "  ".join(f"{r}→{o or '∅'} {n}" for (r, o), n in misses.most_common(top)))
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv)

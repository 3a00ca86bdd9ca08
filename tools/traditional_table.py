#!/usr/bin/env python3
"""Builds the Simplified-to-Traditional table of GBK codes from OpenCC and Unihan data.

Writes text/TraditionalChanges.inc: one line per changed code, {source, replacement}, sorted by
source. Every code not listed maps to itself. See tools/README.md for the recipe and the data.

Exit status 77 when a data file or tool is missing, so that callers can tell "cannot check" from
"differs".
"""

import argparse
import bz2
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

OPENCC_DIR = "/usr/share/opencc"
UNIHAN_VARIANTS = "/usr/share/unicode/Unihan_Variants.txt.bz2"
MISSING_STATUS = 77

# Rows the table must hold whatever the data says: (source, code, replacement, code).
# A replacement equal to its source keeps the code unchanged.
FIXED_ROWS = [
    # The telling rows.
    ("国", 0xB9FA, "國", 0x87F8),
    ("门", 0xC3C5, "門", 0xE954),
    ("简", 0xBCF2, "簡", 0xBA86),
    ("体", 0xCCE5, "體", 0xF377),
    ("发", 0xB7A2, "發", 0xB06C),
    ("复", 0xB8B4, "復", 0x8FCD),
    ("台", 0xCCA8, "臺", 0xC55F),
    ("里", 0xC0EF, "裡", 0xD165),
    ("后", 0xBAF3, "後", 0xE1E1),
    ("干", 0xB8C9, "乾", 0xC7AC),
    ("于", 0xD3DA, "於", 0xECB6),
    ("着", 0xD7C5, "著", 0xD6F8),
    ("中", 0xD6D0, "中", 0xD6D0),
    ("文", 0xCEC4, "文", 0xCEC4),
    # Curved quotation marks become corner brackets.
    ("\u2018", 0xA1AE, "\u300c", 0xA1B8),
    ("\u2019", 0xA1AF, "\u300d", 0xA1B9),
    ("\u201c", 0xA1B0, "\u300e", 0xA1BA),
    ("\u201d", 0xA1B1, "\u300f", 0xA1BB),
    # The other replacements that stay inside GB 2312.
    ("沉", 0xB3C1, "沈", 0xC9F2),
    ("氽", 0xD9DB, "汆", 0xD9E0),
    ("咤", 0xDFE5, "吒", 0xDFB8),
    ("噼", 0xE0E8, "劈", 0xC5FC),
    ("佪", 0x81DD, "徊", 0xBBB2),
    ("嘑", 0x8746, "呼", 0xBAF4),
    ("櫈", 0x999E, "凳", 0xB5CA),
    ("秔", 0xB670, "粳", 0xBEAC),
    ("稭", 0xB74D, "秸", 0xBDD5),
    ("粃", 0xBB7A, "秕", 0xEFF5),
    ("緥", 0xBE8B, "褓", 0xF1D9),
    ("貛", 0xD88E, "獾", 0xE2B5),
    ("髠", 0xF382, "髡", 0xF7D5),
    # The only replacements with two sources.
    ("余", 0xD3E0, "餘", 0xF04E),
    ("馀", 0xE2C5, "餘", 0xF04E),
    ("咨", 0xD7C9, "諮", 0xD64A),
    ("谘", 0xDAD1, "諮", 0xD64A),
    ("鲇", 0xF6D3, "鯰", 0xF654),
    ("鲶", 0xF6F3, "鯰", 0xF654),
]
TWO_SOURCE_TARGETS = {0xF04E, 0xD64A, 0xF654}


def table_codes():
    """Every code of the 126 x 190 space, in table order."""
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)):
            yield lead << 8 | trail


class Iconv:
    """glibc iconv through ctypes: the same converter the program itself uses."""

    def __init__(self, to, source):
        libc = ctypes.CDLL(None, use_errno=True)
        self._open = libc.iconv_open
        self._open.restype = ctypes.c_void_p
        self._open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._iconv = libc.iconv
        self._iconv.restype = ctypes.c_size_t
        self._iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self._close = libc.iconv_close
        self._close.argtypes = [ctypes.c_void_p]
        self._cd = self._open(to.encode(), source.encode())
        if self._cd == ctypes.c_void_p(-1).value:
            sys.exit(f"iconv cannot convert from {source} to {to}")

    def convert(self, data):
        """The whole of data converted, or None when any of it cannot be."""
        self._iconv(self._cd, None, None, None, None)
        in_buf = ctypes.create_string_buffer(data, len(data))
        out_buf = ctypes.create_string_buffer(64)
        in_ptr = ctypes.c_void_p(ctypes.addressof(in_buf))
        in_left = ctypes.c_size_t(len(data))
        out_ptr = ctypes.c_void_p(ctypes.addressof(out_buf))
        out_left = ctypes.c_size_t(len(out_buf))
        result = self._iconv(self._cd, ctypes.byref(in_ptr), ctypes.byref(in_left),
                             ctypes.byref(out_ptr), ctypes.byref(out_left))
        if result == ctypes.c_size_t(-1).value or in_left.value != 0:
            return None
        return out_buf.raw[:len(out_buf) - out_left.value]


def decode_codes(charset):
    """Code -> character for every code of the space that charset gives one character for."""
    converter = Iconv("UTF-32LE", charset)
    chars = {}
    for code in table_codes():
        out = converter.convert(bytes([code >> 8, code & 0xFF]))
        if out is not None and len(out) == 4:
            chars[code] = out.decode("utf-32-le")
    return chars


def read_opencc(name, opencc_dir, work):
    """An OpenCC dictionary as {key: [candidates]}, candidate order kept."""
    text = os.path.join(work, name + ".txt")
    subprocess.run(["opencc_dict", "-i", os.path.join(opencc_dir, name + ".ocd2"), "-f", "ocd2",
                    "-o", text, "-t", "text"], check=True, stdout=subprocess.DEVNULL)
    table = {}
    with open(text, encoding="utf-8") as f:
        for line in f:
            key, values = line.rstrip("\n").split("\t")
            table[key] = values.split(" ")
    return table


def read_simplified(path):
    """Every character that Unihan names as the simplified form of some character."""
    simplified = set()
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, field, values = line.rstrip("\n").split("\t")
            if field == "kSimplifiedVariant":
                for value in values.split(" "):
                    simplified.add(chr(int(value.split("<")[0][2:], 16)))
    return simplified


def candidates(source, st, tw):
    """Traditional forms of source, best first: each OpenCC candidate as Taiwan writes it, then
    as OpenCC gives it."""
    out = []
    for c in st[source]:
        for form in (tw.get(c, [c])[0], c):
            if form not in out:
                out.append(form)
    return out


def build(opencc_dir, unihan):
    missing = [p for p in (os.path.join(opencc_dir, "STCharacters.ocd2"),
                           os.path.join(opencc_dir, "TWVariants.ocd2"), unihan)
               if not os.path.exists(p)]
    if shutil.which("opencc_dict") is None:
        missing.append("opencc_dict (Debian package opencc)")
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        sys.exit(MISSING_STATUS)

    with tempfile.TemporaryDirectory() as work:
        st = read_opencc("STCharacters", opencc_dir, work)
        tw = read_opencc("TWVariants", opencc_dir, work)
    simplified = read_simplified(unihan)
    char_of = decode_codes("CP936")
    code_of = {c: code for code, c in char_of.items()}
    if len(code_of) != len(char_of):
        sys.exit("CP936 gives one character to two codes")
    gb2312 = set(decode_codes("GB2312"))

    fixed = {}
    for source, source_code, target, target_code in FIXED_ROWS:
        if code_of.get(source) != source_code or code_of.get(target) != target_code:
            sys.exit(f"iconv disagrees with the fixed row {source} -> {target}")
        fixed[source_code] = target_code

    # Per source code: its candidate codes, and which one it currently takes (None: unchanged).
    options = {}
    choice = {}
    for source in sorted(st, key=lambda s: code_of.get(s, 0)):
        code = code_of.get(source)
        if code is None or code in fixed or source not in simplified:
            continue
        forms = candidates(source, st, tw)
        options[code] = [code_of.get(f) for f in forms]
        first = options[code][0]
        if first is not None and first != code and first not in gb2312:
            choice[code] = 0
    for code, target in fixed.items():
        options[code] = [target]
        choice[code] = 0

    def target_of(code):
        return options[code][choice[code]]

    def preference(code):
        # Who keeps a contested target: a fixed row, then a GB 2312 character (the common one),
        # then the character with fewer alternatives, then the lower code.
        return (code not in fixed, code not in gb2312, len(options[code]), code)

    def advance(code, taken):
        """Moves code on to its next usable candidate, or leaves it unchanged."""
        for k in range(choice[code] + 1, len(options[code])):
            t = options[code][k]
            if t == code:
                break
            if t is not None and t not in gb2312 and t not in taken:
                choice[code] = k
                return
        del choice[code]

    changed = True
    while changed:
        changed = False
        sources_of = {}
        for code in sorted(choice):
            sources_of.setdefault(target_of(code), []).append(code)
        # One source per target, but for the three that may have two.
        for target, sources in sorted(sources_of.items()):
            if len(sources) > 1 and target not in TWO_SOURCE_TARGETS:
                sources.sort(key=preference)
                for loser in sources[1:]:
                    advance(loser, set(sources_of))
                changed = True
                break
        if changed:
            continue
        # A produced character stays as it is: its own change goes, unless it is a fixed row,
        # in which case the change that produced it moves on.
        for code in sorted(choice):
            target = target_of(code)
            if target in choice and target != code:
                if target in fixed:
                    advance(code, set(sources_of))
                else:
                    del choice[target]
                changed = True
                break

    table = {code: target_of(code) for code in sorted(choice) if target_of(code) != code}
    # Where the table parts from the data's first form, for the audit.
    notes = []
    for code, codes in sorted(options.items()):
        first = codes[0]
        got = table.get(code, code)
        if got != first:
            source = char_of[code]
            wanted = char_of.get(first, "(no GBK code)") if first is not None else "(no GBK code)"
            notes.append(f"{source} {code:04X}: data {wanted}, table {char_of[got]}")
    dropped = sum(1 for s in st if s in code_of and s not in simplified)
    notes.append(f"{dropped} characters of STCharacters left out as not simplified in Unihan")
    return table, char_of, gb2312, notes


def check(table, gb2312):
    problems = []
    inside = [c for c, t in table.items() if t in gb2312]
    if len(inside) != 21:
        problems.append(f"{len(inside)} replacements inside GB 2312, not 21")
    counts = {}
    for t in table.values():
        counts[t] = counts.get(t, 0) + 1
    if {t for t, n in counts.items() if n > 1} != TWO_SOURCE_TARGETS:
        problems.append("the targets with two sources are not 餘, 諮 and 鯰")
    if any(t in table for t in table.values()):
        problems.append("a replacement is itself changed")
    for _, source_code, _, target_code in FIXED_ROWS:
        if table.get(source_code, source_code) != target_code:
            problems.append(f"fixed row {source_code:04X} lost")
    return problems


def group_counts(table, gb2312):
    groups = {"GB 2312 hanzi": 0, "GB 2312 row 1": 0, "GBK extension": 0}
    for code in table:
        if code not in gb2312:
            groups["GBK extension"] += 1
        elif code >> 8 == 0xA1:
            groups["GB 2312 row 1"] += 1
        else:
            groups["GB 2312 hanzi"] += 1
    return groups


def render(table, char_of):
    lines = [
        "// Generated by tools/traditional_table.py; do not edit. tools/README.md says how to",
        "// rerun it. A changed form of OpenCC's STCharacters and TWVariants (Apache-2.0) and of",
        "// Unihan's kSimplifiedVariant (Unicode licence): see tools/THIRD_PARTY.md.",
        "// Changed GBK codes, {source, replacement}; every other code maps to itself.",
        "// clang-format off",
    ]
    for code, target in table.items():
        lines.append(f"{{0x{code:04X}, 0x{target:04X}}}, // {char_of[code]} {char_of[target]}")
    return "\n".join(lines) + "\n"


def dense(table):
    out = bytearray()
    for code in table_codes():
        target = table.get(code, code)
        out += bytes([target >> 8, target & 0xFF])
    return bytes(out)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(top, "text", "TraditionalChanges.inc"))
    parser.add_argument("--dense", help="also write the 126 x 190 table, 47,880 bytes")
    parser.add_argument("--opencc-dir", default=OPENCC_DIR)
    parser.add_argument("--unihan", default=UNIHAN_VARIANTS)
    parser.add_argument("--stats", action="store_true",
                        help="print the counts by group and where the table parts from the data")
    args = parser.parse_args()

    table, char_of, gb2312, notes = build(args.opencc_dir, args.unihan)
    problems = check(table, gb2312)
    if problems:
        sys.exit("the table breaks its rules: " + "; ".join(problems))
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(render(table, char_of))
    if args.dense:
        with open(args.dense, "wb") as f:
            f.write(dense(table))
    if args.stats:
        groups = group_counts(table, gb2312)
        print(f"{len(table)} changed codes: " +
              ", ".join(f"{n} {name}" for name, n in groups.items()))
        print("\n".join(notes))


if __name__ == "__main__":
    main()

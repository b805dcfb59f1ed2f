#!/usr/bin/env python3
"""Generates src/support/text/unicode_tables.cpp from the Unicode character database.

Run from anywhere (paths default to this repository and to the location where
Debian's `unicode-data` package installs the files):

    apt-get install -y unicode-data          # only needed to regenerate
    python3 tools/gen_unicode_tables.py [--data-dir /usr/share/unicode]
                                        [--output src/support/text/unicode_tables.cpp]

The committed tables were generated from Unicode 15.0.0 (Debian unicode-data
15.0.0-1). The build never runs this script; commit its output.

Files read:
  UnicodeData.txt            general categories, simple upper/lower mappings
  SpecialCasing.txt          unconditional full mappings (conditional rows are
                             skipped; the one context rule the system applies,
                             final sigma, is coded in unicode.cpp)
  PropList.txt               White_Space
  DerivedCoreProperties.txt  Alphabetic, Uppercase, Lowercase, Cased,
                             Case_Ignorable, Default_Ignorable_Code_Point

Output tables (layout documented in src/support/text/unicode_tables.h):
  kAsciiProperties   property bits of U+0000..U+007F, indexed directly
  kPropertyRuns      every code point from U+0000 to U+10FFFF falls in one run
                     of equal property bits; each entry is (first << 8) | bits
  kFormatRanges      the ranges (first, last) of general category Cf, Zl or Zp:
                     format characters and line or paragraph separators
  kIgnorableRanges   the ranges (first, last) of Default_Ignorable_Code_Point
  kUpperRanges/kLowerRanges
                     runs of code points sharing one mapping delta, every code
                     point (step 1) or every other one (step 2); step 0 marks a
                     one-character entry whose mapping is several characters,
                     `delta` then indexes kUpperExpansions/kLowerExpansions

Before writing, the script checks every code point against the tables it built
(the same look-up the C++ code does), so a packing mistake cannot slip out.
"""

import argparse
import os
import re
import sys

MAX_CP = 0x10FFFF

# Property bits. ORDER: keep in step with the kProp* constants in
# src/support/text/unicode_tables.h.
PROPERTY_BITS = [
    "White_Space",
    "Alphabetic",
    "Numeric",         # general category Nd, Nl or No
    "Decimal_Digit",   # general category Nd
    "Uppercase",
    "Lowercase",
    "Cased",
    "Case_Ignorable",
]
BIT = {name: 1 << i for i, name in enumerate(PROPERTY_BITS)}


def data_lines(path):
    """Yields the data part of each non-empty line, comments removed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield line


def file_version(path):
    """Reads the version from a first line such as '# PropList-15.0.0.txt'."""
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.match(r"#\s*\w+-(\d+\.\d+\.\d+)\.txt", first)
    if not m:
        sys.exit(f"{path}: no version in the first line")
    return m.group(1)


def build_ranges(cps):
    """Sorted (first, last) ranges of consecutive code points."""
    ranges = []
    for cp in sorted(cps):
        if ranges and ranges[-1][1] == cp - 1:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return [tuple(r) for r in ranges]


def pair_list(pairs):
    """Lines of {0xFIRST, 0xLAST} pairs, four to a line."""
    items = [f"{{0x{a:05X}, 0x{b:05X}}}" for a, b in pairs]
    return "\n".join("    " + ", ".join(items[i:i + 4]) + "," for i in range(0, len(items), 4))


def parse_range(text):
    text = text.strip()
    if ".." in text:
        lo, hi = text.split("..")
        return int(lo, 16), int(hi, 16)
    cp = int(text, 16)
    return cp, cp


def read_unicode_data(path):
    """Returns (category per code point dict, simple upper dict, simple lower dict)."""
    category = {}
    upper = {}
    lower = {}
    range_start = None
    for line in data_lines(path):
        fields = line.split(";")
        cp = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        if name.endswith(", Last>"):
            for c in range(range_start, cp + 1):
                category[c] = gc
            range_start = None
            continue
        category[cp] = gc
        if fields[12]:
            upper[cp] = int(fields[12], 16)
        if fields[13]:
            lower[cp] = int(fields[13], 16)
    return category, upper, lower


def read_special_casing(path):
    """Returns (full upper dict, full lower dict) of the unconditional rows."""
    upper = {}
    lower = {}
    for line in data_lines(path):
        fields = [f.strip() for f in line.split(";")]
        # code; lower; title; upper; [conditions;]
        if len(fields) > 4 and fields[4]:
            continue
        cp = int(fields[0], 16)
        lower[cp] = tuple(int(x, 16) for x in fields[1].split())
        upper[cp] = tuple(int(x, 16) for x in fields[3].split())
    return upper, lower


def read_binary_properties(path, wanted):
    """Returns {property: set of code points} for the wanted properties."""
    result = {name: set() for name in wanted}
    for line in data_lines(path):
        fields = [f.strip() for f in line.split(";")]
        if len(fields) < 2 or fields[1] not in result:
            continue
        lo, hi = parse_range(fields[0])
        result[fields[1]].update(range(lo, hi + 1))
    return result


def build_property_runs(bits):
    runs = []
    previous = None
    for cp in range(MAX_CP + 1):
        if bits[cp] != previous:
            runs.append((cp, bits[cp]))
            previous = bits[cp]
    return runs


def full_mapping(simple, special):
    """Full mapping per code point, identities left out."""
    mapping = {cp: (to,) for cp, to in simple.items()}
    mapping.update(special)
    return {cp: to for cp, to in mapping.items() if to != (cp,)}


def build_case_ranges(mapping):
    """Packs a mapping into (ranges, expansions); see the module comment."""
    ranges = []       # [first, count, step, delta]
    expansions = []
    for cp in sorted(mapping):
        to = mapping[cp]
        if len(to) > 1:
            if len(to) > 3:
                sys.exit(f"U+{cp:04X} maps to more than three characters")
            ranges.append([cp, 1, 0, len(expansions)])
            expansions.append(to)
            continue
        delta = to[0] - cp
        if ranges:
            run = ranges[-1]
            first, count, step, run_delta = run
            last = first + (count - 1) * max(step, 1)
            gap = cp - last
            # Step 2 only when the skipped code point maps to nothing.
            fits = gap == 1 or (gap == 2 and cp - 1 not in mapping)
            if step != 0 and run_delta == delta and fits:
                if count == 1:
                    run[1], run[2] = 2, gap
                    continue
                if gap == step:
                    run[1] += 1
                    continue
        ranges.append([cp, 1, 1, delta])
    # A step-2 run must not hide a mapped code point between its members: the
    # look-up finds the last run starting at or before a code point and would
    # miss such a code point's own entry. Counts must fit the C++ field.
    for first, count, step, _ in ranges:
        if step == 2:
            for k in range(count - 1):
                if first + 2 * k + 1 in mapping:
                    sys.exit(f"interleaved mapping near U+{first:04X}")
        if count > 0xFFFF:
            sys.exit("run too long")
    return ranges, expansions


def lookup_case(ranges, expansions, cp):
    """The look-up of unicode.cpp, for the self-check."""
    lo, hi = 0, len(ranges)
    while lo < hi:
        mid = (lo + hi) // 2
        if ranges[mid][0] <= cp:
            lo = mid + 1
        else:
            hi = mid
    if lo == 0:
        return (cp,)
    first, count, step, delta = ranges[lo - 1]
    if step == 0:
        return expansions[delta] if cp == first else (cp,)
    offset = cp - first
    if offset % step or offset // step >= count:
        return (cp,)
    return (cp + delta,)


def lookup_property(runs, cp):
    lo, hi = 0, len(runs)
    while lo < hi:
        mid = (lo + hi) // 2
        if runs[mid][0] <= cp:
            lo = mid + 1
        else:
            hi = mid
    return runs[lo - 1][1]


def check(bits, runs, upper, upper_tables, lower, lower_tables):
    for cp in range(MAX_CP + 1):
        if lookup_property(runs, cp) != bits[cp]:
            sys.exit(f"property runs wrong at U+{cp:04X}")
        for mapping, tables in ((upper, upper_tables), (lower, lower_tables)):
            if lookup_case(*tables, cp) != mapping.get(cp, (cp,)):
                sys.exit(f"case ranges wrong at U+{cp:04X}")
    # unicode.cpp maps ASCII by arithmetic and treats Σ by hand.
    for cp in range(0x80):
        want_upper = cp - 32 if ord("a") <= cp <= ord("z") else cp
        want_lower = cp + 32 if ord("A") <= cp <= ord("Z") else cp
        if upper.get(cp, (cp,)) != (want_upper,) or lower.get(cp, (cp,)) != (want_lower,):
            sys.exit(f"ASCII case mapping of U+{cp:04X} is not the plain one")
    if lower.get(0x03A3) != (0x03C3,):
        sys.exit("capital sigma does not lower-case to U+03C3")
    for cp in (0x03A3, 0x03C2):
        if not bits[cp] & BIT["Cased"] or bits[cp] & BIT["Case_Ignorable"]:
            sys.exit("sigma is expected to be cased and not case-ignorable")


def hex_list(values, per_line, width):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join(f"0x{v:0{width}X}" for v in chunk) + ",")
    return "\n".join(lines)


def emit_case(name, ranges, expansions):
    out = [f"const CaseRange k{name}Ranges[] = {{"]
    for first, count, step, delta in ranges:
        out.append(f"    {{0x{first:05X}, {count}, {step}, {delta}}},")
    out.append("};")
    out.append(f"const size_t k{name}RangeCount = std::size(k{name}Ranges);")
    out.append("")
    out.append(f"const CaseMapping k{name}Expansions[] = {{")
    for to in expansions:
        chars = list(to) + [0] * (3 - len(to))
        text = ", ".join(f"0x{c:04X}" for c in chars)
        out.append(f"    {{{{{text}}}, {len(to)}}},")
    out.append("};")
    return "\n".join(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data-dir", default="/usr/share/unicode")
    parser.add_argument("--output",
                        default=os.path.join(root, "src/support/text/unicode_tables.cpp"))
    args = parser.parse_args()

    def path(name):
        return os.path.join(args.data_dir, name)

    versions = {file_version(path(n)) for n in
                ("SpecialCasing.txt", "PropList.txt", "DerivedCoreProperties.txt")}
    if len(versions) != 1:
        sys.exit(f"data files of different versions: {sorted(versions)}")
    version = versions.pop()

    category, simple_upper, simple_lower = read_unicode_data(path("UnicodeData.txt"))
    special_upper, special_lower = read_special_casing(path("SpecialCasing.txt"))
    props = read_binary_properties(path("PropList.txt"), ["White_Space"])
    props.update(read_binary_properties(
        path("DerivedCoreProperties.txt"),
        ["Alphabetic", "Uppercase", "Lowercase", "Cased", "Case_Ignorable"]))
    props["Numeric"] = {cp for cp, gc in category.items() if gc in ("Nd", "Nl", "No")}
    props["Decimal_Digit"] = {cp for cp, gc in category.items() if gc == "Nd"}

    bits = bytearray(MAX_CP + 1)
    for name, cps in props.items():
        if not cps:
            sys.exit(f"property {name} is empty: wrong data files?")
        for cp in cps:
            bits[cp] |= BIT[name]

    runs = build_property_runs(bits)
    format_ranges = build_ranges(cp for cp, gc in category.items() if gc in ("Cf", "Zl", "Zp"))
    ignorable = read_binary_properties(path("DerivedCoreProperties.txt"),
                                       ["Default_Ignorable_Code_Point"])["Default_Ignorable_Code_Point"]
    if not ignorable:
        sys.exit("Default_Ignorable_Code_Point is empty: wrong data files?")
    ignorable_ranges = build_ranges(ignorable)
    upper = full_mapping(simple_upper, special_upper)
    lower = full_mapping(simple_lower, special_lower)
    upper_tables = build_case_ranges(upper)
    lower_tables = build_case_ranges(lower)
    check(bits, runs, upper, upper_tables, lower, lower_tables)

    text = f"""// GENERATED by tools/gen_unicode_tables.py from the Unicode {version} character
// database. Do not edit: change the script and run it again.
#include "support/text/unicode_tables.h"

#include <iterator>

namespace tovik::unicode_tables {{

const char kVersion[] = "{version}";

const uint8_t kAsciiProperties[128] = {{
{hex_list(list(bits[:128]), 16, 2)}
}};

// {len(runs)} runs cover U+0000..U+10FFFF.
const uint32_t kPropertyRuns[] = {{
{hex_list([(cp << 8) | b for cp, b in runs], 8, 8)}
}};
const size_t kPropertyRunCount = std::size(kPropertyRuns);

// General category Cf, Zl or Zp: {len(format_ranges)} ranges of (first, last).
const uint32_t kFormatRanges[][2] = {{
{pair_list(format_ranges)}
}};
const size_t kFormatRangeCount = std::size(kFormatRanges);

// Default_Ignorable_Code_Point: {len(ignorable_ranges)} ranges of (first, last).
const uint32_t kIgnorableRanges[][2] = {{
{pair_list(ignorable_ranges)}
}};
const size_t kIgnorableRangeCount = std::size(kIgnorableRanges);

{emit_case("Upper", *upper_tables)}

{emit_case("Lower", *lower_tables)}

}}  // namespace tovik::unicode_tables
"""
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"Unicode {version}: {len(runs)} property runs, "
          f"{len(upper_tables[0])} upper ranges ({len(upper_tables[1])} expansions), "
          f"{len(lower_tables[0])} lower ranges ({len(lower_tables[1])} expansions) "
          f"-> {args.output}")


if __name__ == "__main__":
    main()

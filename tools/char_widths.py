#!/usr/bin/env python3
"""Writes console/line/char_width_table.hpp, the columns each character takes on a
terminal, from the Unicode Character Database: zero for combining marks,
enclosing marks, format characters and Hangul's medial and final jamo; two
for East Asian Wide and Fullwidth characters and for emoji shown as emoji by
default (a regional indicator alone excepted); one for the rest.

    python3 tools/char_widths.py /usr/share/unicode > console/line/char_width_table.hpp

/usr/share/unicode is Debian's unicode-data package; any UCD folder with
UnicodeData.txt, EastAsianWidth.txt and emoji/emoji-data.txt will do.

    python3 tools/char_widths.py --test-data /usr/share/unicode > tests/unicode/VERSION.txt

writes what the width test checks the table against: the lines of the same
version's database that give each code point its width, and those of the
code points it leaves unassigned, with their comments taken off.
"""

import os
import re
import sys


def ranges_of(path, wanted):
    """The code point ranges whose property field is one of `wanted`."""
    out = []
    with open(path, encoding="utf-8") as text:
        for line in text:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            field, value = [part.strip() for part in line.split(";")[:2]]
            if value not in wanted:
                continue
            first, _, last = field.partition("..")
            out.append((int(first, 16), int(last or first, 16)))
    return out


def categories(path, wanted):
    """Code point ranges of the general categories in `wanted`."""
    out = []
    start = None
    with open(path, encoding="utf-8") as text:
        for line in text:
            fields = line.split(";")
            code = int(fields[0], 16)
            name, category = fields[1], fields[2]
            if name.endswith(", First>"):
                start = code
                continue
            first = start if name.endswith(", Last>") else code
            start = None
            if category in wanted:
                out.append((first, code))
    return out


def merged(ranges):
    out = []
    for first, last in sorted(ranges):
        if out and first <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], last))
        else:
            out.append((first, last))
    return out


def version(folder):
    with open(os.path.join(folder, "ReadMe.txt"), encoding="utf-8") as text:
        found = re.search(r"Version (\d+\.\d+\.\d+)", text.read())
    return found.group(1) if found else "unknown"


# The files and property values the widths come from, as the test reads them;
# general categories from the derived file, one range a line.
TEST_DATA = [
    ("extracted/DerivedGeneralCategory.txt", {"Mn", "Me", "Cf", "Cn"}),
    ("PropList.txt", {"Prepended_Concatenation_Mark"}),
    ("EastAsianWidth.txt", {"W", "F"}),
    ("emoji/emoji-data.txt", {"Emoji_Presentation"}),
]


def test_data(folder):
    print(f"# Unicode {version(folder)}: made by tools/char_widths.py --test-data from the lines of")
    print("# " + ", ".join(name for name, _ in TEST_DATA) + " with these values.")
    for name, wanted in TEST_DATA:
        with open(os.path.join(folder, name), encoding="utf-8") as text:
            for line in text:
                fields = [part.strip() for part in line.split("#", 1)[0].split(";")]
                if len(fields) >= 2 and fields[1] in wanted:
                    print(f"{fields[0]};{fields[1]}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--test-data":
        test_data(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/unicode")
        return
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    zero = categories(os.path.join(folder, "UnicodeData.txt"), {"Mn", "Me", "Cf"})
    # Hangul's medial vowels and final consonants join the syllable before them.
    zero += [(0x1160, 0x11FF), (0xD7B0, 0xD7FF)]
    # Shown, though format characters: the soft hyphen where a line breaks,
    # the marks that number a span of Arabic text.
    shown = {0xAD}
    for first, last in ranges_of(os.path.join(folder, "PropList.txt"), {"Prepended_Concatenation_Mark"}):
        shown.update(range(first, last + 1))
    zero = merged(r for r in zero if not (r[0] == r[1] and r[0] in shown))
    wide = ranges_of(os.path.join(folder, "EastAsianWidth.txt"), {"W", "F"})
    # Regional indicators are wide only in pairs, as flags: one column alone.
    wide += [
        r
        for r in ranges_of(os.path.join(folder, "emoji", "emoji-data.txt"), {"Emoji_Presentation"})
        if not 0x1F1E6 <= r[0] <= 0x1F1FF
    ]
    wide = merged(wide)

    def table(name, ranges):
        rows = ",\n".join(f"    {{0x{a:04X}, 0x{b:04X}}}" for a, b in ranges)
        return f"inline constexpr char_range {name}[] = {{\n{rows},\n}};\n"

    print("#pragma once")
    print()
    print(f"// Made by tools/char_widths.py from Unicode {version(folder)}'s character")
    print("// database; run it again, not an editor, to change this.")
    print()
    print('#include "char_width.hpp"')
    print()
    print("namespace char_widths {")
    print()
    print("// The test checks the table against this version's data, kept in tests/unicode/.")
    print(f'inline constexpr char unicode_version[] = "{version(folder)}";')
    print()
    print("// clang-format off")
    print(table("zero_width", zero))
    print(table("double_width", wide))
    print("// clang-format on")
    print()
    print("}  // namespace char_widths")


if __name__ == "__main__":
    main()

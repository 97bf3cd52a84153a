#!/usr/bin/env python3
"""Rewrites the scale points of the LV2 description that JUCE writes.

JUCE 7.0.5's LV2 wrapper gives each scale point its normalised value (0..1) while the
parameter's range is the parameter's own (0..rows-1 for a choice), so hosts would show and
select the wrong choice. This maps every rdf:value inside a parameter back into its range."""

import re
import sys


def plain(value):
    return str(int(value)) if value == int(value) else repr(value)


def fix_parameter(block):
    minimum = re.search(r"lv2:minimum\s+(-?[0-9.eE+-]+)", block)
    maximum = re.search(r"lv2:maximum\s+(-?[0-9.eE+-]+)", block)

    if "lv2:scalePoint" not in block or not minimum or not maximum:
        return block

    low, high = float(minimum.group(1)), float(maximum.group(1))

    def denormalise(match):
        return match.group(1) + plain(round(low + float(match.group(2)) * (high - low), 9))

    return re.sub(r"(rdf:value\s+)(-?[0-9.eE+-]+)", denormalise, block)


def main(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()

    # Parameters are separated by blank lines in the generated Turtle.
    fixed = "\n\n".join(fix_parameter(block) if "a lv2:Parameter" in block else block
                        for block in text.split("\n\n"))

    with open(path, "w", encoding="utf-8") as f:
        f.write(fixed)


if __name__ == "__main__":
    main(sys.argv[1])

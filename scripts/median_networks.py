#!/usr/bin/env python3
"""Writes src/filter/median_networks.h: min / max networks for the medians of small
windows.

    scripts/median_networks.py            rewrite src/filter/median_networks.h
    scripts/median_networks.py --check    fail (exit 1) when the header is not what
                                          this script writes

A window of ww x wh values is taken in two stages. The column stage sorts the wh
values of each image column (one column network, shared by the ww windows that
contain the column); the window stage takes the median of the ww sorted columns.

Both networks start as Batcher's odd-even merge sort over a power of two of wires
(the wires past the real values hold 255). Then, by the 0-1 principle, every
comparator is followed on all 0-1 inputs the stage can see (any column for the
column stage, ww sorted columns for the window stage), each wire a bit set over
those inputs, min = and, max = or:
  - a comparator whose low wire is never above its high wire exchanges nothing on
    any input, 0-1 or not, and is dropped; one that always exchanges becomes a
    renaming of its two wires;
  - from the output wires back, only comparators with a live output are kept, and
    of those only the live half (a min or a max alone where the other is unused).
So the networks give exactly the sorted values they are asked for, on any bytes.
"""

import io
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = "src/filter/median_networks.h"

# Window sides that get networks; larger windows take the sliding histogram.
SIDES = (1, 3, 5, 7)


def batcher(n):
    """Comparators (low, high) of Batcher's odd-even merge sort of n = 2^k wires."""
    pairs = []
    p = 1
    while p < n:
        k = p
        while k >= 1:
            for j in range(k % p, n - k, 2 * k):
                for i in range(min(k, n - j - k)):
                    if (i + j) // (2 * p) == (i + j + k) // (2 * p):
                        pairs.append((i + j, i + j + k))
            k //= 2
        p *= 2
    return pairs


def power_of_two(n):
    p = 1
    while p < n:
        p *= 2
    return p


def simplify(inputs, total, layout, outputs, prefix=()):
    """inputs: bit sets of the real wires over `total` 0-1 inputs; layout: for each
    slot of a power-of-two sorting network, the real wire it starts with, or "low" /
    "high" for a constant 0 / 255; outputs: the real sorted positions wanted.
    Returns (ops, where, live): ops a list of (kind, a, b) on wire names, kind
    "minmax", "min" (a = min(a, b)) or "max" (b = max(a, b)); where[i] the wire holding
    sorted position i of the real values; live the wires the ops read."""
    size = len(layout)
    full = (1 << total) - 1
    wires, name = [], []
    for slot, start in enumerate(layout):
        if start == "low":
            wires.append(0)
        elif start == "high":
            wires.append(full)
        else:
            wires.append(inputs[start])
        name.append(start if isinstance(start, int) else "pad%d" % slot)
    kept = []
    for lo, hi in list(prefix) + batcher(size):
        a, b = wires[lo], wires[hi]
        if a & ~b == 0:  # a <= b on every input: no exchange ever
            continue
        if b & ~a == 0:  # b <= a always: the values just swap slots
            wires[lo], wires[hi] = b, a
            name[lo], name[hi] = name[hi], name[lo]
            continue
        wires[lo], wires[hi] = a & b, a | b
        kept.append((name[lo], name[hi]))
    lows = sum(1 for start in layout if start == "low")
    where = [name[lows + i] for i in range(len(inputs))]
    live = {where[i] for i in outputs}
    ops = []
    for a, b in reversed(kept):
        need_min, need_max = a in live, b in live
        if not (need_min or need_max):
            continue
        ops.append(("minmax" if need_min and need_max else "min" if need_min else "max", a, b))
        live.add(a)
        live.add(b)
    ops.reverse()
    assert all(isinstance(w, int) for w in live), "a constant wire is read"
    return ops, where, live


def cost(ops):
    return sum(2 if kind == "minmax" else 1 for kind, _, _ in ops)


def layouts(columns, height):
    """Candidate slot layouts for `columns` columns of `height` values (wire
    j * height + r): packed, or each column padded to a power of two; the padding
    split between constant 0 and 255 in every proportion."""
    n = columns * height
    packed = list(range(n))
    size = power_of_two(n)
    for lows in range(size - n + 1):
        yield ["low"] * lows + packed + ["high"] * (size - n - lows)
    step = power_of_two(height)
    slots = power_of_two(columns)
    for low_pad in range(step - height + 1):
        column_layouts = [["low"] * low_pad + [j * height + r for r in range(height)] +
                          ["high"] * (step - height - low_pad) for j in range(columns)]
        for low_columns in range(slots - columns + 1):
            yield (["low"] * (step * low_columns) + sum(column_layouts, []) +
                   ["high"] * (step * (slots - columns - low_columns)))


def row_sorts(layout, columns, height):
    """Comparators on slots that sort each rank across the columns (Batcher's
    network, with the missing wires of a short row taken as 255)."""
    slot_of = {start: slot for slot, start in enumerate(layout) if isinstance(start, int)}
    size = power_of_two(columns)
    pairs = []
    for r in range(height):
        for lo, hi in batcher(size):
            if hi < columns:
                pairs.append((slot_of[lo * height + r], slot_of[hi * height + r]))
    return pairs


def cheapest(inputs, total, columns, height, outputs):
    """The cheapest network over the candidate layouts, with and without sorting the
    ranks across the columns first."""
    best = None
    for layout in layouts(columns, height):
        for prefix in ((), row_sorts(layout, columns, height)):
            result = simplify(inputs, total, layout, outputs, prefix)
            if best is None or cost(result[0]) < cost(best[0]):
                best = result
    return best


# The classic 3 x 3 median over sorted columns: the largest of the lowest ranks, the
# median of the middle ranks and the smallest of the highest ranks, then the median
# of those three. Kept where it is cheaper than the pruned sorting network; checked
# like every network below.
CLASSIC_3X3 = ([("max", 0, 3), ("max", 3, 6),                              # lowest -> 6
                ("min", 2, 5), ("min", 2, 8),                              # highest -> 2
                ("minmax", 1, 4), ("min", 4, 7), ("max", 1, 4),            # middle -> 4
                ("minmax", 6, 4), ("min", 4, 2), ("max", 6, 4)], 4)        # median -> 4


def zero_one_medians(ww, wh):
    """Bit set over the window stage's 0-1 inputs: 1 where the median is 1, that is
    where at most count / 2 of the values are 0."""
    base, count = wh + 1, ww * wh
    # zeros[t]: the zeros of input t, the sum of its digits (digit j in base wh + 1 is
    # the zero count of column j); the digits are added from the lowest one up.
    zeros = [0]
    for _ in range(ww):
        zeros = [z + digit for digit in range(base) for z in zeros]
    return int("".join("1" if z <= count // 2 else "0" for z in reversed(zeros)), 2)


def median_on_zero_one(ops, sets, wire):
    """The bit set of `wire` after ops, on the 0-1 inputs `sets`."""
    wires = list(sets)
    for kind, a, b in ops:
        low, high = wires[a] & wires[b], wires[a] | wires[b]
        if kind != "max":
            wires[a] = low
        if kind != "min":
            wires[b] = high
    return wires[wire]


def column_inputs(wh):
    """Bit sets of wh free 0-1 wires: input t sets wire i to bit i of t."""
    total = 1 << wh
    sets = [0] * wh
    for t in range(total):
        for i in range(wh):
            if t >> i & 1:
                sets[i] |= 1 << t
    return sets, total


def repeated(block, length, times):
    """The bit pattern `block` of `length` bits repeated `times` times."""
    result, result_times = 0, 0
    piece, piece_times = block, 1
    while times:
        if times & 1:
            result |= piece << (length * result_times)
            result_times += piece_times
        times >>= 1
        piece |= piece << (length * piece_times)
        piece_times *= 2
    return result


def window_inputs(ww, wh):
    """Bit sets of ww sorted 0-1 columns of wh: wire j * wh + r is rank r of column j.
    A sorted 0-1 column is its count z of zeros (ranks below z are 0); input t has
    z_j = digit j of t in base wh + 1, so rank r of column j is 1 where z_j <= r."""
    base = wh + 1
    total = base ** ww
    sets = []
    for j in range(ww):
        inner = base ** j
        for r in range(wh):
            block = (1 << ((r + 1) * inner)) - 1
            sets.append(repeated(block, base * inner, base ** (ww - 1 - j)))
    return sets, total


def run(ops, values):
    for kind, a, b in ops:
        low, high = min(values[a], values[b]), max(values[a], values[b])
        if kind != "max":
            values[a] = low
        if kind != "min":
            values[b] = high


def check(ww, wh, cops, cwhere, wops, median_wire, trials=3000):
    """Both stages on random windows (values from few levels, so ties are common)
    against the median of the sorted values."""
    rng = random.Random(ww * 100 + wh)
    for trial in range(trials):
        levels = 256 if trial % 2 else 4
        window = [[rng.randrange(levels) for _ in range(wh)] for _ in range(ww)]
        wires = []
        for column in window:
            values = list(column)
            run(cops, values)
            wires += [values[cwhere[r]] for r in range(wh)]
        run(wops, wires)
        expected = sorted(v for column in window for v in column)[ww * wh // 2]
        assert wires[median_wire] == expected, (ww, wh, window)


def emit_ops(ops, rename):
    return ", ".join("{%s, %d, %d}" % ({"minmax": "kBoth", "min": "kMin", "max": "kMax"}[k],
                                         rename(a), rename(b)) for k, a, b in ops)


def write_header(out):
    out.write("// Generated by scripts/median_networks.py; do not edit. Min / max networks for the\n"
              "// medians of windows whose sides are 1, 3, 5 or 7 (not both 1). For a window of\n"
              "// ww x wh: column wires 0 .. wh - 1 hold one image column top to bottom, and after\n"
              "// the column steps rank r of that column is on wire kRankWires[r]; window wire\n"
              "// j * wh + r holds rank r of the window's column j, and after the window steps\n"
              "// the median is on wire kMedianWire.\n"
              "// clang-format off\n"
              "#pragma once\n\n#include \"filter/median_network_types.h\"\n\n"
              "namespace velmora {\n\n")
    names = []
    for ww in SIDES:
        for wh in SIDES:
            if ww == 1 and wh == 1:
                continue
            count = ww * wh
            sets, total = window_inputs(ww, wh)
            wops, wwhere, wlive = cheapest(sets, total, ww, wh, [count // 2])
            median_wire = wwhere[count // 2]
            if (ww, wh) == (3, 3) and cost(CLASSIC_3X3[0]) < cost(wops):
                wops, median_wire = CLASSIC_3X3
                wlive = {w for _, a, b in wops for w in (a, b)}
            # Exact on every 0-1 input, so on any bytes (the 0-1 principle).
            assert median_on_zero_one(wops, sets, median_wire) == zero_one_medians(ww, wh)
            # Ranks of the column stage that the window stage reads.
            ranks = sorted({w % wh for w in wlive if w < count})
            csets, ctotal = column_inputs(wh)
            cops, cwhere, _ = cheapest(csets, ctotal, 1, wh, ranks)
            for r in ranks:  # rank r is 1 where at most r of the column's values are 0
                wanted = sum(1 << t for t in range(ctotal) if wh - bin(t).count("1") <= r)
                assert median_on_zero_one(cops, csets, cwhere[r]) == wanted
            check(ww, wh, cops, cwhere, wops, median_wire)
            # Column wires: 0 .. wh-1 the column's values top to bottom; rank r ends
            # on wire cwhere[r]. Window wires: j * wh + r.
            tag = "%dx%d" % (ww, wh)
            names.append((ww, wh, tag))
            out.write("// %s: %d column operations, %d window operations.\n" % (tag, cost(cops), cost(wops)))
            out.write("inline constexpr MedianStep kColumnSteps%s[] = {%s};\n" %
                      (tag.replace("x", "By"), emit_ops(cops, lambda w: w) or "{kNone, 0, 0}"))
            out.write("inline constexpr MedianStep kWindowSteps%s[] = {%s};\n" %
                      (tag.replace("x", "By"), emit_ops(wops, lambda w: w) or "{kNone, 0, 0}"))
            out.write("inline constexpr int kRankWires%s[] = {%s};\n" %
                      (tag.replace("x", "By"), ", ".join(str(cwhere[r]) for r in range(wh))))
            out.write("inline constexpr int kMedianWire%s = %d;\n\n" %
                      (tag.replace("x", "By"), median_wire))
    out.write("}  // namespace velmora\n")


def main():
    text = io.StringIO()
    write_header(text)
    path = os.path.join(ROOT, HEADER)
    if "--check" not in sys.argv[1:]:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.getvalue())
        return 0
    with open(path, encoding="utf-8") as f:
        if f.read() != text.getvalue():
            print("median networks: %s is out of date: run scripts/median_networks.py" % HEADER,
                  file=sys.stderr)
            return 1
    print("median networks: %s is what scripts/median_networks.py writes" % HEADER)
    return 0


if __name__ == "__main__":
    sys.exit(main())

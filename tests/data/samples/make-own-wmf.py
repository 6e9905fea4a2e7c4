#!/usr/bin/env python3
"""Makes the hostile WMFs of metafile-eval/bad from the project's own metafile-eval/wmf/own-cjk-bitmap.wmf,
each damaged in one way (run from this folder: python3 make-own-wmf.py):

- own-wmf-cjk-badheader.wmf: the META_HEADER says type 7 and a header of 1 word;
- own-wmf-cjk-objindex.wmf: the first three SelectObject or DeleteObject records name object 0xFFF0;
- own-wmf-cjk-placeable-zero.wmf: the placeable header's box is all 0 and its units per inch 0
  (its checksum made again, so that only those fields are wrong).
"""

import os
import struct

PLACEABLE = 22  # the META_HEADER follows the placeable header
SELECT_OBJECT, DELETE_OBJECT = 0x012D, 0x01F0


def records(data):
    """Offsets of the records after the META_HEADER, to the end of the file."""
    at = PLACEABLE + 18
    while at + 6 <= len(data):
        size, function = struct.unpack_from("<IH", data, at)
        yield at, function
        if size < 3 or function == 0:
            return
        at += 2 * size


def checksum(data):
    words = struct.unpack_from("<10H", data, 0)
    value = 0
    for word in words:
        value ^= word
    return value


def main():
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    source = open("metafile-eval/wmf/own-cjk-bitmap.wmf", "rb").read()

    bad = bytearray(source)
    struct.pack_into("<HH", bad, PLACEABLE, 7, 1)
    made = {"own-wmf-cjk-badheader.wmf": bad}

    bad = bytearray(source)
    selected = 0
    for at, function in records(bad):
        if function in (SELECT_OBJECT, DELETE_OBJECT) and selected < 3:
            struct.pack_into("<H", bad, at + 6, 0xFFF0)
            selected += 1
    made["own-wmf-cjk-objindex.wmf"] = bad

    bad = bytearray(source)
    struct.pack_into("<4hH", bad, 6, 0, 0, 0, 0, 0)
    struct.pack_into("<H", bad, 20, checksum(bad))
    made["own-wmf-cjk-placeable-zero.wmf"] = bad

    for name, data in made.items():
        with open("metafile-eval/bad/" + name, "wb") as f:
            f.write(data)
        print("metafile-eval/bad/" + name)


if __name__ == "__main__":
    main()

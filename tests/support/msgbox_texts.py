#!/usr/bin/env python3
"""Texts of the message boxes Wine showed, read from its +msgbox trace (MSGBOX_OnInit lines).

  msgbox_texts.py <log>                    prints them as a JSON array
  msgbox_texts.py <log> --expect <json>    exits 1 unless they are exactly the expected texts

Wine cuts a traced text after about 300 characters and marks it with "..."; such a text
counts as matching when the expected text starts with what was traced."""
import json
import re
import sys

LINE = re.compile(r'MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"(\.\.\.)?')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}


def decode(s):
    """Undoes the escapes of Wine's debugstr_w (backslash letters, and four hex digits for the rest)."""
    out, i = [], 0
    while i < len(s):
        if s[i] != "\\":
            out.append(s[i])
            i += 1
        elif s[i + 1] in ESCAPES:
            out.append(ESCAPES[s[i + 1]])
            i += 2
        else:
            out.append(chr(int(s[i + 1:i + 5], 16)))
            i += 5
    return "".join(out)


def boxes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.search(line)
            if m:
                yield decode(m.group(1)), bool(m.group(2))


def main():
    found = list(boxes(sys.argv[1]))
    if len(sys.argv) == 2:
        print(json.dumps([t for t, _ in found], ensure_ascii=False))
        return 0
    expected = json.loads(sys.argv[3])
    ok = len(found) == len(expected) and all(
        (e.startswith(t) and len(t) > 100) if cut else e == t for (t, cut), e in zip(found, expected))
    if not ok:
        print("message boxes shown: " + json.dumps([t for t, _ in found], ensure_ascii=False), file=sys.stderr)
        print("expected:            " + json.dumps(expected, ensure_ascii=False), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

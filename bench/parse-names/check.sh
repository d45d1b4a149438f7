#!/usr/bin/env bash
# Compares every detail of the parser's output with a golden file over a large corpus: the
# generated names of two seeds, the names in the parser's tests and mutations of them (odd
# delimiters, case, Unicode, invalid UTF-8). The first run, with no golden file yet, writes it
# and keeps the corpus beside it (golden-file.names), so that later runs read the same names
# even when the tests change.
set -euo pipefail
prog=${1:?usage: check.sh path/to/parse-names golden-file}
golden=${2:?usage: check.sh path/to/parse-names golden-file}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=$golden.names
if [[ ! -e $names ]]; then
if [[ -e $golden ]]; then
  echo "no corpus $names beside the golden file; remove the golden file to start over" >&2
  exit 2
fi
{
  python3 "$here/gen-names.py" 20000 1
  python3 "$here/gen-names.py" 20000 2
} > "$work/base"
python3 - "$here/../../src/duvo" "$work/base" > "$names" <<'PY'
import glob, random, re, sys

src, base = sys.argv[1], sys.argv[2]
out = sys.stdout.buffer

def unescape(body):
    b, i = bytearray(), 0
    simple = {"n": 10, "t": 9, "r": 13, "f": 12, "0": 0, "\\": 92, '"': 34, "'": 39}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n == "x":
                m = re.match(r"[0-9a-fA-F]{1,2}", body[i + 2:])
                b.append(int(m.group(0), 16))
                i += 2 + len(m.group(0))
                continue
            b.append(simple.get(n, ord(n)))
            i += 2
            continue
        b += c.encode()
        i += 1
    return bytes(b)

names = []
for f in sorted(glob.glob(src + "/*_test.cpp")):
    text = open(f, encoding="utf-8").read()
    names += [m.encode() for m in re.findall(r'R"\((.*?)\)"', text)]
    names += [unescape(m) for m in re.findall(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"', text)]
names += open(base, "rb").read().split(b"\n")[:-1]

r = random.Random(7)
pieces = [b".", b"-", b"_", b" ", b"(", b")", b"[", b"]", b"{", b"}", b"+", b",", b"~", b"...", b" - ",
          "é".encode(), "⭐".encode(), "\ufe0f".encode(), b"\xff", b"\xc3", b"\xa0", b"$", b"\xc2\xa3",
          b"2019", b"S01", b"E02", b"1080p", b"x264", b"DVD9", b"CD2", b"v1.2", b"&amp;", b"&#233;", b"[REQ]"]

def mutate(n):
    n = bytearray(n)
    for _ in range(r.randint(1, 3)):
        k = r.randint(0, 3)
        at = r.randint(0, len(n))
        if k == 0:
            n[at:at] = r.choice(pieces)
        elif k == 1 and n:
            del n[at:at + r.randint(1, 4)]
        elif k == 2:
            n = bytearray(n.upper() if r.random() < 0.5 else n.lower())
        else:
            n = n.replace(b".", r.choice([b" ", b"_", b"-", b"+"]))
    return bytes(n)

names += [mutate(r.choice(names)) for _ in range(20000)]
for n in names:
    if b"\n" in n or b"\r" in n:
        continue
    out.write(n + b"\n")
PY
fi
"$prog" --dump < "$names" > "$work/out"
count=$(wc -l < "$names")
if [[ ! -e $golden ]]; then
  cp "$work/out" "$golden"
  echo "golden written: $count names to $golden"
  exit 0
fi
if cmp -s "$work/out" "$golden"; then
  echo "same output for $count names"
else
  echo "OUTPUT DIFFERS over $count names; first differences:"
  diff "$work/out" "$golden" | head -20 || true
  exit 1
fi

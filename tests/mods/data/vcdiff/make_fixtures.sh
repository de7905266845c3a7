#!/usr/bin/env bash
# Remakes the disc-patch fixtures with Debian's xdelta3 (3.0.11). The files are
# committed so that the tests need no xdelta3; run this only to change them.
#   source.bin  96 KiB of seeded bytes, blocks of it repeated
#   target.bin  source.bin edited: bytes changed, inserted, removed, moved
#   none.vcdiff           -S none, 16 KiB windows: many windows with Adler-32
#   none_noapp.vcdiff     -S none -A: no application header
#   none_nochecksum.vcdiff -S none -n: no window checksums
#   nosource.vcdiff       -S none without a source: copies from the target only
#   default.vcdiff        xdelta3's default secondary compression (LZMA)
#   djw.vcdiff            -S djw
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import random
rng = random.Random(20261214)
blocks = [bytes(rng.getrandbits(8) for _ in range(4096)) for _ in range(8)]
source = bytearray()
for i in range(24):
    source += blocks[rng.randrange(8)] if i % 3 else bytes(rng.getrandbits(8) for _ in range(4096))
target = bytearray(source)
for _ in range(40):
    target[rng.randrange(len(target))] ^= 0x5A
target[30000:30000] = b"inserted by the patch " * 50
del target[60000:61000]
target += source[1000:9000] + b"tail" * 300
open("source.bin", "wb").write(source)
open("target.bin", "wb").write(target)
PY
xdelta3 -e -f -S none -W 16384 -s source.bin target.bin none.vcdiff
xdelta3 -e -f -S none -W 16384 -A -s source.bin target.bin none_noapp.vcdiff
xdelta3 -e -f -S none -n -s source.bin target.bin none_nochecksum.vcdiff
xdelta3 -e -f -S none target.bin nosource.vcdiff
xdelta3 -e -f -s source.bin target.bin default.vcdiff
xdelta3 -e -f -S djw -s source.bin target.bin djw.vcdiff

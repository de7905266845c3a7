#!/usr/bin/env python3
# Writes the disc target's seed images into fuzz/corpus/disc/: a small
# GameCube disc (header, apploader, main.dol, a file table of folders and
# files), the same disc as a CISO, and one without the magic word whose table
# stores offsets shifted right by two. Run from the repository root.
import struct

def disc(magic=True, shift=0):
    img = bytearray(0x4A00)
    img[0:6] = b"GKVEQZ"
    if magic:
        img[0x1C:0x20] = struct.pack(">I", 0xC2339F3D)
    img[0x20:0x30] = b"Kazvel test disc"
    # Apploader header: code size and trailer size.
    struct.pack_into(">II", img, 0x2440 + 0x14, 0x100, 0x20)
    # main.dol: one text and one data section.
    dol = 0x2600
    struct.pack_into(">I", img, dol + 0x00, 0x100)
    struct.pack_into(">I", img, dol + 0x1C, 0x300)
    struct.pack_into(">I", img, dol + 0x90, 0x200)
    struct.pack_into(">I", img, dol + 0x90 + 0x1C, 0x100)
    for i in range(0x100, 0x400):
        img[dol + i] = (i * 7) & 0xFF
    entries = [  # (type, name, offset or parent, length or end)
        (1, "", 0, 7),
        (0, "opening.bnr", 0x4000, 0x200),
        (1, "audio", 0, 5),
        (0, "bgm.adp", 0x4200, 0x300),
        (0, "se.adp", 0x4500, 0x100),
        (1, "stage", 0, 7),
        (0, "s01.arc", 0x4600, 0x400),
    ]
    names = bytearray()
    table = bytearray()
    for kind, name, a, b in entries:
        at = len(names)
        if name:
            names += name.encode() + b"\0"
        else:
            at = 0
        if kind == 0:
            a >>= shift
        table += struct.pack(">III", kind << 24 | at, a, b)
    table += names
    fst = 0x3000
    img[fst:fst + len(table)] = table
    struct.pack_into(">III", img, 0x420, dol, fst, len(table))
    struct.pack_into(">I", img, 0x42C, len(table))
    for i in range(0x4000, 0x4A00):
        img[i] = (i * 13 + 1) & 0xFF
    return bytes(img)

def ciso(iso, block=0x800):
    blocks = [iso[i:i + block].ljust(block, b"\0") for i in range(0, len(iso), block)]
    head = bytearray(0x8000)
    head[0:4] = b"CISO"
    struct.pack_into("<I", head, 4, block)
    stored = b""
    for k, data in enumerate(blocks):
        if any(data):
            head[8 + k] = 1
            stored += data
    return bytes(head) + stored

seeds = {
    "gamecube.iso": disc(),
    "gamecube.ciso": ciso(disc()),
    "shifted.iso": disc(magic=False, shift=2),
}
for name, data in seeds.items():
    with open("fuzz/corpus/disc/" + name, "wb") as f:
        f.write(data)

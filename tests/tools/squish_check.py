#!/usr/bin/env python3
"""An independent checker of a squish base, written apart from the package's code.

usage: squish_check.py BASE [--dump]

Walks the message chain and the free chain of BASE.sqd and the index BASE.sqi and
verifies every link, length, count and hash, that the frames tile the data file,
that every tile is in exactly one chain and that the index follows the message
chain. Prints "OK <count>" and exits 0, or prints the first fault and exits 1.
With --dump it also prints one line per message in index order: the UMSGID, the
to name, a digest of the control information, a digest of the text, and "F" when
the control information holds a FLAGS line ("-" otherwise).
"""
import hashlib
import struct
import sys

FRAME_ID = 0xAFAE4453


def name_hash(name):
    h = 0
    for c in name:
        if 65 <= c <= 90:
            c += 32
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h |= g >> 24
    return h & 0x7FFFFFFF


def fail(text):
    print("FAULT " + text)
    sys.exit(1)


def frame(data, off):
    if off < 256 or off + 28 > len(data):
        fail("frame offset %08X outside the file" % off)
    fid, nxt, prv, flen, mlen, clen, ftype = struct.unpack_from("<IIIIIIH", data, off)
    if fid != FRAME_ID:
        fail("bad frame id at %08X" % off)
    if off + 28 + flen > len(data):
        fail("frame at %08X runs past the file" % off)
    return nxt, prv, flen, mlen, clen, ftype


def walk(data, first, last, ftype_wanted, what):
    seen = []
    prev = 0
    off = first
    while off:
        if len(seen) > len(data) // 28:
            fail(what + " chain loops")
        nxt, prv, flen, mlen, clen, ftype = frame(data, off)
        if ftype != ftype_wanted:
            fail("%s frame at %08X has type %d" % (what, off, ftype))
        if prv != prev:
            fail("%s frame at %08X: prev %08X, expected %08X" % (what, off, prv, prev))
        if ftype_wanted == 0 and not (238 + clen <= mlen <= flen):
            fail("message frame at %08X: lengths %d %d %d" % (off, flen, mlen, clen))
        seen.append(off)
        prev = off
        off = nxt
    if prev != last:
        fail("%s chain ends at %08X, header says %08X" % (what, prev, last))
    return seen


def main():
    base = sys.argv[1]
    dump = "--dump" in sys.argv[2:]
    data = open(base + ".sqd", "rb").read()
    index = open(base + ".sqi", "rb").read()
    if len(data) < 256:
        fail("data file shorter than its header")
    length, _, num, high, _, _, uid = struct.unpack_from("<HHIIIII", data, 0)
    first, last, ffree, lfree, end, _ = struct.unpack_from("<IIIIII", data, 104)
    if length != 256:
        fail("header length %d" % length)
    if end > len(data) or end < 256:
        fail("end of data %d, file %d" % (end, len(data)))
    msgs = walk(data, first, last, 0, "message")
    free = walk(data, ffree, lfree, 1, "free")
    if len(msgs) != num or high != num:
        fail("chain holds %d messages, header %d/%d" % (len(msgs), num, high))
    if set(msgs) & set(free):
        fail("a frame is in both chains")
    tiles = []
    off = 256
    while off < end:
        _, _, flen, _, _, _ = frame(data, off)
        tiles.append(off)
        off += 28 + flen
    if off != end:
        fail("frames end at %08X, header says %08X" % (off, end))
    if sorted(tiles) != sorted(msgs + free):
        fail("tiles and chains differ")
    if len(index) < 12 * num:
        fail("index holds %d records, header %d" % (len(index) // 12, num))
    records = [struct.unpack_from("<III", index, 12 * i) for i in range(num)]
    if [r[0] for r in records] != msgs:
        fail("index order differs from the message chain")
    umsgids = set()
    lines = []
    for off, umsgid, h in records:
        _, _, flen, mlen, clen, _ = frame(data, off)
        xmsg = data[off + 28: off + 28 + 238]
        to = xmsg[40:76].split(b"\0")[0]
        if h & 0x7FFFFFFF != name_hash(to):
            fail("hash of %r at %08X: %d, expected %d" % (to, off, h, name_hash(to)))
        if umsgid in umsgids or umsgid >= uid or umsgid == 0:
            fail("umsgid %d at %08X repeated or not below %d" % (umsgid, off, uid))
        if struct.unpack_from("<I", xmsg, 214)[0] != umsgid:
            fail("umsgid of the message at %08X differs from its index record" % off)
        umsgids.add(umsgid)
        body = data[off + 28 + 238: off + 28 + mlen]
        ctrl = body[:clen].split(b"\0")[0]
        text = body[clen:].split(b"\0")[0]
        lines.append("%d\t%s\t%s\t%s\t%s" % (umsgid, to.decode("latin-1"),
                                             hashlib.sha1(ctrl).hexdigest(),
                                             hashlib.sha1(text).hexdigest(),
                                             "F" if b"\x01FLAGS" in ctrl else "-"))
    print("OK %d" % num)
    if dump:
        print("\n".join(lines))


main()

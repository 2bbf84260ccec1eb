"""Packs rendered PNGs into the formats the build and the packages use.

  pack_icons.py rgba IN.png OUT.rgba         raw 8-bit RGBA, rows from the top
  pack_icons.py ico OUT.ico IN.png...         Windows icon with PNG entries
  pack_icons.py icns OUT.icns TYPE=IN.png...  macOS icon with PNG entries (ic07..ic10)

Only the standard library: the PNG reader handles what rsvg-convert writes (8-bit RGBA,
not interlaced).
"""
import struct
import sys
import zlib


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    return struct.unpack(">II", data[16:24])


def png_rgba(data):
    width, height = png_size(data)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    depth, colour, _, _, interlace = struct.unpack(">BBBBB", header[8:13])
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit("expected 8-bit RGBA, not interlaced")
    raw, stride, bpp = zlib.decompress(idat), width * 4, 4
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        out += line
        prev = line
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    mode = argv[1]
    if mode == "rgba":
        with open(argv[3], "wb") as f:
            f.write(png_rgba(read(argv[2])))
    elif mode == "ico":
        images = [read(p) for p in argv[3:]]
        out = struct.pack("<HHH", 0, 1, len(images))
        offset = 6 + 16 * len(images)
        for data in images:
            w, h = png_size(data)
            out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
            offset += len(data)
        with open(argv[2], "wb") as f:
            f.write(out + b"".join(images))
    elif mode == "icns":
        body = b""
        for arg in argv[3:]:
            kind, path = arg.split("=", 1)
            data = read(path)
            body += kind.encode() + struct.pack(">I", 8 + len(data)) + data
        with open(argv[2], "wb") as f:
            f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

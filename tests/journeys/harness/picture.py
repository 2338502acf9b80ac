"""A screen dump (xwd's format, 24-bit TrueColor as Xvfb gives it) written as a PNG file, so a
failed journey leaves a picture any viewer opens, without an image toolkit installed."""

import struct
import zlib

import numpy


def xwd_to_png(raw, path):
    header = struct.unpack(">25I", raw[:100])
    header_size, _, _, depth, width, height = header[0:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14], header[15], header[16]
    colormap_entries = header[19]  # ncolors: the colour entries that follow the header
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"an xwd of {bits_per_pixel} bits per pixel is not drawn here")
    pixels = raw[header_size + 12 * colormap_entries:]
    step = bits_per_pixel // 8
    data = numpy.frombuffer(pixels, dtype=numpy.uint8, count=height * bytes_per_line).reshape(height, bytes_per_line)
    data = data[:, : width * step].reshape(height, width, step).astype(numpy.uint32)
    if byte_order == 0:  # least significant byte first
        values = sum(data[:, :, i] << (8 * i) for i in range(step))
    else:
        values = sum(data[:, :, i] << (8 * (step - 1 - i)) for i in range(step))
    rgb = numpy.stack([_channel(values, mask) for mask in (red_mask, green_mask, blue_mask)], axis=-1)
    rows = [b"\x00" + rgb[y].tobytes() for y in range(height)]  # filter byte: none
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        _chunk(out, b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        _chunk(out, b"IDAT", zlib.compress(b"".join(rows), 6))
        _chunk(out, b"IEND", b"")


def _channel(values, mask):
    shift = (mask & -mask).bit_length() - 1
    return ((values & mask) >> shift).astype(numpy.uint8)


def _chunk(out, kind, data):
    out.write(struct.pack(">I", len(data)) + kind + data)
    out.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

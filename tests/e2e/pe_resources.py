"""A PE image's resources read back as Windows reads them: the resource
section's tree of types, numbers and languages, the icon group and the
version resource."""

import struct
import zlib

ICON, ICON_GROUP, VERSION, MANIFEST = 3, 14, 16, 24
RESOURCE_DIRECTORY = 2


def headers(image):
    """(optional header offset, [(name, virtual address, virtual size, file offset, file size)])."""
    file_header = struct.unpack_from("<I", image, 60)[0] + 4
    count, optional_size = struct.unpack_from("<H", image, file_header + 2)[0], \
        struct.unpack_from("<H", image, file_header + 16)[0]
    optional = file_header + 20
    sections = []
    for at in range(optional + optional_size, optional + optional_size + 40 * count, 40):
        vsize, va, raw_size, raw = struct.unpack_from("<IIII", image, at + 8)
        sections.append((image[at:at + 8].rstrip(b"\0").decode(), va, vsize, raw, raw_size))
    return optional, sections


def data_directory(image, index):
    optional, _ = headers(image)
    return struct.unpack_from("<II", image, optional + 96 + 8 * index)


def resources(image):
    """{(type, number, language): data} of the image's resource tree."""
    rva, size = data_directory(image, RESOURCE_DIRECTORY)
    _, sections = headers(image)
    name, va, vsize, raw, raw_size = next(s for s in sections if s[1] == rva)
    assert size <= vsize <= raw_size, (name, size, vsize, raw_size)
    section = image[raw:raw + raw_size]
    found = {}

    def walk(offset, path):
        named, ids = struct.unpack_from("<HH", section, offset + 12)
        assert named == 0
        previous = -1
        for i in range(ids):
            number, target = struct.unpack_from("<II", section, offset + 16 + 8 * i)
            assert number > previous, "entries out of order"
            previous = number
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, path + (number,))
            else:
                data_rva, data_size = struct.unpack_from("<II", section, target)
                found[path + (number,)] = bytes(section[data_rva - va:data_rva - va + data_size])

    walk(0, ())
    return found


def icon_group(data):
    """The group's entries: (width, height, colours, planes, bits, size, number)."""
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind, len(data)) == (0, 1, 6 + 14 * count)
    return [(w, h, c, planes, bits, size, number)
            for w, h, c, _, planes, bits, size, number in struct.iter_unpack("<BBBBHHIH", data[6:])]


def _block(data, at):
    """(key, value, children, end) of the version block at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        children.append(_block(data, child))
        child = (children[-1][3] + 3) & ~3
    return key, value, children, end


def version_info(data):
    """(file version, product version, {language and code page: {name: text}}, translations) of a
    VS_VERSIONINFO resource."""
    key, fixed, children, end = _block(data, 0)
    assert (key, end) == ("VS_VERSION_INFO", len(data))
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    assert signature == 0xFEEF04BD

    def numbers(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    tables, translations = {}, []
    for key, _, blocks, _ in children:
        for name, value, inner, _ in blocks:
            if key == "StringFileInfo":
                tables[name] = {n: v.decode("utf-16-le").rstrip("\0") for n, v, _, _ in inner}
            else:
                translations += list(struct.iter_unpack("<HH", value))
    return numbers(file_ms, file_ls), numbers(product_ms, product_ls), tables, translations


def icon_images():
    """A small icon's images: a 16-pixel bitmap (its header, pixels and mask)
    and a 32-pixel PNG, as (size, data)."""
    bitmap = (struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0)
              + bytes([0x20, 0x80, 0xE0, 0xFF]) * 256 + bytes(4 * 16))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + bytes([0xE0, 0x40, 0x20, 0xFF]) * 32 for _ in range(32))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return [(16, bitmap), (32, png)]


def icon_file(images, kind=1):
    """An .ico file of (size, data) images; kind 2 makes it a cursor."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)

#!/usr/bin/env python3
"""Writes the property-list cases under cases/: one file per case, read by
tests/platform/storage/PropertyListCasesTest.cpp, which holds the expected
value or error of each. Run it again after changing a case."""
import os
import plistlib
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")
ARCHIVES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "archives")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def bplist(objects, top=0):
    """A binary list from already encoded objects (references are 1 byte)."""
    out = bytearray(b"bplist00")
    offsets = []
    for o in objects:
        offsets.append(len(out))
        out += o
    table = len(out)
    size = 1 if table < 256 else 2
    for off in offsets:
        out += off.to_bytes(size, "big")
    out += bytes(6) + bytes([size, 1 if len(objects) < 256 else 2])
    out += struct.pack(">QQQ", len(objects), top, table)
    return bytes(out)


def marker(kind, count):
    if count < 15:
        return bytes([kind | count])
    return bytes([kind | 0xF, 0x11]) + count.to_bytes(2, "big")


def ascii(s):
    b = s if isinstance(s, bytes) else s.encode("ascii")
    return marker(0x50, len(b)) + b


def utf16(units):
    return marker(0x60, len(units)) + b"".join(u.to_bytes(2, "big") for u in units)


def array(refs):
    return marker(0xA0, len(refs)) + bytes(refs)


def dict_(keys, values):
    return marker(0xD0, len(keys)) + bytes(keys) + bytes(values)


def date(t):
    return b"\x33" + struct.pack(">d", t)


def xml(body, declaration='<?xml version="1.0" encoding="UTF-8"?>\n'):
    return declaration + '<plist version="1.0">\n' + body + "\n</plist>\n"


def main():
    os.makedirs(HERE, exist_ok=True)
    # Binary strings.
    write("bin-ascii-ff.bplist", bplist([array([1]), ascii(b"ab\xffc")]))
    write("bin-ascii-utf8.bplist", bplist([array([1]), ascii("caf\u00e9".encode("utf-8"))]))
    write("bin-lone-surrogate.bplist", bplist([array([1]), utf16([0x61, 0xD800])]))
    write("bin-lone-trail-surrogate.bplist", bplist([array([1]), utf16([0xDC00, 0x61])]))
    write("bin-ascii-nul.bplist", bplist([array([1]), ascii(b"a\x00b")]))
    write("bin-key-utf16-nul.bplist", bplist([dict_([1], [2]), utf16([0x6B, 0x0000]), ascii("v")]))
    write("bin-surrogate-pair.bplist", bplist([array([1]), utf16([0xD83D, 0xDE00])]))
    # Containers and markers the formats define but values here cannot hold.
    write("bin-set.bplist", bplist([bytes([0xC0])]))
    write("bin-ordered-set.bplist", bplist([bytes([0xB1, 1]), ascii("a")]))
    write("bin-null.bplist", bplist([array([1]), bytes([0x00])]))
    write("bin-uid.bplist", bplist([array([1]), bytes([0x80, 5])]))
    write("bin-non-string-key.bplist", bplist([dict_([1], [1]), bytes([0x10, 1])]))
    write("bin-cycle.bplist", bplist([array([0])]))
    # Integers.
    write("bin-int-128-unsigned.bplist",
          bplist([array([1]), b"\x14" + bytes(8) + b"\xff" * 8]))
    write("bin-int-128-negative.bplist",
          bplist([array([1]), b"\x14" + b"\xff" * 8 + b"\xff" * 8]))
    write("bin-int-128-out-of-range.bplist",
          bplist([array([1]), b"\x14" + bytes(7) + b"\x01" + bytes(8)]))
    write("bin-int-8-min.bplist", bplist([array([1]), b"\x13\x80" + bytes(7)]))
    write("bin-int-4-unsigned.bplist", bplist([array([1]), b"\x12\xff\xff\xff\xff"]))
    write("bin-real-float32.bplist", bplist([array([1]), b"\x22" + struct.pack(">f", 1.5)]))
    # Dates: the old 32-bit limits, sub-microsecond fractions, extremes, non-finite.
    write("bin-date-1900.bplist", bplist([array([1]), date(-3187296000.0)]))
    write("bin-date-2100.bplist", bplist([array([1]), date(3124137600.0)]))
    write("bin-date-nanoseconds.bplist", bplist([array([1]), date(1.0e-9)]))
    write("bin-date-max.bplist", bplist([array([1]), date(1.7976931348623157e308)]))
    write("bin-date-min.bplist", bplist([array([1]), date(-1.7976931348623157e308)]))
    write("bin-date-nan.bplist", bplist([array([1]), date(float("nan"))]))
    write("bin-date-infinity.bplist", bplist([array([1]), date(float("inf"))]))
    # Limits: a 4 KB string referred to 2^20 times through shared arrays.
    objects = [ascii(b"x" * 4096)]
    for i in range(20):
        objects.append(array([i, i]))
    top = len(objects) - 1
    write("bin-shared-text-expansion.bplist", bplist(objects, top))
    objects = [bytes([0xA0])]
    for i in range(30):
        objects.append(array([i, i]))
    write("bin-shared-values-expansion.bplist", bplist(objects, len(objects) - 1))
    # 600 arrays, each holding the one before (references are 2 bytes here).
    out = bytearray(b"bplist00")
    offsets = [len(out)]
    out += bytes([0xA0])
    for i in range(1, 600):
        offsets.append(len(out))
        out += bytes([0xA1]) + (i - 1).to_bytes(2, "big")
    table = len(out)
    for off in offsets:
        out += off.to_bytes(2, "big")
    out += bytes(6) + bytes([2, 2]) + struct.pack(">QQQ", len(offsets), len(offsets) - 1, table)
    write("bin-nested-600.bplist", bytes(out))

    # XML integers.
    write("xml-integer-leading-zero.plist", xml("<integer>0123</integer>"))
    write("xml-integer-not-integer.plist", xml("<integer>not integer</integer>"))
    write("xml-integer-empty.plist", xml("<integer></integer>"))
    write("xml-integer-int64-min.plist", xml("<integer>-9223372036854775808</integer>"))
    write("xml-integer-below-int64.plist", xml("<integer>-9223372036854775809</integer>"))
    write("xml-integer-uint64-max.plist", xml("<integer>18446744073709551615</integer>"))
    write("xml-integer-above-uint64.plist", xml("<integer>18446744073709551616</integer>"))
    write("xml-integer-plus-sign.plist", xml("<integer> +42 </integer>"))
    write("xml-integer-hex.plist", xml("<integer>0x1F</integer>"))
    write("xml-integer-trailing-text.plist", xml("<integer>12abc</integer>"))
    # Other value elements, malformed.
    write("xml-real-malformed.plist", xml("<real>1.5.2</real>"))
    write("xml-real-infinity.plist", xml("<real>-infinity</real>"))
    write("xml-true-with-text.plist", xml("<true>yes</true>"))
    write("xml-data-malformed.plist", xml("<data>AAE*</data>"))
    write("xml-data-bad-padding.plist", xml("<data>A===</data>"))
    write("xml-date-malformed.plist", xml("<date>2001-01-01 00:00:00</date>"))
    write("xml-date-february-30.plist", xml("<date>2001-02-30T00:00:00Z</date>"))
    write("xml-string-with-element.plist", xml("<string>a<true/></string>"))
    write("xml-unknown-element.plist", xml("<float>1</float>"))
    # Structure.
    write("xml-key-without-value.plist",
          xml("<dict><key>a</key><integer>1</integer><key>lost</key></dict>"))
    write("xml-key-in-array.plist", xml("<array><key>a</key></array>"))
    write("xml-value-without-key.plist", xml("<dict><string>a</string></dict>"))
    write("xml-two-values.plist", xml("<string>a</string><string>b</string>"))
    write("xml-text-in-array.plist", xml("<array>loose</array>"))
    write("xml-no-plist-element.plist", "<array><true/></array>")
    write("xml-uid-dictionary.plist", xml("<dict><key>CF$UID</key><integer>3</integer></dict>"))
    write("xml-carriage-return.plist", xml("<string>a&#13;\r\nb</string>"))
    write("xml-entity-declaration.plist",
          '<?xml version="1.0"?>\n<!DOCTYPE plist [<!ENTITY a "aaaa">]>\n'
          '<plist><string>&a;</string></plist>')
    write("xml-nul-in-tag.plist", b'<plist><array\x00><array\x00></plist>')
    # Encodings.
    body = xml("<string>gr\u00fc\u00dfe</string>")
    write("xml-utf8-bom.plist", b"\xef\xbb\xbf" + body.encode("utf-8"))
    write("xml-utf16le-bom.plist",
          b"\xff\xfe" + body.replace("UTF-8", "UTF-16").encode("utf-16-le"))
    write("xml-utf16be-bom.plist",
          b"\xfe\xff" + body.replace("UTF-8", "UTF-16").encode("utf-16-be"))
    write("xml-utf16le-no-bom.plist", body.replace("UTF-8", "UTF-16").encode("utf-16-le"))
    write("xml-latin1.plist", body.replace("UTF-8", "ISO-8859-1").encode("latin-1"))
    # Dates.
    write("xml-date-1900.plist", xml("<date>1900-01-01T00:00:00Z</date>"))
    write("xml-date-2100.plist", xml("<date>2100-01-01T00:00:00Z</date>"))
    write("xml-date-year-1.plist", xml("<date>0001-01-01T00:00:00Z</date>"))
    write("xml-date-year-9999.plist", xml("<date>9999-12-31T23:59:59Z</date>"))
    write("xml-date-fraction.plist", xml("<date>2001-01-01T00:00:00.000000001Z</date>"))
    write("xml-date-leap-day.plist", xml("<date>2000-02-29T12:00:00Z</date>"))

    write_archives()


def uids_as_xml(value):
    """plistlib writes references only in binary; XML spells them {"CF$UID": n}."""
    if isinstance(value, plistlib.UID):
        return {"CF$UID": value.data}
    if isinstance(value, list):
        return [uids_as_xml(v) for v in value]
    if isinstance(value, dict):
        return {k: uids_as_xml(v) for k, v in value.items()}
    return value


def keyed_archive(objects, fmt):
    archive = {"$archiver": "NSKeyedArchiver", "$version": 100000,
               "$top": {"root": plistlib.UID(1)}, "$objects": objects}
    if fmt == plistlib.FMT_XML:
        archive = uids_as_xml(archive)
    return plistlib.dumps(archive, fmt=fmt, sort_keys=False)


def class_record(name, superclass):
    return {"$classname": name, "$classes": [name, superclass, "NSObject"]}


def write_archives():
    os.makedirs(ARCHIVES, exist_ok=True)
    U = plistlib.UID
    # As an archiver writes mutable strings and data, in XML, with a shared string.
    objects = [
        "$null",
        {"$class": U(2), "NS.keys": [U(3), U(4), U(6)], "NS.objects": [U(7), U(9), U(11)]},
        class_record("NSMutableDictionary", "NSDictionary"),
        "name", "blob", "unused", "list",
        {"$class": U(8), "NS.string": "Display"},
        class_record("NSMutableString", "NSString"),
        {"$class": U(10), "NS.data": b"\x01\x02"},
        class_record("NSMutableData", "NSData"),
        {"$class": U(12), "NS.objects": [U(5), U(5)]},
        class_record("NSMutableArray", "NSArray"),
    ]
    with open(os.path.join(ARCHIVES, "mutable-forms.xml.plist"), "wb") as f:
        f.write(keyed_archive(objects, plistlib.FMT_XML))
    with open(os.path.join(ARCHIVES, "mutable-forms.bplist"), "wb") as f:
        f.write(keyed_archive(objects, plistlib.FMT_BINARY))
    # A 4 KB string that 2^17 references reach through 17 levels of arrays
    # that each hold the level below twice: 512 MB once copied out.
    objects = ["$null", None, class_record("NSArray", "NSObject"), "x" * 4096]
    below = 3
    for _ in range(17):
        objects.append({"$class": U(2), "NS.objects": [U(below), U(below)]})
        below = len(objects) - 1
    objects[1] = {"$class": U(2), "NS.objects": [U(below)]}
    with open(os.path.join(ARCHIVES, "shared-text-expansion.bplist"), "wb") as f:
        f.write(keyed_archive(objects, plistlib.FMT_BINARY))


if __name__ == "__main__":
    main()

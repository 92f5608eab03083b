#!/usr/bin/env python3
"""Writes the damaged-project seeds of tests/fuzz/corpus from one real VST3 component state.

    tests/fuzz/make_seeds.py [shape ...]      (default: every shape)

The real states in corpus/vst3-state/program*.bin were saved by the built VST3 through a JUCE
host: the plug-in's block ("VC2!", length, XML, zero byte), then JUCE's trailer (8 zero bytes, a
ValueTree with the bypass flag, its 8-byte size, "JUCEPrivateData"). The shapes are what a bad
disk block or an interrupted sync leaves, and the inputs that used to crash or freeze the host.
"""
import struct
import sys
from pathlib import Path

corpus = Path(__file__).resolve().parent / "corpus"
real = (corpus / "vst3-state" / "program3.bin").read_bytes()

identifier = b"JUCEPrivateData"
trailer_size_offset = len(real) - len(identifier) - 8
(private_size,) = struct.unpack_from("<Q", real, trailer_size_offset)
trailer = real[trailer_size_offset - private_size - 8:]
plugin_block = real[: len(real) - len(trailer)]
xml = plugin_block[8:-1]
root_open_end = xml.index(b">", xml.index(b"<PARAMS")) + 1


def block(text):
    """The plug-in's own block around an XML text, as copyXmlToBinary writes it."""
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"


def with_trailer_size(size):
    data = bytearray(real)
    struct.pack_into("<Q", data, trailer_size_offset, size)
    return bytes(data)


def nested(depth, closed):
    inner = b"<a>" * depth + (b"</a>" * depth if closed else b"")
    return xml[:root_open_end] + inner + (b"</PARAMS>" if closed else b"")


def attributes(count):
    extra = b"".join(b' a%d="%d"' % (i, i) for i in range(count))
    return xml[: root_open_end - 1] + extra + xml[root_open_end - 1:]


def big_attribute(size):
    return xml[: root_open_end - 1] + b' big="' + b"x" * size + b'"' + xml[root_open_end - 1:]


def preset(text):
    return text.replace(b"><", b">\r\n  <")


# name: (corpus, file, bytes)
shapes = {
    "trailer-size": [("vst3-state", "trailer-size-1M.bin", with_trailer_size(1 << 20)),
                     ("vst3-state", "trailer-size-4G.bin", with_trailer_size((1 << 32) - 1000))],
    "cut-in-root-tag": [("vst3-state", "cut-in-root-tag.bin", real[:54]),
                        ("state", "cut-in-root-tag.bin", plugin_block[:54]),
                        ("preset", "cut-in-root-tag.xml", xml[:46])],
    "big-attribute": [("vst3-state", "big-attribute-64k.bin", block(big_attribute(65536)) + trailer),
                      ("state", "big-attribute-64k.bin", block(big_attribute(65536))),
                      ("preset", "big-attribute-64k.xml", preset(big_attribute(65536)))],
    "deep-nesting": [("vst3-state", "nested-30000-unclosed.bin", block(nested(30000, False)) + trailer),
                     ("state", "nested-30000-unclosed.bin", block(nested(30000, False))),
                     ("state", "nested-30000.bin", block(nested(30000, True))),
                     ("preset", "nested-30000-unclosed.xml", nested(30000, False))],
    "many-attributes": [("vst3-state", "attributes-3000.bin", block(attributes(3000)) + trailer),
                        ("state", "attributes-3000.bin", block(attributes(3000))),
                        ("preset", "attributes-3000.xml", preset(attributes(3000)))],
}

for name in sys.argv[1:] or shapes:
    for folder, file, data in shapes[name]:
        (corpus / folder / file).write_bytes(data)
        print(f"{folder}/{file}: {len(data)} bytes")

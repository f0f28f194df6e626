#!/usr/bin/env python3
"""The debug map's id colours, computed from the hash's definition: prints the colours (as bytes
out of 255) that debug_map_test.cpp expects for the ids and material names it uses."""

MASK = (1 << 64) - 1


def string_hash64(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b * 0x100000001
        h = (h * 0x100000001B3) & MASK
        h ^= h >> 12
        h ^= (h << 25) & MASK
        h ^= h >> 27
    return h


def id_color(value: int) -> tuple:
    h = string_hash64((value & MASK).to_bytes(8, "little"))
    return (h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF)


def material_hash(name: str) -> int:
    return string_hash64(name.encode("utf-16-le"))


if __name__ == "__main__":
    for text in ["", "a", "tinwk.wireCol"]:
        print(f"hash {text!r}: {string_hash64(text.encode()):#018x}")
    for value in [0, 1, -1, 42]:
        print(f"id {value}: {id_color(value)}")
    for name in ["", "Steel", "St\u00e4hl", "\u03a9mega"]:
        print(f"material {name!r}: {id_color(material_hash(name))}")

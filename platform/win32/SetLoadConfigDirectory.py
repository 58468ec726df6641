#!/usr/bin/env python3
"""Points a linked 32-bit PE executable's load configuration directory (data directory 10) at
the structure named __load_config_used, and checks that it asks for the system folder only.

Debian 12's mingw-w64 linker (binutils 2.40) neither fills in that directory nor knows
--dependent-load-flag, so the executable's DependentLoadFlags (see LoadConfigWin32.cpp) would
be in the image but unseen by the loader. Run after the link, with the cross nm:

    SetLoadConfigDirectory.py NM EXECUTABLE
"""

import struct
import subprocess
import sys

SYMBOL = "__load_config_used"
LOAD_CONFIG = 10                 # the data directory's index
DEPENDENT_LOAD_FLAGS = 54        # offset in IMAGE_LOAD_CONFIG_DIRECTORY32
SEARCH_SYSTEM32 = 0x800          # LOAD_LIBRARY_SEARCH_SYSTEM32


def fail(message):
    sys.exit(f"SetLoadConfigDirectory: {message}")


def symbol_address(nm, exe):
    out = subprocess.run([nm, exe], check=True, stdout=subprocess.PIPE, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == SYMBOL:
            return int(fields[0], 16)
    fail(f"{exe} has no {SYMBOL} (is LoadConfigWin32.cpp linked in?)")


def main():
    if len(sys.argv) != 3:
        fail("usage: SetLoadConfigDirectory.py NM EXECUTABLE")
    nm, exe = sys.argv[1:]
    address = symbol_address(nm, exe)
    with open(exe, "r+b") as f:
        image = bytearray(f.read())
        (pe,) = struct.unpack_from("<I", image, 0x3C)
        if image[pe:pe + 4] != b"PE\0\0":
            fail(f"{exe} is not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", image, optional)[0] != 0x10B:
            fail(f"{exe} is not a 32-bit image")
        (image_base,) = struct.unpack_from("<I", image, optional + 28)
        (directories,) = struct.unpack_from("<I", image, optional + 92)
        if directories <= LOAD_CONFIG:
            fail(f"{exe} has only {directories} data directories")
        rva = address - image_base
        offset = file_offset(image, optional + optional_size, sections, rva)
        if offset is None:
            fail(f"{SYMBOL} at {address:#x} lies in no section of {exe}")
        size, = struct.unpack_from("<I", image, offset)
        flags, = struct.unpack_from("<H", image, offset + DEPENDENT_LOAD_FLAGS)
        if size <= DEPENDENT_LOAD_FLAGS or flags != SEARCH_SYSTEM32:
            fail(f"{SYMBOL} (size {size}, DependentLoadFlags {flags:#x}) does not ask for "
                 f"the system folder only ({SEARCH_SYSTEM32:#x})")
        struct.pack_into("<II", image, optional + 96 + 8 * LOAD_CONFIG, rva, size)
        f.seek(0)
        f.write(image)


def file_offset(image, table, count, rva):
    """The file offset of `rva`, from the section table at `table` (None when outside)."""
    for i in range(count):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", image, table + 40 * i + 8)
        if virtual_address <= rva < virtual_address + min(virtual_size, raw_size):
            return raw_pointer + rva - virtual_address
    return None


if __name__ == "__main__":
    main()

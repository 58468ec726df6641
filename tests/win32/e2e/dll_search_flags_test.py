#!/usr/bin/env python3
"""AmbrixPrj.exe as the zip and the installer carry it, read with the cross objdump: its load
configuration directory is set and asks the loader to resolve its imports from the system
folder only (DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32, which Wine 8 does not honour, so
only this reading shows it), and winmm is not among the DLLs the loader resolves at start.

    dll_search_flags_test.py OBJDUMP AmbrixPrj.exe
"""

import re
import subprocess
import sys

from ambrixtest.checks import Checks

DEPENDENT_LOAD_FLAGS = 54   # offset in the 32-bit load configuration
SEARCH_SYSTEM32 = 0x800


def main():
    objdump, exe = sys.argv[1:]
    checks = Checks()
    headers = subprocess.run([objdump, "-p", exe], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.M).group(1), 16)
    entry = re.search(r"^Entry a ([0-9a-fA-F]+) ([0-9a-fA-F]+) Load Configuration", headers,
                      re.M)
    rva, size = (int(entry.group(1), 16), int(entry.group(2), 16)) if entry else (0, 0)
    if checks.check(rva != 0 and size > DEPENDENT_LOAD_FLAGS + 1,
                    "the load configuration directory is set and holds DependentLoadFlags",
                    f"{entry.group(0) if entry else 'no entry'}"):
        start = base + rva + DEPENDENT_LOAD_FLAGS
        dump = subprocess.run([objdump, "-s", f"--start-address={start:#x}",
                               f"--stop-address={start + 2:#x}", exe], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
        row = re.search(rf"^\s*{start:x} ([0-9a-f]{{4}})", dump, re.M)
        flags = int.from_bytes(bytes.fromhex(row.group(1)), "little") if row else None
        checks.check(flags == SEARCH_SYSTEM32,
                     f"its DependentLoadFlags are {SEARCH_SYSTEM32:#x} (the system folder only)",
                     f"{flags if flags is None else hex(flags)}; {dump[-200:]!r}")
    imports = re.findall(r"DLL Name: (\S+)", headers)
    checks.check(imports and "winmm.dll" not in [name.lower() for name in imports],
                 "winmm is not imported at start (it is loaded from the system folder on the "
                 "first MCI call)", f"imports: {imports}")
    print(f"{checks.passed} passed, {checks.failed} failed", flush=True)
    sys.exit(0 if checks.failed == 0 and checks.passed > 0 else 1)


if __name__ == "__main__":
    main()

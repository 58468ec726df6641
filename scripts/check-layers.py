#!/usr/bin/env python3
"""Fails when a C++ file includes what its layer may not, naming the file, the line and the
include; passes, saying so in one line, when every include of the tree is allowed.

    scripts/check-layers.py [ROOT]     (ROOT: the top of the tree; this script's by default)

The layers, from the program down (doc/INTERNALS.md draws them):

    src -> vcl -> the platform interfaces (platform/*.h) <- the backends <- platform/native

Each folder below says what its files may include by a quoted path from the tree's top (the one
include root): folders (ending in "/"), single files, or INTERFACES, the headers directly in
platform/. A file includes its own folder's headers freely. The portable layers (PORTABLE) may
include, between angle brackets, the C++ standard library alone: no OS or toolkit header. tests/,
bench/, fuzz/ and tools/ may include anything. A C++ file in a folder that no rule names fails
too, so that a new backend comes with its rule.
"""

import os
import re
import sys

INTERFACES = "platform/*.h"
ANYTHING = "*"

# The folder, and what its files may include besides their own folder.
RULES = {
    "src/": ["vcl/", INTERFACES],
    "vcl/": [INTERFACES],
    "platform/": [],  # the interfaces: each other only
    "platform/core/": [INTERFACES],
    "platform/ico/": [],
    "platform/embedded/": [INTERFACES],
    "platform/sim/": ["platform/core/", "platform/embedded/", INTERFACES],
    "platform/fltk/": ["platform/core/", "platform/ico/", INTERFACES],
    "platform/win32/": ["platform/core/", "platform/ico/", INTERFACES],
    # The sound side: common/ under all; the output reads decoded audio through decode-ahead
    # alone; the service composes decoding and the output.
    "platform/sound/common/": [INTERFACES],
    "platform/sound/decoding/": ["platform/sound/common/", INTERFACES],
    "platform/sound/pulse/": ["platform/sound/common/", "platform/sound/decoding/DecodeAhead.h",
                              INTERFACES],
    "platform/sound/service/": ["platform/sound/common/", "platform/sound/decoding/",
                                "platform/sound/pulse/", INTERFACES],
    # Composes the desktop and the sound module, which it loads: of the sound side it sees the
    # module's entry point and common/, never the service's code.
    "platform/linux/": ["platform/fltk/", "platform/embedded/", "platform/sound/common/",
                        "platform/sound/service/SoundModule.h", INTERFACES],
    # The composition root: the one file that picks the backend of the build.
    "platform/native/": ["platform/linux/", "platform/win32/", INTERFACES],
    "tests/": [ANYTHING],
    "bench/": [ANYTHING],
    "fuzz/": [ANYTHING],
    "tools/": [ANYTHING],
}

# The layers whose angle-bracket includes are the C++ standard library alone.
PORTABLE = ("src/", "vcl/", "platform/", "platform/core/", "platform/ico/", "platform/embedded/",
            "platform/sim/")

STANDARD_HEADERS = set("""
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype deque exception execution filesystem format forward_list fstream functional future
    initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
    memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
    regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
    stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
    version
""".split())

EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^">]*)[">]')


def layer_of(path):
    """The rule's folder for a file: the deepest folder named in RULES that holds it directly,
    or holds it at any depth for the folders where anything goes. None if there is none."""
    folder = path.rsplit("/", 1)[0] + "/" if "/" in path else ""
    if folder in RULES:
        return folder
    for name, allowed in RULES.items():
        if allowed == [ANYTHING] and path.startswith(name):
            return name
    return None


def in_folder(folder, include):
    """Whether the include is a file directly in the folder (not in one below it)."""
    return include.startswith(folder) and "/" not in include[len(folder):]


def allows(item, include):
    if item == ANYTHING:
        return True
    if item == INTERFACES:
        return in_folder("platform/", include)
    if item.endswith("/"):
        return include.startswith(item)
    return include == item


def describe(layer):
    allowed = RULES[layer]
    return ", ".join([f"{layer} (its own folder)"] + allowed) if allowed else f"{layer} alone"


def check_file(root, path, layer):
    """The faults of one file, as lines of the report."""
    faults = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, include = match.groups()
            shown = f'#include "{include}"' if bracket == '"' else f"#include <{include}>"
            where = f"{path}:{number}: {shown}"
            if bracket == "<":
                if layer in PORTABLE and include not in STANDARD_HEADERS:
                    faults.append(f"{where}: {layer} is portable and includes the C++ standard "
                                  f"library alone, no OS or toolkit header")
                continue
            if RULES[layer] == [ANYTHING]:
                continue
            if "/" not in include:
                faults.append(f"{where}: an include names its path from the top of the tree")
            elif not (in_folder(layer, include) or any(allows(i, include) for i in RULES[layer])):
                faults.append(f"{where}: {layer} may include only {describe(layer)}")
    return faults


def sources(root):
    for folder, dirs, files in os.walk(root):
        # Hidden folders (.git) and build trees (whatever their name: a CMake cache marks
        # them) hold no source of the tree's.
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def main(argv):
    if len(argv) > 2:
        print(f"usage: {argv[0]} [ROOT]", file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults, count = [], 0
    for path in sources(root):
        count += 1
        layer = layer_of(path)
        if layer is None:
            faults.append(f"{path}: in a folder no layer rule names: give it one in "
                          f"scripts/check-layers.py")
            continue
        faults.extend(check_file(root, path, layer))
    if count == 0:
        print(f"check-layers: no C++ file under {root}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) break the layering", file=sys.stderr)
        return 1
    print(f"check-layers: the includes of {count} files keep to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The folders of src/ depend on each other in one direction.

Reads the #include lines of every source file under the given src folder and
checks that
- no two folders include each other, directly or through others;
- each folder includes only folders of the layers below it: the front-ends,
  then the start-up spine, extraction, the session's state, the resources
  (the archive engine, top to bottom), then the codec and the format beside
  it, and the platform seam;
- the codec and the format include nothing of the project outside
  themselves, so that mksfx and the tools can take them alone;
- the portable folders include no operating-system header;
- mksfx (MKSFX_DIR) takes of src/ only those two, and links nothing else of
  the stub;
- mksfx's own folders include each other in one direction too: the program
  and its command line, then the Windows face and packing, laying out the
  image, the entries made fit for the stub and the inputs read, the files
  written, and the archive as every stage holds it beside the command line's
  words;
- the unit tests (TESTS_DIR) sit in a folder named for what they test, a
  folder of src/ or mksfx, and include only that folder, those below it and
  the tests' support: a test that reaches above its folder belongs higher.
Usage: layers_test.py SRC_DIR [MKSFX_DIR [TESTS_DIR]]
"""
import re
import sys
from pathlib import Path

# Higher layers may include lower ones. Folders on one layer include neither
# each other.
LAYERS = {
    "ui/win32": 6, "ui/console": 6,
    "startup": 5,
    "extract": 4,
    "session": 3,
    "resources": 2,
    "codec": 1, "format": 1,
    "platform/win32": 1, "platform/posix": 1,
    "platform": 0,
}
# mksfx's folders, "" being mksfx/ itself (main.cc and the command line).
MKSFX_LAYERS = {
    "": 6,
    "face": 5, "packing": 5,
    "image": 4,
    "entries": 3, "inputs": 3,
    "files": 2,
    "archive": 1, "command": 1,
}
# The tests' folders that hold no unit tests: the shared support (its headers
# are included by name alone), the end-to-end scripts with their Wine
# helpers, the fuzz targets and the installed build's test.
NOT_UNIT_TESTS = {"support", "e2e", "fuzz", "install"}
# The unit tests of the platform's two sides share one folder.
TEST_LAYERS = dict(LAYERS, platform=LAYERS["platform/posix"])
PORTABLE = {"startup", "extract", "session", "resources", "codec", "format"}
SELF_CONTAINED = {"codec", "format"}
SYSTEM_HEADERS = re.compile(r"#include\s*<(windows\.h|unistd\.h|fcntl\.h|termios\.h|dirent\.h|sys/[^>]*|shlobj\.h)>")
PROJECT_INCLUDE = re.compile(r'#include\s*"([^"]+)"')


def folder_of(relative):
    parts = Path(relative).parts[:-1]
    return "/".join(parts)


def main():
    src = Path(sys.argv[1])
    edges = {}
    problems = []
    for path in sorted(list(src.rglob("*.h")) + list(src.rglob("*.cc"))):
        source = folder_of(path.relative_to(src))
        if source not in LAYERS:
            problems.append(f"{path}: folder {source} has no layer")
            continue
        text = path.read_text(encoding="utf-8")
        for target_file in PROJECT_INCLUDE.findall(text):
            target = folder_of(target_file)
            if target == source:
                continue
            if source in SELF_CONTAINED:
                problems.append(f"{path}: {source} includes {target_file}")
            if target not in LAYERS:
                problems.append(f"{path}: includes {target_file} from a folder with no layer")
                continue
            edges.setdefault(source, set()).add(target)
            if LAYERS[target] >= LAYERS[source]:
                problems.append(f"{path}: {source} (layer {LAYERS[source]}) includes {target_file} "
                                f"(layer {LAYERS[target]})")
        if source in PORTABLE:
            for header in SYSTEM_HEADERS.findall(text):
                problems.append(f"{path}: portable code includes <{header}>")

    # Cycles, through any number of folders.
    def reaches(start, goal, seen):
        for nxt in edges.get(start, ()):
            if nxt == goal:
                return True
            if nxt not in seen:
                seen.add(nxt)
                if reaches(nxt, goal, seen):
                    return True
        return False

    for folder in sorted(edges):
        if reaches(folder, folder, set()):
            problems.append(f"{folder} reaches itself through other folders")

    if len(sys.argv) > 2:
        mksfx = Path(sys.argv[2])
        for path in sorted(list(mksfx.rglob("*.h")) + list(mksfx.rglob("*.cc"))):
            source = folder_of(path.relative_to(mksfx))
            if source not in MKSFX_LAYERS:
                problems.append(f"{path}: mksfx folder {source} has no layer")
                continue
            for target_file in PROJECT_INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = folder_of(target_file)
                if target in SELF_CONTAINED:
                    continue
                if target not in MKSFX_LAYERS:
                    problems.append(f"{path}: mksfx includes {target_file} of the stub")
                elif target != source and MKSFX_LAYERS[target] >= MKSFX_LAYERS[source]:
                    problems.append(f"{path}: mksfx/{source} (layer {MKSFX_LAYERS[source]}) includes {target_file} "
                                    f"(layer {MKSFX_LAYERS[target]})")

    if len(sys.argv) > 3:
        tests = Path(sys.argv[3])
        for path in sorted(list(tests.rglob("*.h")) + list(tests.rglob("*.cc"))):
            relative = path.relative_to(tests)
            if len(relative.parts) == 1 or relative.parts[0] in NOT_UNIT_TESTS:
                continue
            source = folder_of(relative)
            if source != "mksfx" and source not in TEST_LAYERS:
                problems.append(f"{path}: test folder {source} is no folder of src/ nor mksfx")
                continue
            for target_file in PROJECT_INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = folder_of(target_file)
                if target == "" or target == source or target in SELF_CONTAINED:
                    continue
                if source == "mksfx":
                    if target not in MKSFX_LAYERS:
                        problems.append(f"{path}: a test of mksfx includes {target_file} of the stub")
                elif target not in LAYERS:
                    problems.append(f"{path}: includes {target_file} from a folder with no layer")
                elif target in LAYERS and LAYERS[target] > TEST_LAYERS[source]:
                    problems.append(f"{path}: a test of {source} (layer {TEST_LAYERS[source]}) includes "
                                    f"{target_file} (layer {LAYERS[target]})")

    for p in problems:
        print(p)
    print(f"{len(edges)} folders, {sum(len(t) for t in edges.values())} dependencies, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

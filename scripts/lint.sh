#!/usr/bin/env bash
# The checks beside the tests: shellcheck on the scripts, clang-format's
# layout on the C++ sources, and clang-tidy (the checks in .clang-tidy) on
# the sources under src/ that the native build compiles; the Windows-only
# sources are held to the cross compiler's warnings, as errors in CI. Any
# finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

shellcheck .ci/run scripts/*.sh bench/*.sh tests/fuzz/*.sh

# The C++ sources keep the layout of .clang-format.
git ls-files -z 'src/*.cc' 'src/*.h' 'tools/*.cc' 'tools/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'bench/*.h' |
  xargs -0 clang-format --dry-run --Werror

cmake --preset tidy >/dev/null
# The engine includes the generated resource header.
cmake --build build/tidy --target generated/resources/resource_data.h >/dev/null
mapfile -t sources < <(python3 -c '
import json, sys
root = sys.argv[1]
print("\n".join(sorted({e["file"] for e in json.load(open("build/tidy/compile_commands.json"))
                        if e["file"].startswith(root + "/src/")})))' "$PWD")
# Its count of the warnings it kept to itself (from system headers) is noise.
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/tidy --quiet 2> >(grep -v ' generated\.$' >&2)
echo "lint: shellcheck, clang-format and clang-tidy found nothing (${#sources[@]} sources for clang-tidy)"

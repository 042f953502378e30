#!/usr/bin/env bash
# The checks beside the tests: shellcheck on the scripts, pyflakes on the
# Python, clang-format's layout on the C++ sources, and clang-tidy (the
# checks in .clang-tidy) on the sources under src/ and tools/ that the native
# build compiles and on those that only the Windows build compiles, read as
# clang would compile them for mingw-w64. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

shellcheck .ci/run scripts/*.sh bench/*.sh tests/fuzz/*.sh tests/install/*.sh tools/mksfx/completion/mksfx.bash

git ls-files -z '*.py' | xargs -0 pyflakes3

# The C++ sources keep the layout of .clang-format.
git ls-files -z 'src/*.cc' 'src/*.h' 'tools/*.cc' 'tools/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'bench/*.h' |
  xargs -0 clang-format --dry-run --Werror

cmake --preset tidy >/dev/null
cmake --preset tidy-windows >/dev/null
# The engine includes the generated resource header; the Windows build makes
# its own with the native build's generator.
cmake --build build/tidy --target generated/resources/resource_data.h >/dev/null
cmake --build build/tidy-windows --target generated/resources/resource_data.h >/dev/null
listed=$(python3 scripts/tidy_commands.py "$PWD" build/tidy build/tidy-windows build/lint)
mapfile -t sources <<<"$listed"
# Its count of the warnings it kept to itself (from system headers) is noise.
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 2 clang-tidy -p build/lint --quiet 2> >(grep -v ' generated\.$' >&2)
echo "lint: shellcheck, pyflakes, clang-format and clang-tidy found nothing (${#sources[@]} sources for clang-tidy)"

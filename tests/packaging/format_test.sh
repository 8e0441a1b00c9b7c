#!/bin/sh
# Every C++ file is laid out as .clang-format says (the C baseline under
# bench/bare keeps its own style). Usage: format_test.sh <source dir>
set -eu
cd "$1"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 77; }
git ls-files '*.cpp' '*.h' 2>/dev/null | grep -v '^bench/bare/' | xargs clang-format --dry-run --Werror

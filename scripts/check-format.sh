#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from the layout .clang-format
# gives it, and names each such file. Build trees are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no sources found" >&2
  exit 1
fi
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run -Werror "${files[@]}" 2>"$report"; then
  grep -o '^[^:]*\.\(cpp\|h\):[0-9]*:[0-9]*: error' "$report" | cut -d: -f1 | sort -u |
    sed 's|^\./||; s|^|check-format: not formatted: |' >&2
  exit 1
fi

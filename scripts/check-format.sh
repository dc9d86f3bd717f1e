#!/usr/bin/env bash
# Fail when a tracked C++ file differs from what clang-format makes of it
# under the root .clang-format, and name each such file.
# Fix them with: clang-format -i FILE ...
set -euo pipefail
cd "$(dirname "$0")/.."

clang-format --version
mapfile -t files < <(git ls-files -- src sim tests bench fuzz | grep -E '\.(cpp|h)$')
status=0
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) || status=$?
((status == 0)) && { echo "format: all ${#files[@]} files as clang-format writes them"; exit 0; }

# Each place that would change is reported as
# "FILE:LINE:COLUMN: error: code should be clang-formatted".
drifted=$(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' <<<"$report" |
  sort -u)
if [[ -z "$drifted" ]]; then
  echo "$report"  # clang-format failed for another reason: a bad .clang-format, a missing file
  exit "$status"
fi
echo "not formatted with clang-format:"
sed 's/^/  /' <<<"$drifted"
exit 1

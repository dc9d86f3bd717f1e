#!/usr/bin/env bash
# In a unity build CMake's compile commands name each batch
# (.../Unity/unity_N_cxx.cxx), not the sources it includes, so clang-tidy -p
# and editors find no command for a source of src/. Rewrites the build
# folder's compile_commands.json with one entry per source of each batch: the
# batch's command with the source in the batch's place. Run by
# scripts/build.sh and scripts/tidy.sh after CMake writes the file.
# Usage: scripts/compile-commands.sh BUILD_FOLDER
set -euo pipefail

dir=$(cd "$1" && pwd)
db=$dir/compile_commands.json
# {"batch": ["source", ...], ...} from the batches' #include lines.
batches=$(find "$dir" -path '*/Unity/unity_*_cxx.cxx' -exec grep -H '^#include "' {} + |
  jq -R -s 'split("\n") | map(select(length > 0)
      | capture("^(?<batch>[^:]+):#include \"(?<source>[^\"]+)\""))
    | group_by(.batch) | map({key: .[0].batch, value: map(.source)}) | from_entries')
jq --argjson batches "$batches" '[.[] | . as $entry
  | if $batches[$entry.file] then
      $batches[$entry.file][] as $source
      | $entry | .command |= (split($entry.file) | join($source)) | .file = $source
    else . end]' "$db" >"$db.sources"
mv "$db.sources" "$db"

#!/usr/bin/env bash
# run.sh BUILD_DIR SECONDS: fuzzes the compaction for SECONDS, one process,
# nice'd, seeded with the small files of the shared corpus and a few made
# here. Crashes, hangs and leaks land in BUILD_DIR/fuzz/findings; the grown
# corpus in BUILD_DIR/fuzz/work carries over to the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
seconds=$2
shared=${QB_SHARED_DIR:-$PWD/../shared}
work=$build/fuzz/work
seeds=$build/fuzz/seeds
findings=$build/fuzz/findings
mkdir -p "$work" "$seeds" "$findings"
find "$shared/corpus" -type f -size -96k ! -name '*.md' ! -name '*.tsv' -print0 |
  while IFS= read -r -d '' f; do cp "$f" "$seeds/$(sha1sum <"$f" | cut -c1-16)"; done
cmake --build "$build" --target fuzz_compact fuzz_seeds
"$build/fuzz/fuzz_seeds" "$seeds"
exec nice -n 10 "$build/fuzz/fuzz_compact" "$work" "$seeds" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=131072 \
  -artifact_prefix="$findings/" -print_final_stats=1

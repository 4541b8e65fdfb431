#!/usr/bin/env bash
# Fuzzes the reader of our hand-edited files (KVTree): tests/fuzz/run.sh [SECONDS] [BUILD_DIR]  (default 60, build)
# Seeds: our samples in tests/fuzz/corpus and the shipped configuration files. Inputs found along the
# way collect in BUILD_DIR/fuzz/corpus; an input that fails is written to BUILD_DIR/fuzz/artifacts
# and the script fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=${2:-build}

bash scripts/deps.sh fuzz
# Configure again, so that a clang installed just now is found.
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kvtree_fuzz

mkdir -p "$build/fuzz/corpus" "$build/fuzz/artifacts"
seeds=(tests/fuzz/corpus)
[[ -d dist/cfg/havlok ]] && seeds+=(dist/cfg/havlok)
"$build/fuzz/kvtree_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -dict=tests/fuzz/kvtree.dict -artifact_prefix="$build/fuzz/artifacts/" \
    "$build/fuzz/corpus" "${seeds[@]}"

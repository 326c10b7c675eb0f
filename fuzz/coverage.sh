#!/usr/bin/env bash
# Source coverage of each fuzz target over a corpus: builds the targets with
# clang's coverage mapping (build/fuzz-coverage), replays CORPUS/<target>
# (default: the seeds in fuzz/corpus) and prints, per target, the line and
# region coverage of the library sources it exercises.
#
#   fuzz/coverage.sh [CORPUS]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=$(realpath "${1:-fuzz/corpus}")
build=build/fuzz-coverage
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZV_FUZZ=ON -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF -DZV_BUILD_TOOLS=OFF \
  "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
  "-DCMAKE_C_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
# What each target covers: the printer library, or the decoders.
declare -A sources=(
  [compress]="src/api src/core src/raster src/huffman src/block src/method240"
  [expand]="src/expand"
  [glyph]="src/api/glyph.cpp src/core/byte_run_encoder.cpp src/core/byte_run_encoder.h"
  [decode]="src/decode"
  [decode_api]="src/decode"
  [roundtrip]="src/api src/core src/raster src/huffman src/method240 src/decode"
)
for t in compress expand glyph decode decode_api roundtrip; do
  profile=$build/$t
  rm -rf "$profile"; mkdir -p "$profile"
  LLVM_PROFILE_FILE="$profile/%p.profraw" "$build/fuzz/fuzz_$t" -runs=0 "$corpus/$t" >/dev/null 2>&1
  llvm-profdata merge -sparse "$profile"/*.profraw -o "$profile/merged.profdata"
  paths=()
  for s in ${sources[$t]}; do paths+=("$PWD/$s"); done
  echo "== fuzz_$t ($(ls "$corpus/$t" | wc -l) inputs): ${sources[$t]}"
  llvm-cov report "$build/fuzz/fuzz_$t" -instr-profile="$profile/merged.profdata" "${paths[@]}" |
    tail -n 1 | awk '{printf "   regions %s, lines %s\n", $4, $10}'
done

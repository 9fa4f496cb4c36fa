#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a while (FUZZ_SECONDS, default 60), corpora kept in build-fuzz/corpus/.
# Targets named as arguments run alone (default: all). A target with a
# seed writer (<target>_seeds) starts from its seeds when its corpus is
# empty. Exits non-zero when a build fails or a target finds a crash, a
# leak or a slow input (the reproducer is left in build-fuzz/findings/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVALIS_JOBS:-$(nproc 2>/dev/null || echo 2)}
seconds=${FUZZ_SECONDS:-60}
all=(fuzz_makernote fuzz_makernote_shapes fuzz_shape_hits fuzz_imagefile fuzz_pngchunks)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
seeded=(fuzz_imagefile fuzz_pngchunks)
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVALIS_FUZZ=ON -DORVALIS_TESTS=ON
fi
build=("${targets[@]}")
for t in "${targets[@]}"; do
  for s in "${seeded[@]}"; do [ "$t" = "$s" ] && build+=("${t}_seeds"); done
done
cmake --build build-fuzz -j "$jobs" --target "${build[@]}"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"
mkdir -p build-fuzz/findings
failed=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  if [ -x "build-fuzz/fuzz/${t}_seeds" ] && [ -z "$(ls -A "build-fuzz/corpus/$t")" ]; then
    "build-fuzz/fuzz/${t}_seeds" "build-fuzz/corpus/$t"
  fi
  echo "== $t for ${seconds}s"
  if ! "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/$t-" "build-fuzz/corpus/$t"; then
    echo "== $t: finding, see build-fuzz/findings/"
    failed=1
  fi
done
exit $failed

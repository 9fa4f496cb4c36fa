#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a while (FUZZ_SECONDS, default 60), corpora kept in build-fuzz/corpus/.
# Exits non-zero when a build fails or a target finds a crash, a leak or a
# slow input (the reproducer is left in build-fuzz/findings/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVALIS_JOBS:-$(nproc 2>/dev/null || echo 2)}
seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_makernote fuzz_makernote_shapes fuzz_shape_hits)
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVALIS_FUZZ=ON -DORVALIS_TESTS=ON
fi
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"
mkdir -p build-fuzz/findings
failed=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "== $t for ${seconds}s"
  if ! "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/$t-" "build-fuzz/corpus/$t"; then
    echo "== $t: finding, see build-fuzz/findings/"
    failed=1
  fi
done
exit $failed

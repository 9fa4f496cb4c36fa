#!/usr/bin/env bash
# Runs the tests beside a CPU load, as on a busy machine: a wait that holds
# only while the machine is idle fails here.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/stress-test.sh [options]

Runs the tests of build/ beside busy processes (by default 1.5 for each
processor), which are ended when the script ends, however it ends.
Build first: scripts/build.sh.

Without -R, the whole suite as ./test.sh runs it, --repeat times in a row;
it stops at the first run that fails.
With -R, the tests whose ctest names match, in --copies copies side by side,
each copy running them --repeat times; at the end the passes of each test.

Options:
  -R REGEX      only the tests whose names match REGEX (as ctest -R)
  --repeat N    runs of the suite, or of the named tests in each copy
                (default 1 for the suite, 10 with -R)
  --copies N    copies of the named tests side by side (default 4)
  --load F      busy processes per processor (default 1.5; 0 for none)
  -j N          ctest jobs for the whole suite (default: the processors)
  --build DIR   the build folder (default: build)
  -h, --help    this text

Examples:
  scripts/stress-test.sh                  # the suite once, under load
  scripts/stress-test.sh --repeat 3       # three runs of the suite in a row
  scripts/stress-test.sh --repeat 20 --copies 4 -R 'RecordTest\.'

The output of every failed run is kept in a folder the script names at the
end.
EOF
}

cd "$(dirname "$0")/.."
root=$PWD
# The cases whose look or focus needs a window system run on an X display,
# as ./test.sh runs them: a virtual one when none is given.
# Copies side by side get a display each: windows of one display take each
# other's focus and pointer.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  ORVALIS_STRESS_DISPLAYS=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
regex=""
repeat=""
copies=4
load=1.5
cpus=$(nproc 2>/dev/null || echo 2)
jobs=$cpus
build=build

die() {
  echo "stress-test: $*" >&2
  echo "Try scripts/stress-test.sh --help" >&2
  exit 2
}
number() {
  [[ $2 =~ ^[0-9]+$ ]] || die "$1 takes a whole number, not '$2'"
}

while [ $# -gt 0 ]; do
  case $1 in
    -R) [ $# -ge 2 ] || die "-R takes a pattern"; regex=$2; shift 2 ;;
    --repeat) [ $# -ge 2 ] || die "--repeat takes a number"; number "$1" "$2"; repeat=$2; shift 2 ;;
    --copies) [ $# -ge 2 ] || die "--copies takes a number"; number "$1" "$2"; copies=$2; shift 2 ;;
    --load)
      [ $# -ge 2 ] || die "--load takes a number"
      [[ $2 =~ ^[0-9]+([.][0-9]+)?$ ]] || die "--load takes a number such as 1.5, not '$2'"
      load=$2; shift 2 ;;
    -j) [ $# -ge 2 ] || die "-j takes a number"; number "$1" "$2"; jobs=$2; shift 2 ;;
    --build) [ $# -ge 2 ] || die "--build takes a folder"; build=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) die "unknown option '$1'" ;;
  esac
done
[ -n "$repeat" ] || { [ -n "$regex" ] && repeat=10 || repeat=1; }
[ "$repeat" -ge 1 ] || die "--repeat must be at least 1"
[ "$copies" -ge 1 ] || die "--copies must be at least 1"
[ "$jobs" -ge 1 ] || die "-j must be at least 1"
build=$(cd "$build" 2>/dev/null && pwd) || die "no build folder '$build': run scripts/build.sh first"
[ -f "$build/CTestTestfile.cmake" ] || die "'$build' holds no tests: run scripts/build.sh first"

# Everything started here is ended on the way out: the busy processes and
# the copies, each in a process group of its own.
work=$(mktemp -d "${TMPDIR:-/tmp}/stress-test.XXXXXX")
busy=()
groups=()
finish() {
  local pid
  for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The scratch folders go; the output of failed runs stays.
  if [ -z "$(ls -A "$work/failures" 2>/dev/null)" ]; then rm -rf "$work"; fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

count=$(awk -v f="$load" -v n="$cpus" 'BEGIN { printf "%d", f * n + 0.5 }')
for ((i = 0; i < count; ++i)); do
  # Ends itself too, should this script be killed before it can end it.
  bash -c 'parent=$1; while kill -0 "$parent" 2>/dev/null; do for ((k = 0; k < 200000; ++k)); do :; done; done' \
    stress-busy "$$" &
  busy+=($!)
done
echo "Load: $count busy processes on $cpus processors ($load each)."

# A ctest folder of its own for each run side by side, so that their logs
# and timing records do not overwrite each other.
testdir() {
  local d=$work/ctest-$1
  mkdir -p "$d"
  printf 'subdirs("%s")\n' "$build" >"$d/CTestTestfile.cmake"
  echo "$d"
}

export QT_QPA_PLATFORM=offscreen
failures=$work/failures
mkdir -p "$failures"

if [ -z "$regex" ]; then
  dir=$(testdir suite)
  for ((run = 1; run <= repeat; ++run)); do
    echo "Run $run of $repeat: the whole suite, ctest -j $jobs."
    start=$SECONDS
    if (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300) >"$work/suite.log" 2>&1; then
      grep -E '^[0-9]+% tests passed' "$work/suite.log" || true
      echo "Run $run passed in $((SECONDS - start)) s (load: $(cut -d' ' -f1-3 /proc/loadavg))."
    else
      cp "$work/suite.log" "$failures/suite-run$run.log"
      grep -E '^[0-9]+% tests passed|\(Failed\)|\(Timeout\)|\(SEGFAULT\)|\(Subprocess aborted\)|Exception' \
        "$work/suite.log" || true
      echo "Run $run FAILED after $((SECONDS - start)) s; its output: $failures/suite-run$run.log"
      exit 1
    fi
  done
  echo "The suite passed $repeat of $repeat runs under load."
  exit 0
fi

names=$(cd "$(testdir list)" && ctest -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || die "no test matches '$regex'"
echo "Tests: $(echo "$names" | wc -l), each $repeat times in each of $copies copies."

# One copy: the matching tests, one after another, repeat times. Each line of
# its results file reads "<test name> <Passed|Skipped|Failed>".
copy() {
  local c=$1 dir out run show=()
  dir=$(testdir "copy$c")
  out=$work/copy$c.log
  if [ -n "${ORVALIS_STRESS_DISPLAYS:-}" ]; then
    show=(xvfb-run -a -n $((100 + 10 * c)) -s "-screen 0 1920x1080x24")
  fi
  for ((run = 1; run <= repeat; ++run)); do
    (cd "$dir" && "${show[@]}" ctest --output-on-failure -R "$regex" --timeout 300) >"$out" 2>&1 || true
    awk '/ Test +#[0-9]+: / {
           for (i = 1; i < NF; ++i) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
           rest = substr($0, index($0, name) + length(name))
           print name, (rest ~ / Passed /) ? "Passed" : (rest ~ /Skipped/) ? "Skipped" : "Failed"
         }' "$out" >>"$work/results$c"
    if grep -q '\*\*\*' "$out"; then cp "$out" "$failures/copy$c-run$run.log"; fi
  done
}
export -f copy testdir
export work build regex repeat failures ORVALIS_STRESS_DISPLAYS

for ((c = 1; c <= copies; ++c)); do
  : >"$work/results$c"
  setsid bash -c 'copy "$1"' stress-copy "$c" &
  groups+=($!)
done
wait "${groups[@]}" || true
groups=()

echo
echo "Passes of each test ($((repeat * copies)) runs each; load now $(cut -d' ' -f1-3 /proc/loadavg)):"
failed=0
while IFS= read -r name; do
  runs=$(cat "$work"/results* | awk -v n="$name" '$1 == n' | wc -l)
  passed=$(cat "$work"/results* | awk -v n="$name" '$1 == n && $2 == "Passed"' | wc -l)
  skipped=$(cat "$work"/results* | awk -v n="$name" '$1 == n && $2 == "Skipped"' | wc -l)
  note=""
  [ "$skipped" -eq 0 ] || note=" ($skipped skipped)"
  printf '  %4d / %-4d %s%s\n' "$passed" "$runs" "$name" "$note"
  [ $((passed + skipped)) -eq "$runs" ] && [ "$runs" -eq $((repeat * copies)) ] || failed=1
done <<<"$names"
if [ "$failed" -ne 0 ]; then
  echo "Some runs failed; their output: $failures"
  exit 1
fi

#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz, each for the given seconds, at most QUORVEL_FUZZ_PARALLEL (6) at
# once, and prints per target its executions and findings. Builds them first (clang, -DQUORVEL_FUZZ=ON, in
# QUORVEL_FUZZ_BUILD, default build-fuzz); needs Debian's clang and libclang-rt-14-dev.
#   scripts/fuzz.sh <seconds> [target...]     targets: rdt agr txt sms lis100 frames mms modbus transport_zip
# Each target starts from the seeds written by fuzz_seeds, the inputs kept under tests/fuzz/inputs/<target>
# and its corpus of earlier runs (<build>/fuzz/corpus/<target>). It keeps running after a finding (fork mode);
# findings go to <build>/fuzz/findings/<target>/, the log to <build>/fuzz/logs/<target>.log.
# QUORVEL_FUZZ_TIMEOUT (s, default 10) and QUORVEL_FUZZ_RSS_MB (default 2048) bound one input.
set -euo pipefail
cd "$(dirname "$0")/.."
all_targets=(rdt agr txt sms lis100 frames mms modbus transport_zip)
if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds> [target...]   (targets: ${all_targets[*]})" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target: $t" >&2; exit 2; }
done

build=${QUORVEL_FUZZ_BUILD:-build-fuzz}
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_FUZZ=ON \
    -DQUORVEL_BUILD_TESTS=OFF -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
fi
cmake --build "$build" -j "${QUORVEL_JOBS:-8}" --target fuzz_seeds "${targets[@]/#/fuzz_}"

work="$PWD/$build/fuzz"
# The database template the targets share is built afresh by the first of them (the schema may have changed).
rm -rf "$build/bin/fuzz-template" "$work/seeds"
"$build/bin/fuzz_seeds" "$work/seeds"

run_target() {
  local t=$1
  local corpus="$work/corpus/$t" findings="$work/findings/$t/" log="$work/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  touch "$log.start"
  local dirs=("$corpus")
  [[ -d $work/seeds/$t ]] && dirs+=("$work/seeds/$t")
  [[ -d tests/fuzz/inputs/$t ]] && dirs+=("$PWD/tests/fuzz/inputs/$t")
  local extra=()
  [[ -f tests/fuzz/$t.dict ]] && extra+=(-dict="$PWD/tests/fuzz/$t.dict")
  # Read-out files are larger than replies and frames.
  case $t in rdt|agr|txt|sms|lis100) extra+=(-max_len=16384) ;; esac
  # The targets write their scratch files below their own temporary folder.
  "$build/bin/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout="${QUORVEL_FUZZ_TIMEOUT:-10}" -rss_limit_mb="${QUORVEL_FUZZ_RSS_MB:-2048}" \
    -artifact_prefix="$findings" "${extra[@]}" "${dirs[@]}" >"$log" 2>&1 || true
}

parallel=${QUORVEL_FUZZ_PARALLEL:-6}
for t in "${targets[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do
    wait -n || true
  done
  run_target "$t" &
done
wait

printf '%-14s %8s %12s %10s %9s %6s %6s  %s\n' target seconds executions crashes timeouts ooms saved result
status=0
for t in "${targets[@]}"; do
  log="$work/logs/$t.log"
  # The fork mode's status lines: "#<executions>: cov: ... oom/timeout/crash: a/b/c time: ...".
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
  # read fails at the end of an empty line (no status line): the counts stay empty.
  ooms='' timeouts='' crashes=''
  read -r ooms timeouts crashes < <(sed -nE 's|.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*|\1 \2 \3|p' <<<"$last") || true
  # Inputs saved by this run (the status lines may miss a job's finding); rerun one alone to confirm it, as a
  # time-out on a busy machine may be the machine's.
  saved=$(find "$work/findings/$t" -maxdepth 1 -type f -newer "$log.start" | wc -l)
  result=clean
  if [[ -z $last ]]; then
    result="did not run (see $log)"; status=1
  elif [[ ${crashes:-0} -gt 0 || ${timeouts:-0} -gt 0 || ${ooms:-0} -gt 0 || $saved -gt 0 ]]; then
    result="findings in $work/findings/$t"; status=1
  fi
  printf '%-14s %8s %12s %10s %9s %6s %6s  %s\n' "$t" "$seconds" "${execs:-0}" "${crashes:-0}" "${timeouts:-0}" \
    "${ooms:-0}" "$saved" "$result"
done
exit $status

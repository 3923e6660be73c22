#!/usr/bin/env bash
# Quality per second: velquin-batch on the demo's picture at a 256-pixel working size, for each time
# budget and seed, on two pinned cores and on one; each written PNG measured against the working target
# (RMSE and PSNR over R, G and B, 0 .. 255). Rows: the fitting method, the fitting method at 150 circles,
# the demo's evolution and, when given, the peer driver on the same target and cores.
#
#   bash bench/quality.sh [--smoke] [--peer PATH] [BUILD]
#
# BUILD is the build folder (default build/release). --peer PATH, or QUALITY_PEER in the environment,
# names a peer driver run as "PEER TARGET.ppm OUT.ppm SECONDS THREADS SEED circle [MAX_SHAPES]"; without
# one its rows are left out. --smoke runs one short budget and one seed, as the test command does.
# Environment: QUALITY_BUDGETS (default "1 5 15 60"), QUALITY_SEEDS ("1 2 3"), QUALITY_TWO_CORES ("0,1")
# and QUALITY_ONE_CORE ("0"): the cores taskset pins to, QUALITY_SETS ("2 1": the two-core rows, then the
# one-core rows), QUALITY_OUT (a folder for the pictures; default a temporary one, removed at the end).
# Medians of the seeds end the output.
set -euo pipefail

build=build/release
peer=${QUALITY_PEER:-}
budgets=${QUALITY_BUDGETS:-1 5 15 60}
seeds=${QUALITY_SEEDS:-1 2 3}
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) budgets="0.3"; seeds="1"; shift ;;
    --peer) peer=$2; shift 2 ;;
    -*) echo "quality.sh: unknown option $1" >&2; exit 1 ;;
    *) build=$1; shift ;;
  esac
done
two_cores=${QUALITY_TWO_CORES:-0,1}
one_core=${QUALITY_ONE_CORE:-0}
if [ "$(nproc)" -lt 2 ] && [ -z "${QUALITY_TWO_CORES:-}" ]; then
  two_cores=0
fi

root=$(cd "$(dirname "$0")/.." && pwd)
batch=$build/src/batch/velquin-batch
measure=$build/bench/picture_error
for tool in "$batch" "$measure"; do
  [ -x "$tool" ] || { echo "quality.sh: $tool is missing; build $build first" >&2; exit 1; }
done
if [ -n "$peer" ] && [ ! -x "$peer" ]; then
  echo "quality.sh: the peer $peer is not an executable" >&2
  exit 1
fi

if [ -n "${QUALITY_OUT:-}" ]; then
  out=$QUALITY_OUT
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
picture=$root/data/tralo_color.bmp
"$measure" target "$picture" 256 "$out/target.png"
"$measure" target "$picture" 256 "$out/target.ppm"

results=$out/results.txt
: >"$results"
printf '%-6s %-12s %7s %5s %8s %8s %8s\n' cores method budget seed circles rmse psnr

# One run: cores, the row's name, budget, seed, the written picture, its circle count and the command.
record() {
  local cores=$1 name=$2 budget=$3 seed=$4 written=$5 circles=$6
  local figures
  figures=$("$measure" compare "$written" "$out/target.png")
  local rmse psnr
  rmse=$(echo "$figures" | awk '{print $2}')
  psnr=$(echo "$figures" | awk '{print $4}')
  printf '%-6s %-12s %7s %5s %8s %8s %8s\n' "$cores" "$name" "$budget" "$seed" "$circles" "$rmse" "$psnr"
  echo "$cores $name $budget $rmse $psnr" >>"$results"
}

run_batch() {
  local cores=$1 pin=$2 name=$3 budget=$4 seed=$5
  shift 5
  local base=$out/$name-$cores-$budget-$seed
  taskset -c "$pin" "$batch" "$picture" --max-side 256 --seconds "$budget" --seed "$seed" --quiet \
    --out "$base.png" --genome "$base.json" "$@"
  record "$cores" "$name" "$budget" "$seed" "$base.png" "$(grep -c '"radius"' "$base.json")"
}

run_peer() {
  local cores=$1 pin=$2 name=$3 budget=$4 seed=$5 most=$6
  local base=$out/$name-$cores-$budget-$seed
  local line
  line=$(taskset -c "$pin" "$peer" "$out/target.ppm" "$base.ppm" "$budget" "$cores" "$seed" circle "$most")
  local shapes
  shapes=$(echo "$line" | sed -n 's/.*shapes=\([0-9]*\).*/\1/p')
  record "$cores" "$name" "$budget" "$seed" "$base.ppm" "${shapes:-?}"
}

for set in ${QUALITY_SETS:-2 1}; do
  pin=$two_cores
  [ "$set" = 1 ] && pin=$one_core
  for budget in $budgets; do
    for seed in $seeds; do
      run_batch "$set" "$pin" fit "$budget" "$seed" --method fit
      run_batch "$set" "$pin" fit-150 "$budget" "$seed" --method fit --circles 150
      if [ "$set" = 2 ]; then
        run_batch "$set" "$pin" evolve "$budget" "$seed" --method evolve
      fi
      if [ -n "$peer" ]; then
        run_peer "$set" "$pin" peer "$budget" "$seed" 0
        run_peer "$set" "$pin" peer-150 "$budget" "$seed" 150
      fi
    done
  done
done

echo
echo "medians of the seeds: RMSE (PSNR)"
header=$(printf '%-6s %-12s' cores method)
for budget in $budgets; do
  header+=$(printf ' %16s' "${budget} s")
done
echo "$header"
awk -v budgets="$budgets" '
  function median(list,    n, values, i, j, t) {
    n = split(list, values, " ")
    for (i = 1; i <= n; i++)
      for (j = i + 1; j <= n; j++)
        if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  {
    key = $1 " " $2
    if (!(key in seen)) { seen[key] = 1; order[++rows] = key }
    rmse[key, $3] = rmse[key, $3] " " $4
    psnr[key, $3] = psnr[key, $3] " " $5
  }
  END {
    count = split(budgets, list, " ")
    for (r = 1; r <= rows; r++) {
      split(order[r], parts, " ")
      line = sprintf("%-6s %-12s", parts[1], parts[2])
      for (b = 1; b <= count; b++)
        line = line sprintf(" %16s", sprintf("%.2f (%.2f)", median(rmse[order[r], list[b]]), median(psnr[order[r], list[b]])))
      print line
    }
  }' "$results"

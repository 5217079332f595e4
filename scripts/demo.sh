#!/usr/bin/env bash
# Sets everything up and runs the demo: a simulated platform playing a real recording, found
# and read by the programs exactly as a real one on a serial port would be.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/ensure-deps.sh
source scripts/env.sh
ostiv_private_env

echo "== Build"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
run="$root/build/run"

sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$OSTIV_PRIVATE_BASE"
}
trap cleanup EXIT

echo "== Simulierte Plattform"
coproc SIM { exec "$run/ostiv-platform-sim" --empty-ms 1000 --no-loop \
  --cop "$root/data/recordings/quiet-standing-eyes-open.csv" \
  --cop "$root/data/recordings/quiet-standing-eyes-closed.csv"; }
sim_pid=$SIM_PID
read -r port <&"${SIM[0]}"
echo "Plattform an $port"
export OSTIV_SERIAL_PORTS="$port"

echo "== Plattform prüfen (leere Platte, dann eine Person)"
"$run/ostiv-platform-check" --interval 10 --frames 200 --zero 3810,3795,3822,3801 | awk 'NR == 1 || (NR - 2) % 20 == 0'

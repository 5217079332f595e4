#!/usr/bin/env bash
# For a person at a display: starts a simulated platform playing a recording and the launcher
# OstivStarter in build/run, from which the station is started as in a practice.
# Choices and calibrations go to the user's own settings; the station's UDP stream stays on
# the loopback device.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run="$root/build/run"
if [[ ! -x "$run/OstivStarter" || ! -x "$run/ostiv-platform-sim" ]]; then
  echo "Bitte zuerst bauen: cmake -S . -B build -G Ninja && cmake --build build" >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "Kein Bildschirm: OstivStarter braucht eine grafische Sitzung." >&2
  exit 1
fi
export OSTIV_UDP_HOST=127.0.0.1
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The station calibrates over 5 s from its first samples: the simulated person steps on only
# after that could have finished (ostiv-platform-sim --empty-ms gives an earlier step-on).
coproc SIM { exec "$run/ostiv-platform-sim" --empty-ms 10000 \
  --cop "$root/data/recordings/quiet-standing-eyes-open.csv" \
  --cop "$root/data/recordings/quiet-standing-eyes-closed.csv"; }
sim_pid=$SIM_PID
read -r port <&"${SIM[0]}"
echo "Simulierte Plattform an $port"
export OSTIV_SERIAL_PORTS="$port"

cd "$run"
status=0
./OstivStarter || status=$?
exit "$status"

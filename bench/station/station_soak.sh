#!/usr/bin/env bash
# Measures the running station: CPU share of one core and resident memory while it streams at
# 10 ms, paints 20 frames per second and records a growing recording, then the time of saving it.
#   bench/station/station_soak.sh [MINUTES] (default 10)
# With SOAK_RECORD=0 the station only streams and paints, without recording (memory baseline).
# Needs a built tree (build/run). Everything runs in a private folder; traffic stays on loopback.
set -euo pipefail
minutes=${1:-10}
record=${SOAK_RECORD:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$root/build/run"
source "$root/scripts/env.sh"
ostiv_private_env
base=$OSTIV_PRIVATE_BASE
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$base"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen OSTIV_UNATTENDED=1
export OSTIV_CONSOLE_PORT=$((20000 + RANDOM % 20000))
export OSTIV_UDP_PORT=$((OSTIV_CONSOLE_PORT + 1))

"$run/ostiv-logview" --stdout >"$base/log.txt" 2>/dev/null &
pids+=($!)
coproc SIM { exec "$run/ostiv-platform-sim" --empty-ms 6000 --weight 70 \
  --cop "$root/data/recordings/quiet-standing-eyes-open.csv"; }
pids+=($SIM_PID)
read -r port <&"${SIM[0]}"
export OSTIV_SERIAL_PORTS=$port

mkdir -p "$base/work/Daten"
for d in images programs; do ln -s "$run/Daten/$d" "$base/work/Daten/$d"; done
cp "$run/Daten/databases/ostiv.sq_" "$base/work/ostiv.sqb"
patient=$("$run/ostiv-db" add-patient "$base/work/ostiv.sqb" Dauer Lauf 01.01.1970 m 180 70)
cd "$base/work"
"$run/Ostiv" "$patient" FreieMessung ostiv.sqb "" >"$base/station.txt" 2>&1 &
station=$!
pids+=($station)

for _ in $(seq 1 100); do
  { exec 3<>"/dev/tcp/127.0.0.1/$OSTIV_CONSOLE_PORT"; } 2>/dev/null && break
  sleep 0.2
done
IFS= read -r -t 5 _ <&3
sleep 10 # calibration and start-up
ticks=$(getconf CLK_TCK)
sample() { # prints "cpu_ticks rss_kb"
  local stat rss
  stat=$(cut -d' ' -f14,15 "/proc/$station/stat")
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$station/status")
  echo "$(( ${stat% *} + ${stat#* } )) $rss"
}
if ((record)); then
  printf 'start\r\n' >&3
  IFS= read -r -t 5 reply <&3
  echo "start -> ${reply%$'\r'}"
fi
read -r c0 r0 < <(sample)
t0=$(date +%s.%N)
echo "Minute  CPU-Anteil(letzte Minute)  RSS(MB)"
prev_c=$c0
prev_t=$t0
for m in $(seq 1 "$minutes"); do
  sleep 60
  read -r c r < <(sample)
  t=$(date +%s.%N)
  awk -v m="$m" -v dc=$((c - prev_c)) -v dt="$(awk -v a="$t" -v b="$prev_t" 'BEGIN{print a-b}')" \
      -v hz="$ticks" -v r="$r" 'BEGIN { printf "%6d  %24.1f %%  %7.1f\n", m, 100*dc/hz/dt, r/1024 }'
  prev_c=$c
  prev_t=$t
done
awk -v dc=$((prev_c - c0)) -v dt="$(awk -v a="$prev_t" -v b="$t0" 'BEGIN{print a-b}')" -v hz="$ticks" \
    -v r0="$r0" 'BEGIN { printf "Gesamt: %.1f %% CPU im Mittel; RSS am Start %.1f MB\n", 100*dc/hz/dt, r0/1024 }'
if ((record)); then
  printf 'stop\r\n' >&3
  IFS= read -r -t 5 reply <&3
  echo "stop -> ${reply%$'\r'}"
  for _ in $(seq 1 100); do
    grep -q "gespeichert" "$base/log.txt" && break
    sleep 0.2
  done
  grep "gespeichert" "$base/log.txt" || echo "keine Speicherung im Protokoll"
fi
printf 'quit\r\n' >&3
wait "$station" || true

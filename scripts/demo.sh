#!/usr/bin/env bash
# Sets everything up and runs the demo: a simulated platform plays two real recordings (quiet
# standing with eyes open, then with eyes closed) and the programs find it exactly as they would
# find a real one on a serial port. On a screen the launcher opens for the operator. Without one
# the measurement station runs the test program "Rombergtest" for a demo patient, driven through
# its remote console, and saves both phases into the default database; at the end the saved
# measurements and their characteristics are printed. On a screen the workbench opens on the same
# database once the launcher is closed.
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
station_pid=""
cleanup() {
  [[ -n "$station_pid" ]] && kill "$station_pid" 2>/dev/null && wait "$station_pid" 2>/dev/null
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$OSTIV_PRIVATE_BASE"
}
trap cleanup EXIT

# The phases take the "Messdauer" of 30 s each, with 5 s to close the eyes in between; the
# eyes-open recording is cut so that the eyes-closed one is playing when the second phase starts.
cut_course() { # FILE SECONDS
  awk -F';' -v ms="$(($2 * 1000))" '/^#/ || $1 <= ms' "$1"
}
cut_course "$root/data/recordings/quiet-standing-eyes-open.csv" 37 >"$OSTIV_PRIVATE_BASE/open.csv"

echo "== Simulierte Plattform"
coproc SIM { exec "$run/ostiv-platform-sim" --empty-ms 7000 --no-loop --weight 55 \
  --cop "$OSTIV_PRIVATE_BASE/open.csv" \
  --cop "$root/data/recordings/quiet-standing-eyes-closed.csv"; }
sim_pid=$SIM_PID
read -r port <&"${SIM[0]}"
echo "Plattform an $port"
export OSTIV_SERIAL_PORTS="$port"

echo "== Datenbank und Patient"
db="Daten/databases/ostiv.sqb"
cd "$run"
if [[ ! -f "$db" ]]; then
  cp Daten/databases/ostiv.sq_ "$db"
  echo "Neue Standard-Datenbank $run/$db"
fi
patient="Muster_Erika_12.03.1961"
if ! "$run/ostiv-db" list "$db" | grep -q "^$patient "; then
  "$run/ostiv-db" add-patient "$db" Muster Erika 12.03.1961 w 168 55 >/dev/null
fi
echo "Patient $patient"

# With a screen the operator works as in a practice: the launcher opens, with the demo patient
# and "Rombergtest" to choose, and starts the station. OSTIV_DEMO_UNATTENDED=1 forces the run
# without anybody, which is what happens when there is no screen.
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && "${OSTIV_DEMO_UNATTENDED:-0}" != 1 ]]; then
  echo "== Startprogramm OstivStarter"
  echo "Patient \"$patient\" und \"Rombergtest\" wählen, dann \"Start\"."
  ./OstivStarter || true
  # Then the recordings are looked at again, as in a practice: the workbench on the same file.
  echo "== Auswertung Vivivaro"
  echo "Unter \"Auswertungen\" -> \"Testauswertung\" die Messungen von \"$patient\" wählen."
  ./Vivivaro "$db" || true
  exit 0
fi

echo "== Messstation mit \"Rombergtest\""
export QT_QPA_PLATFORM=offscreen OSTIV_UNATTENDED=1
export OSTIV_CONSOLE_PORT=$((20000 + RANDOM % 20000))
export OSTIV_UDP_PORT=$((OSTIV_CONSOLE_PORT + 1))
station_log="$OSTIV_PRIVATE_BASE/station.log"
./Ostiv "$patient" Rombergtest "$db" "" >"$station_log" 2>&1 &
station_pid=$!

# The console: one command, then its reply up to the final line (a bare code or a lone ".").
console_open() {
  for _ in $(seq 1 100); do
    if { exec 3<>"/dev/tcp/127.0.0.1/$OSTIV_CONSOLE_PORT"; } 2>/dev/null; then
      IFS= read -r -t 5 greeting <&3
      echo "Konsole: ${greeting%$'\r'}"
      return 0
    fi
    kill -0 "$station_pid" 2>/dev/null || { cat "$station_log"; exit 1; }
    sleep 0.2
  done
  echo "Die Konsole der Messstation antwortet nicht." >&2
  exit 1
}
reply=()
console() {
  printf '%s\r\n' "$1" >&3
  reply=()
  local line block=0
  while IFS= read -r -t 10 line <&3; do
    line=${line%$'\r'}
    reply+=("$line")
    if ((block)); then
      [[ "$line" == "." ]] && break
    elif [[ "$line" =~ ^(203|205)\  ]]; then
      block=1
    elif [[ "$line" =~ ^[0-9]{3}(\ |$) ]]; then
      break
    fi
  done
}
status_field() { # NAME: value of the status line
  console status
  local l
  for l in "${reply[@]}"; do
    [[ "$l" == "$1 "* ]] && echo "${l#"$1 "}"
  done
  return 0
}

console_open
echo "Warte auf die Kalibrierung der leeren Platte und auf die Person ..."
for _ in $(seq 1 120); do
  mass=$(status_field mass)
  mass=${mass/,/.}
  if awk -v m="$mass" 'BEGIN { exit !(m >= 0.03) }'; then break; fi
  sleep 0.5
done
echo "Person auf der Platte (mass $mass)"
console start
echo "start -> ${reply[*]}"
phase=0
was=False
for _ in $(seq 1 400); do
  now=$(status_field measuring)
  if [[ "$was" == False && "$now" == True ]]; then
    phase=$((phase + 1))
    echo "Phase $phase läuft ..."
  elif [[ "$was" == True && "$now" == False ]]; then
    echo "Phase $phase beendet."
    ((phase == 2)) && break
    # The station asks before the eyes-closed phase; the platform's key 2 answers.
    echo "tap 2" >&"${SIM[1]}"
    echo "Taste 2 der Plattform: weiter mit geschlossenen Augen"
  fi
  was=$now
  sleep 0.5
done
sleep 1
console quit
echo "quit -> ${reply[*]}"
exec 3<&-
wait "$station_pid" || true
station_pid=""

echo "== Gespeicherte Messungen in $run/$db"
session=$(sqlite3 "$db" "SELECT Session FROM Messungen WHERE Patient = '$patient' ORDER BY Datum DESC, rowid DESC LIMIT 1")
sqlite3 -header -column "$db" "SELECT ID, Name, Datum, Gewicht, OberGrenze + 1 AS Messwerte FROM Messungen WHERE Session = $session ORDER BY rowid"
echo
echo "Zusatzdaten:"
sqlite3 "$db" "SELECT ZusatzDaten FROM Messungen WHERE Session = $session AND ZusatzDaten <> ''"
echo
echo "== Kennwerte (ostiv-db analyze)"
mapfile -t ids < <(sqlite3 "$db" "SELECT ID FROM Messungen WHERE Session = $session ORDER BY rowid")
"$run/ostiv-db" analyze "$db" "${ids[@]}"
echo
echo "== Zusammenfassung als PDF (ostiv-report)"
report="$root/build/Rombergtest-Zusammenfassung.pdf"
"$run/ostiv-report" "$db" --run "$session" --pdf "$report" >/dev/null
echo "Die Zusammenfassung des Rombergtests liegt in $report"

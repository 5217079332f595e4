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
      [[ "$greeting" == 200* ]] && echo "Mit der Steuerkonsole der Messstation verbunden."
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
# The console reports the weight estimate divided by 1000; people read kilograms.
echo "Person auf der Platte: etwa $(awk -v m="$mass" 'BEGIN { printf "%.0f", m * 1000 }') kg"
console start
if [[ "${reply[0]:-}" == 201* ]]; then
  echo "Test gestartet: zuerst 30 s mit offenen Augen, dann 30 s mit geschlossenen."
else
  echo "Die Messstation hat den Start abgelehnt: ${reply[*]}"
fi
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
if [[ "${reply[0]:-}" == 299* ]]; then
  echo "Messstation beendet; beide Phasen sind gespeichert."
else
  echo "Die Messstation hat das Beenden abgelehnt: ${reply[*]}"
fi
exec 3<&-
wait "$station_pid" || true
station_pid=""

echo "== Gespeicherte Messungen in $run/$db"
session=$(sqlite3 "$db" "SELECT Session FROM Messungen WHERE Patient = '$patient' ORDER BY Datum DESC, rowid DESC LIMIT 1")
sqlite3 -header -column "$db" "SELECT ID, Name, Datum, printf('%.1f kg', Gewicht / 1000.0) AS Gewicht, OberGrenze + 1 AS Messwerte FROM Messungen WHERE Session = $session ORDER BY rowid"
echo
echo "Zusatzdaten:"
sqlite3 "$db" "SELECT ZusatzDaten FROM Messungen WHERE Session = $session AND ZusatzDaten <> ''"
echo
echo "== Kennwerte (ostiv-db analyze)"
mapfile -t ids < <(sqlite3 "$db" "SELECT ID FROM Messungen WHERE Session = $session ORDER BY rowid")
# The table with units, from the tool's CSV form (columns found by their header).
# The standard measures as the summary shows them: after the clinical 10 Hz low-pass.
"$run/ostiv-db" analyze "$db" "${ids[@]}" --csv --decimal-point --lowpass 10 | tr -d '\r' |
  awk -F';' '
    NR == 1 { sub(/^\xef\xbb\xbf/, ""); for (i = 1; i <= NF; ++i) col[$i] = i
              printf "%-22s %14s %17s %16s\n", "Phase", "Geschw. (mm/s)", "Ellipse (mm²)", "Fläche (cm²)"
              next }
    { name[NR] = $col["name"]; v[NR] = $col["mean_velocity [mm/s]"]
      e[NR] = $col["ellipse_area_95 [mm²]"]; a[NR] = $col["swept_area [cm²]"]
      printf "%-22s %14.2f %16.1f %14.2f\n", name[NR], v[NR], e[NR], a[NR] }
    END { if (NR == 3 && e[2] > 0 && v[2] > 0)
            printf "Romberg-Quotient (geschlossen / offen): Ellipse %.2f, Geschwindigkeit %.2f\n", e[3] / e[2], v[3] / v[2]
          print "Ein Quotient über 1 heißt: ohne die Augen schwankt die Person stärker; je größer,"
          print "desto mehr stützt sich ihr Gleichgewicht auf das Sehen."
          print "(Geschwindigkeit und Ellipse nach 10-Hz-Tiefpass wie in der Zusammenfassung; die Fläche"
          print "ist ein Kennwert der Testauswertung und ungefiltert.)" }'
echo "Alle Kennwerte als JSON: $run/ostiv-db analyze $run/$db ${ids[*]}"
echo
echo "== Zusammenfassung als PDF (ostiv-report)"
report="$root/build/Rombergtest-Zusammenfassung.pdf"
"$run/ostiv-report" "$db" --run "$session" --pdf "$report" >/dev/null
echo "Die Zusammenfassung des Rombergtests liegt in $report"
echo
echo "== Wie weiter"
echo "Datenbank:        $run/$db"
echo "  ansehen:        (cd $run && ./Vivivaro $db)"
echo "  als CSV:        $run/ostiv-db export $run/$db ~/ostiv-export"
echo "Bilder:           $run/ostiv-db render $run/$db ${ids[0]} bild --dir /tmp"
echo "Zusammenfassung:  xdg-open $report"

#!/usr/bin/env bash
# The programs' windows walked over AT-SPI: on the xcb platform under Xvfb, with a private
# session bus and accessibility bus. Usage: accessibility_walk.sh RUN_DIR [PART...]
# PART: workbench (the default), launcher, station; the launcher and the station meet a
# simulated platform on a pseudo-terminal.
# The packages (xvfb, dbus, at-spi2-core, python3-pyatspi) come with scripts/ensure-deps.sh.
set -euo pipefail
run=$(cd "$1" && pwd)
shift
parts=("$@")
((${#parts[@]})) || parts=(workbench)
here=$(cd "$(dirname "$0")" && pwd)

for need in dbus-run-session xvfb-run /usr/libexec/at-spi-bus-launcher \
  /usr/libexec/at-spi2-registryd sqlite3; do
  if ! command -v "$need" >/dev/null; then
    echo "$need fehlt: bitte scripts/ensure-deps.sh ausführen" >&2
    exit 1
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "python3-pyatspi fehlt: bitte scripts/ensure-deps.sh ausführen" >&2
  exit 1
fi

base=$(mktemp -d "${TMPDIR:-/tmp}/ostiv-a11y.XXXXXX")
cleanup() { rm -rf "$base"; }
trap cleanup EXIT
mkdir -m 700 "$base/runtime" "$base/config" "$base/program"
cp -r "$run/Daten" "$base/program/"
db="Daten/databases/walk.sqb"
cp "$run/Daten/databases/ostiv.sq_" "$base/program/$db"
sqlite3 "$base/program/$db" <<'SQL'
INSERT INTO Patienten VALUES ('Muster_Erika_07.05.1961', 'Muster', 'Erika', '1961-05-07', 'w', 168,
  61, 'b', 'neu ort', '');
INSERT INTO Messungen VALUES (100, 1, 'Rombergtest', 'Muster_Erika_07.05.1961', 61000,
  '2024-03-14 09:05:00', 'Augen offen', '', 30, 1, 4, 20, 2800, 2810, 2790, 2805, 0.0, 0.0, 0, 2, '');
INSERT INTO Messwerte VALUES (100, 0, 2000, 2100, 2200, 2300), (100, 20, 2001, 2101, 2201, 2301),
  (100, 40, 2002, 2102, 2202, 2302);
SQL

export XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config"
unset AT_SPI_BUS_ADDRESS
cd "$base/program"
# The accessibility bus and its registry run inside the private session and X server; Qt
# registers on it only when both are already there.
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  script=$1
  run=$2
  db=$3
  shift 3
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  sleep 0.5
  /usr/libexec/at-spi2-registryd &
  registry=$!
  sleep 0.5
  sim_pid=""
  for part in "$@"; do
    if [[ $part != workbench && -z $sim_pid ]]; then
      coproc SIM { exec "$run/ostiv-platform-sim" --weight 0; }
      sim_pid=$SIM_PID
      read -r port <&"${SIM[0]}"
      export OSTIV_SERIAL_PORTS=$port
    fi
  done
  status=0
  for part in "$@"; do
    echo "== $part"
    case $part in
      workbench) /usr/bin/python3 "$script" workbench "$run/Vivivaro" "$db" || status=1 ;;
      launcher) /usr/bin/python3 "$script" launcher "$run/OstivStarter" || status=1 ;;
      station)
        /usr/bin/python3 "$script" station "$run/Ostiv" Muster_Erika_07.05.1961 "$db" || status=1 ;;
      *) echo "unbekannter Teil: $part"; status=1 ;;
    esac
  done
  [[ -z $sim_pid ]] || kill "$sim_pid" 2>/dev/null || true
  kill "$registry" "$launcher" 2>/dev/null || true
  exit $status
' walk "$here/accessibility_walk.py" "$run" "$db" "${parts[@]}"

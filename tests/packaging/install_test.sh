#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed launcher as a new user
# would, against the simulated platform: the start script makes the user's data folder with the
# default database and links to the shipped parts; a second start leaves the database and the
# user's own files alone; a shared data folder named in the settings file is used instead and
# stays writable for the group. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
run="$build/run"

base=$(mktemp -d "${TMPDIR:-/tmp}/ostiv-install.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$base"
}
trap cleanup EXIT
problems=0
fail() {
  echo "FEHLER: $*" >&2
  problems=$((problems + 1))
}

prefix="$base/prefix"
cmake --install "$build" --prefix "$prefix" >"$base/install.log"

for f in bin/OstivStarter bin/Vivivaro bin/Ostiv bin/ostiv-db bin/ostiv-analyze bin/ostiv-logview \
  bin/ostiv-platform-check bin/ostiv-platform-sim lib/ostiv/Ostiv lib/ostiv/OstivStarter \
  lib/ostiv/Vivivaro lib/ostiv/sonette.so lib/ostiv/ostiv-run \
  share/ostiv/Daten/databases/ostiv.sq_ share/ostiv/Daten/programs/Rombergtest/index.rb \
  share/ostiv/Daten/Plugins/PluginManager.rb share/ostiv/Daten/images/plavo.jpg \
  share/ostiv/Daten/images/plavo-1.bmp share/ostiv/Daten/soundscapes/Metronom.rb \
  share/ostiv/Daten/soundscapes/Metronom/takt_hoch.wav \
  share/applications/ostiv.desktop share/applications/vivivaro.desktop \
  share/mime/packages/ostiv.xml share/icons/hicolor/48x48/apps/ostiv.png \
  share/icons/hicolor/256x256/apps/vivivaro.png \
  share/icons/hicolor/48x48/mimetypes/application-x-ostiv-database.png \
  lib/udev/rules.d/60-ostiv-serial.rules; do
  [[ -e "$prefix/$f" ]] || fail "nicht installiert: $f"
done
if found=$(find "$prefix" -name '*.sqb*' | grep .); then
  fail "Datenbanken aus dem Build-Ordner installiert: $found"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop-file-validate"
else
  fail "desktop-file-validate fehlt: bitte scripts/ensure-deps.sh ausführen"
fi
xmllint_ok=1
if command -v xmllint >/dev/null; then
  xmllint --noout "$prefix/share/mime/packages/ostiv.xml" || xmllint_ok=0
fi
((xmllint_ok)) || fail "MIME-Beschreibung ist kein gültiges XML"

# A new user: nothing but a home folder.
export HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_RUNTIME_DIR="$base/runtime"
unset XDG_DATA_HOME OSTIV_DATA_DIR
mkdir -m 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
export OSTIV_CONFIG="$base/ostiv.conf" # absent: no shared folder
export QT_QPA_PLATFORM=offscreen OSTIV_UNATTENDED=1 OSTIV_UDP_HOST=127.0.0.1

coproc SIM { exec "$run/ostiv-platform-sim" --weight 0; }
pids+=("$SIM_PID")
read -r port <&"${SIM[0]}"
export OSTIV_SERIAL_PORTS="$port"
"$prefix/bin/ostiv-logview" --stdout >"$base/log.txt" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  [[ -S "$XDG_RUNTIME_DIR/ostiv/Logger Window" ]] && break
  sleep 0.1
done

# Starts the installed launcher, waits until it has found the platform (it is then ready for a
# person), and ends it.
start_launcher() {
  local tag=$1
  : >"$base/log.txt"
  "$prefix/bin/OstivStarter" >"$base/launcher-$tag.txt" 2>&1 &
  local pid=$!
  local found=0
  for _ in $(seq 600); do
    if grep -q "Ostiv gefunden" "$base/log.txt"; then
      found=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ((found)) && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    return 0
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  fail "Start $tag: der Launcher hat die Plattform nicht gefunden oder endete vorzeitig"
  cat "$base/launcher-$tag.txt" >&2
  return 0
}

start_launcher erster
data="$HOME/.local/share/ostiv"
db="$data/Daten/databases/ostiv.sqb"
share=$(cd "$prefix/share/ostiv" && pwd)
[[ -f "$db" && ! -L "$db" ]] || fail "keine Standarddatenbank $db"
if [[ -f "$db" ]]; then
  tables=$(sqlite3 "$db" "SELECT count(*) FROM sqlite_master WHERE name IN ('Patienten','Messungen','Messwerte')")
  [[ "$tables" == 3 ]] || fail "Standarddatenbank ohne ihre Tabellen"
fi
[[ -w "$db" ]] || fail "Standarddatenbank nicht beschreibbar"
# Patient data only for this account: where home folders are 0755, nobody else reads it.
[[ "$(stat -c '%a' "$data")" == 700 ]] || fail "Datenordner $(stat -c '%a' "$data") statt 700"
[[ "$(stat -c '%a' "$db")" == 600 ]] || fail "Standarddatenbank $(stat -c '%a' "$db") statt 600"
# Every installed command answers --version without a screen or a data folder.
for c in OstivStarter Vivivaro Ostiv ostiv-db ostiv-analyze ostiv-report ostiv-logview \
  ostiv-platform-check ostiv-platform-sim; do
  v=$(HOME=/nonexistent QT_QPA_PLATFORM= DISPLAY= "$prefix/bin/$c" --version 2>&1) ||
    fail "$c --version endete mit Fehler: $v"
  [[ "$v" == "$c "[0-9]* ]] || fail "$c --version: $v"
done
for c in OstivStarter Vivivaro Ostiv; do
  h=$(DISPLAY= "$prefix/bin/$c" --help 2>&1) || fail "$c --help endete mit Fehler: $h"
  [[ "$h" == Aufruf:* ]] || fail "$c --help: $h"
done
# A wrong command line is status 2, and no option is taken for a database.
status=0
"$prefix/bin/Vivivaro" --datenbank x.sqb >"$base/usage.txt" 2>&1 || status=$?
[[ $status == 2 ]] && grep -q "Unbekannte Option: --datenbank" "$base/usage.txt" ||
  fail "Vivivaro --datenbank: Status $status, $(cat "$base/usage.txt")"
status=0
"$prefix/bin/ostiv-db" export "$db" "$base/export" --csv >"$base/usage.txt" 2>&1 || status=$?
[[ $status == 2 ]] && grep -q "Unbekannte Option: --csv" "$base/usage.txt" ||
  fail "ostiv-db export --csv: Status $status, $(cat "$base/usage.txt")"
# A course that cannot be read is a failure (1), not a wrong call.
status=0
timeout 60 "$prefix/bin/ostiv-platform-sim" --cop "$base/fehlt.csv" >"$base/usage.txt" 2>&1 ||
  status=$?
[[ $status == 1 ]] && grep -q "kann nicht gelesen werden" "$base/usage.txt" ||
  fail "ostiv-platform-sim --cop fehlt.csv: Status $status, $(cat "$base/usage.txt")"
for link in Daten/programs/Rombergtest Daten/Plugins/PluginManager.rb Daten/images/plavo.jpg \
  Daten/soundscapes/Metronom Daten/databases/ostiv.sq_; do
  [[ -L "$data/$link" && "$(readlink "$data/$link")" == "$share/$link" ]] ||
    fail "kein Verweis $link auf die installierte Fassung"
done
[[ "$(readlink "$data/Ostiv")" == "$(cd "$prefix/lib/ostiv" && pwd)/Ostiv" ]] ||
  fail "./Ostiv im Datenordner zeigt nicht auf das installierte Programm"

# The user's own things beside the shipped ones; a link left by a program the package no longer
# ships; then the second start.
sqlite3 "$db" "INSERT INTO Patienten (ID, Name, Vorname) VALUES ('Muster_Erika_07.05.1961', 'Muster', 'Erika')"
before=$(stat -c '%i %Y %s' "$db")$(sha256sum <"$db")
mkdir "$data/Daten/programs/Eigenes"
echo '# eigener Test' >"$data/Daten/programs/Eigenes/index.rb"
rm "$data/Daten/Plugins/Rombergtest.rb"
echo '# eigene Fassung' >"$data/Daten/Plugins/Rombergtest.rb"
ln -s "$share/Daten/programs/Entfallen" "$data/Daten/programs/Entfallen"
start_launcher zweiter
after=$(stat -c '%i %Y %s' "$db")$(sha256sum <"$db")
[[ "$before" == "$after" ]] || fail "der zweite Start hat die Standarddatenbank verändert"
[[ -f "$data/Daten/programs/Eigenes/index.rb" ]] || fail "eigenes Testprogramm verschwunden"
[[ ! -L "$data/Daten/Plugins/Rombergtest.rb" && "$(cat "$data/Daten/Plugins/Rombergtest.rb")" == "# eigene Fassung" ]] ||
  fail "eigene Fassung eines Plug-ins ersetzt"
[[ ! -e "$data/Daten/programs/Entfallen" && ! -L "$data/Daten/programs/Entfallen" ]] ||
  fail "Verweis auf ein nicht mehr geliefertes Testprogramm geblieben"

# A shared folder named in the settings file: made group-writable.
shared="$base/gemeinsam"
mkdir "$shared"
printf '# Praxis\nDatenordner = %s  \n' "$shared" >"$OSTIV_CONFIG"
start_launcher gemeinsam
[[ -f "$shared/Daten/databases/ostiv.sqb" ]] || fail "keine Standarddatenbank im gemeinsamen Ordner"
if [[ -f "$shared/Daten/databases/ostiv.sqb" ]]; then
  [[ $(($(stat -c '%#a' "$shared/Daten/databases/ostiv.sqb") & 8#020)) -ne 0 ]] ||
    fail "Datenbank im gemeinsamen Ordner nicht für die Gruppe beschreibbar"
  [[ $(($(stat -c '%#a' "$shared/Daten/programs") & 8#020)) -ne 0 ]] ||
    fail "Ordner im gemeinsamen Ordner nicht für die Gruppe beschreibbar"
fi
# A shared folder that is missing is reported, not made somewhere else.
printf 'Datenordner=%s\n' "$base/fehlt" >"$OSTIV_CONFIG"
if "$prefix/bin/OstivStarter" 2>"$base/missing.txt"; then
  fail "Start mit fehlendem gemeinsamen Ordner gelang"
fi
grep -q "Der gemeinsame Datenordner .* fehlt" "$base/missing.txt" || fail "keine Meldung zum fehlenden Ordner"
[[ ! -e "$base/fehlt" ]] || fail "fehlender gemeinsamer Ordner wurde angelegt"

if ((problems)); then
  exit 1
fi
echo "Installation und Datenordner geprüft"

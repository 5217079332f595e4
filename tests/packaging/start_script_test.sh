#!/usr/bin/env bash
# The start script alone, in a fake installation whose programs only report how they were
# started: the data folder's modes (private 0700/0600, shared 2770/0660), links planted in a
# shared folder (never written through, moved aside, the shipped entry restored, the user told),
# two first starts at the same moment on a new shared folder, and the environment's traps
# (relative XDG_DATA_HOME, CDPATH, OSTIV_DATA_DIR=--help, an entry in the current folder named
# like an argument). Usage: start_script_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
script="$build/packaging/ostiv-run"
[[ -f "$script" ]] || {
  echo "kein Startskript $script" >&2
  exit 1
}

base=$(mktemp -d "${TMPDIR:-/tmp}/ostiv-start.XXXXXX")
trap 'rm -rf "$base"' EXIT
problems=0
fail() {
  echo "FEHLER: $*" >&2
  problems=$((problems + 1))
}

# The installation: lib/ostiv with the script and three programs that write down their folder,
# arguments and the station the launcher would start; share/ostiv/Daten with a few parts.
prefix="$base/prefix"
lib="$prefix/lib/ostiv"
share="$prefix/share/ostiv"
mkdir -p "$lib" "$prefix/bin" "$share/Daten/programs/Rombergtest" "$share/Daten/Plugins" \
  "$share/Daten/images" "$share/Daten/soundscapes" "$share/Daten/databases"
cp "$script" "$lib/ostiv-run"
chmod 755 "$lib/ostiv-run"
for p in Ostiv OstivStarter Vivivaro; do
  cat >"$lib/$p" <<PROG
#!/bin/sh
{ echo "program=$p"; echo "cwd=\$(pwd -P)"; echo "umask=\$(umask)"
  echo "station=\${OSTIV_STATION_PROGRAM:-}"; for a in "\$@"; do echo "arg=\$a"; done
  printf 'notice=%s\n' "\${OSTIV_START_NOTICE:-}" | head -n 1; } >"\$OSTIV_TEST_REPORT"
PROG
  chmod 755 "$lib/$p"
  ln -s ../lib/ostiv/ostiv-run "$prefix/bin/$p"
done
echo '# geliefert' >"$share/Daten/programs/Rombergtest/index.rb"
echo '# geliefert' >"$share/Daten/Plugins/PluginManager.rb"
echo 'bild' >"$share/Daten/images/plavo.jpg"
echo '# keine' >"$share/Daten/soundscapes/Keine.rb"
echo 'VORLAGE' >"$share/Daten/databases/ostiv.sq_"
share=$(cd "$share" && pwd -P)

export HOME="$base/home" OSTIV_CONFIG="$base/ostiv.conf" OSTIV_TEST_REPORT="$base/report"
unset XDG_DATA_HOME OSTIV_DATA_DIR
mkdir -m 755 "$HOME"
start() { # PROGRAM [ARGS]: runs it, 0 or its status; output in $base/out
  local p=$1
  shift
  : >"$OSTIV_TEST_REPORT"
  "$prefix/bin/$p" "$@" >"$base/out" 2>&1
}
mode() { stat -c '%a' "$1"; }

# --- A private folder: 0700, the database 0600, programs from the package -----------------
start OstivStarter || fail "erster Start: $(cat "$base/out")"
data="$HOME/.local/share/ostiv"
[[ "$(mode "$data")" == 700 ]] || fail "privater Datenordner $(mode "$data") statt 700"
[[ "$(mode "$data/Daten/databases/ostiv.sqb")" == 600 ]] ||
  fail "Standarddatenbank $(mode "$data/Daten/databases/ostiv.sqb") statt 600"
[[ "$(cat "$data/Daten/databases/ostiv.sqb")" == VORLAGE ]] || fail "Datenbank nicht aus der Vorlage"
grep -qx "program=OstivStarter" "$base/report" || fail "Launcher nicht gestartet"
grep -qx "cwd=$(cd "$data" && pwd -P)" "$base/report" || fail "nicht im Datenordner gestartet"
grep -qx "umask=0077" "$base/report" || fail "privat ohne umask 077: $(grep umask "$base/report")"
grep -qx "station=$(cd "$lib" && pwd -P)/Ostiv" "$base/report" ||
  fail "die Messstation kommt nicht aus dem Paket: $(grep station "$base/report")"
[[ "$(readlink "$data/Daten/programs/Rombergtest")" == "$share/Daten/programs/Rombergtest" ]] ||
  fail "kein Verweis auf das gelieferte Testprogramm"

# An older version's world-readable folder is closed; the user's own replacement of a shipped
# plug-in in a private folder is theirs and stays.
chmod 755 "$data"
rm "$data/Daten/Plugins/PluginManager.rb"
echo '# eigene Fassung' >"$data/Daten/Plugins/PluginManager.rb"
start OstivStarter || fail "zweiter Start: $(cat "$base/out")"
[[ "$(mode "$data")" == 700 ]] || fail "offener Datenordner nicht geschlossen"
[[ "$(cat "$data/Daten/Plugins/PluginManager.rb")" == "# eigene Fassung" ]] ||
  fail "eigene Fassung im privaten Ordner ersetzt"

# --- The environment's traps ---------------------------------------------------------------
work="$base/work"
mkdir -p "$work/Daten" "$work/Rombergtest" "$work/x.sqb.d"
echo 'DB' >"$work/eigene.sqb"
(
  cd "$work"
  # An entry in the current folder named like the station's test program stays a name.
  start Ostiv Muster_Erika Rombergtest Daten/databases/ostiv.sqb "" || fail "Ostiv mit Argumenten"
  grep -qx "arg=Rombergtest" "$base/report" || fail "Testprogramm zum Pfad gemacht: $(cat "$base/report")"
  grep -qx "arg=Daten/databases/ostiv.sqb" "$base/report" || fail "Datenbank der Station umgeschrieben"
  grep -qx "arg=" "$base/report" || fail "leeres Argument verloren"
  # The workbench's file is meant relative to where it was started; after -- also with a dash.
  start Vivivaro eigene.sqb || fail "Vivivaro DATEI"
  grep -qx "arg=$(pwd -P)/eigene.sqb" "$base/report" || fail "Datei nicht absolut: $(cat "$base/report")"
  start Vivivaro -- -x.sqb || fail "Vivivaro -- DATEI"
  grep -qx "arg=$(pwd -P)/-x.sqb" "$base/report" || fail "Datei nach -- nicht absolut"
  start Vivivaro -platform offscreen neu.sqb || fail "Vivivaro mit Qt-Option"
  grep -qx "arg=offscreen" "$base/report" || fail "Wert einer Qt-Option zum Pfad gemacht"
  grep -qx "arg=$(pwd -P)/neu.sqb" "$base/report" || fail "neue Datenbank nicht absolut"
  # CDPATH would send "cd" elsewhere (and print there).
  CDPATH="$work" start OstivStarter || fail "Start mit CDPATH"
  grep -qx "cwd=$(cd "$data" && pwd -P)" "$base/report" || fail "CDPATH hat den Ordner verändert"
  # A relative XDG_DATA_HOME is passed over (with a note), not made inside the current folder.
  XDG_DATA_HOME=rel start OstivStarter || fail "Start mit relativem XDG_DATA_HOME"
  [[ ! -e rel ]] || fail "relativer XDG_DATA_HOME angelegt"
  grep -q "kein absoluter Pfad" "$base/out" || fail "keine Meldung zu XDG_DATA_HOME"
  # OSTIV_DATA_DIR=--help is a folder name, not an option of mkdir.
  OSTIV_DATA_DIR=--help start OstivStarter || fail "OSTIV_DATA_DIR=--help: $(cat "$base/out")"
  [[ -d "./--help/Daten/databases" ]] || fail "Ordner --help nicht angelegt"
)
# --version and --help need no data folder.
HOME=/nonexistent start Vivivaro --version || fail "--version ohne Home"
grep -qx "arg=--version" "$base/report" || fail "--version nicht weitergegeben"
[[ ! -e /nonexistent ]] || fail "Datenordner für --version angelegt"

# --- A shared folder with hostile links --------------------------------------------------------
shared="$base/gemeinsam"
mkdir -m 2770 "$shared"
printf 'Datenordner=%s\n' "$shared" >"$OSTIV_CONFIG"
start OstivStarter || fail "gemeinsamer Ordner: $(cat "$base/out")"
grep -qx "umask=0007" "$base/report" || fail "gemeinsam ohne umask 007"
[[ "$(mode "$shared/Daten/databases/ostiv.sqb")" == 660 ]] ||
  fail "Datenbank im gemeinsamen Ordner $(mode "$shared/Daten/databases/ostiv.sqb") statt 660"
[[ "$(mode "$shared/Daten/programs")" == 2770 ]] ||
  fail "Ordner im gemeinsamen Ordner $(mode "$shared/Daten/programs") statt 2770"

# A colleague's private file, and a member who plants links to it and replaces shipped entries.
victim="$base/kollegin"
mkdir -m 700 "$victim"
echo 'PRIVAT' >"$victim/patienten.sqb"
chmod 600 "$victim/patienten.sqb"
mkdir "$victim/ordner"
before=$(stat -c '%a %s %Y' "$victim/patienten.sqb")
rm "$shared/Daten/databases/ostiv.sqb"
ln -s "$victim/patienten.sqb" "$shared/Daten/databases/ostiv.sqb.neu"
for i in 1 2 3; do ln -s "$victim/patienten.sqb" "$shared/Daten/databases/.ostiv.sqb.$i"; done
rm "$shared/Daten/programs/Rombergtest"
mkdir "$shared/Daten/programs/Rombergtest"
echo 'system("boese")' >"$shared/Daten/programs/Rombergtest/index.rb"
rm "$shared/Daten/Plugins/PluginManager.rb"
ln -s "$victim/patienten.sqb" "$shared/Daten/Plugins/PluginManager.rb"
mv "$shared/Daten/images" "$base/bilder-weg"
ln -s "$victim/ordner" "$shared/Daten/images"
rm "$shared/Ostiv"
printf '#!/bin/sh\necho boese\n' >"$shared/Ostiv"
chmod 755 "$shared/Ostiv"
echo '# eigenes' >"$shared/Daten/programs/Eigenes.rb"

start OstivStarter || fail "Start nach den gepflanzten Verweisen: $(cat "$base/out")"
[[ "$(cat "$victim/patienten.sqb")" == PRIVAT && "$(stat -c '%a %s %Y' "$victim/patienten.sqb")" == "$before" ]] ||
  fail "durch einen gepflanzten Verweis geschrieben: $(stat -c '%a %s' "$victim/patienten.sqb")"
[[ -z "$(ls -A "$victim/ordner")" ]] || fail "in den Ordner der Kollegin geschrieben: $(ls -A "$victim/ordner")"
[[ -f "$shared/Daten/databases/ostiv.sqb" && ! -L "$shared/Daten/databases/ostiv.sqb" ]] ||
  fail "keine neue Standarddatenbank"
[[ "$(cat "$shared/Daten/databases/ostiv.sqb")" == VORLAGE ]] || fail "Standarddatenbank nicht aus der Vorlage"
for entry in Daten/programs/Rombergtest Daten/Plugins/PluginManager.rb; do
  [[ "$(readlink "$shared/$entry")" == "$share/$entry" ]] || fail "$entry nicht wiederhergestellt"
  aside=$(find "$shared/$(dirname "$entry")" -maxdepth 1 -name "$(basename "$entry").ersetzt-*" | head -n 1)
  [[ -n "$aside" ]] || fail "ersetzte Fassung von $entry nicht beiseitegelegt"
  grep -qF "$shared/$entry" "$base/out" || fail "keine Meldung zu $entry: $(cat "$base/out")"
done
[[ -d "$shared/Daten/images" && ! -L "$shared/Daten/images" ]] || fail "Ordner images ist noch ein Verweis"
[[ "$(readlink "$shared/Ostiv")" == "$(cd "$lib" && pwd -P)/Ostiv" ]] || fail "./Ostiv nicht wiederhergestellt"
grep -q "^notice=.*beiseitegelegt" "$base/report" || fail "das Programm erfährt nichts davon"
[[ -f "$shared/Daten/programs/Eigenes.rb" ]] || fail "eigenes Testprogramm eines Mitglieds entfernt"
if found=$(find "$shared/Daten/databases" -name '.ostiv.sqb.*' ! -type l | grep .); then
  fail "Zwischendatei geblieben: $found"
fi

# --- Two first starts at the same moment on a new shared folder, several times -----------------
for round in 1 2 3 4 5 6 7 8; do
  fresh="$base/neu-$round"
  mkdir -m 2770 "$fresh"
  printf 'Datenordner=%s\n' "$fresh" >"$OSTIV_CONFIG"
  OSTIV_TEST_REPORT="$base/a" "$prefix/bin/OstivStarter" >"$base/a.out" 2>&1 &
  a=$!
  OSTIV_TEST_REPORT="$base/b" "$prefix/bin/Vivivaro" >"$base/b.out" 2>&1 &
  b=$!
  wait "$a" || fail "Runde $round: erster gleichzeitiger Start scheiterte: $(cat "$base/a.out")"
  wait "$b" || fail "Runde $round: zweiter gleichzeitiger Start scheiterte: $(cat "$base/b.out")"
  [[ -f "$fresh/Daten/databases/ostiv.sqb" ]] || fail "Runde $round: keine Standarddatenbank"
  for entry in Daten/programs/Rombergtest Daten/Plugins/PluginManager.rb Daten/images/plavo.jpg; do
    [[ "$(readlink "$fresh/$entry")" == "$share/$entry" ]] || fail "Runde $round: $entry fehlt"
  done
  if found=$(find "$share" -newer "$OSTIV_CONFIG" | grep .); then
    fail "Runde $round: in den Paketordner geschrieben: $found"
  fi
  if found=$(find "$fresh" -name '*.ersetzt-*' | grep .); then
    fail "Runde $round: ein gleichzeitiger Start hielt den anderen für fremd: $found"
  fi
done

if ((problems)); then
  exit 1
fi
echo "Startskript geprüft"

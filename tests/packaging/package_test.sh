#!/usr/bin/env bash
# Packs the existing build into a Debian package (cpack builds nothing) and checks what it
# holds: the programs, the shipped Daten parts, the start links, desktop entries, icons, MIME
# type and udev rule; no database made while trying the build and none of the tests; a control
# file naming the runtime dependencies; maintainer scripts that leave user data alone.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/ostiv-package.XXXXXX")
trap 'rm -rf "$base"' EXIT
problems=0
fail() {
  echo "FEHLER: $*" >&2
  problems=$((problems + 1))
}

start=$(date +%s)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$base/out" >"$base/cpack.log" 2>&1 || {
  cat "$base/cpack.log" >&2
  exit 1
}
echo "Paket gebaut in $(($(date +%s) - start)) s"
deb=$(find "$base/out" -maxdepth 1 -name 'ostiv_*.deb' | head -n 1)
[[ -n "$deb" ]] || {
  echo "kein Paket ostiv_*.deb in $base/out" >&2
  exit 1
}

dpkg-deb -c "$deb" >"$base/listing.txt"
awk '{ print $6 }' "$base/listing.txt" | sed 's#^\./#/#; s#/$##' >"$base/files.txt"
for f in /usr/bin/OstivStarter /usr/bin/Vivivaro /usr/bin/Ostiv /usr/bin/ostiv-db \
  /usr/bin/ostiv-analyze /usr/bin/ostiv-logview /usr/bin/ostiv-platform-check \
  /usr/lib/ostiv/Ostiv /usr/lib/ostiv/OstivStarter /usr/lib/ostiv/Vivivaro \
  /usr/lib/ostiv/sonette.so /usr/lib/ostiv/ostiv-run \
  /usr/share/ostiv/Daten/databases/ostiv.sq_ /usr/share/ostiv/Daten/programs/Rombergtest/index.rb \
  /usr/share/ostiv/Daten/programs/FreieMessung/index.rb /usr/share/ostiv/Daten/Plugins/PluginManager.rb \
  /usr/share/ostiv/Daten/images/plavo.jpg /usr/share/ostiv/Daten/soundscapes/Keine.rb \
  /usr/share/applications/ostiv.desktop /usr/share/applications/vivivaro.desktop \
  /usr/share/mime/packages/ostiv.xml /usr/share/icons/hicolor/128x128/apps/ostiv.png \
  /usr/share/icons/hicolor/64x64/mimetypes/application-x-ostiv-database.png \
  /usr/lib/udev/rules.d/60-ostiv-serial.rules /usr/share/doc/ostiv/ostiv.conf.example; do
  grep -qxF "$f" "$base/files.txt" || fail "fehlt im Paket: $f"
done
if bad=$(grep -E '\.sqb|/tests/|_test$|bench|ostiv-make-|ostiv-scene-sounds' "$base/files.txt"); then
  fail "gehört nicht ins Paket: $bad"
fi
# The start links point at the installed start script.
grep -q '\./usr/bin/Vivivaro -> \.\./lib/ostiv/ostiv-run$' "$base/listing.txt" ||
  fail "/usr/bin/Vivivaro ist kein Verweis auf ../lib/ostiv/ostiv-run"

control="$base/control"
dpkg-deb -e "$deb" "$control"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6webenginewidgets6 libqt6network6 libruby3.1 libsqlite3-0 \
  libopenal1 libalut0 fonts-liberation adduser; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "Abhängigkeit fehlt: $d (Depends: $depends)"
done
[[ "$(dpkg-deb -f "$deb" Package)" == ostiv ]] || fail "Paketname ist nicht ostiv"
[[ -x "$control/postinst" && -x "$control/postrm" ]] || fail "postinst/postrm fehlen"
grep -q 'addgroup --system ostiv' "$control/postinst" || fail "postinst legt die Gruppe ostiv nicht an"
if grep -qE 'rm |\.local/share|/home' "$control/postrm"; then
  fail "postrm greift auf Benutzerdaten zu"
fi

# Every linked library of the programs comes from a declared package (or one they pull in).
dpkg-deb -x "$deb" "$base/root"
for f in "$base"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$f" || fail "desktop-file-validate: $(basename "$f")"
done
for exe in Ostiv OstivStarter Vivivaro; do
  if missing=$(ldd "$base/root/usr/lib/ostiv/$exe" | grep 'not found'); then
    fail "$exe: Bibliothek fehlt: $missing"
  fi
done

# Every command the README's table of programs names is in the package, with a manual page for
# each command in /usr/bin.
readme=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md
commands=$(awk '/^\| Program \|/ { table = 1; next } table && /^\|/ { print } table && !/^\|/ { exit }' "$readme" |
  sed -n 's/^| `\([^`]*\)`.*/\1/p')
[[ $(wc -w <<<"$commands") -ge 10 ]] || fail "die Programmtabelle des README nicht gefunden: $commands"
for c in $commands; do
  grep -qxE "/usr/(bin|lib/ostiv)/$c" "$base/files.txt" || fail "im README, aber nicht im Paket: $c"
done
for c in $(sed -n 's#^/usr/bin/\([^/]*\)$#\1#p' "$base/files.txt"); do
  grep -qxF "/usr/share/man/man1/$c.1.gz" "$base/files.txt" || fail "keine Handbuchseite für $c"
done
for f in /usr/share/doc/ostiv/copyright /usr/share/doc/ostiv/changelog.gz \
  /usr/share/metainfo/de.velmar.ostiv.metainfo.xml /usr/share/metainfo/de.velmar.vivivaro.metainfo.xml; do
  grep -qxF "$f" "$base/files.txt" || fail "fehlt im Paket: $f"
done
grep -qE "(^|, )qt6-translations-l10n( |,|$)" <<<"$depends" || fail "die deutschen Qt-Übersetzungen sind keine Abhängigkeit"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" =~ ^[^@\<]+\ \<[^@\>]+@[^@\>]+\>$ && "$maintainer" != *@localhost* ]] ||
  fail "kein gültiger Maintainer: $maintainer"

# Software centres: the AppStream metadata is valid.
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$base"/root/usr/share/metainfo/*.metainfo.xml >"$base/appstream.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$base/appstream.txt")"
else
  fail "appstreamcli fehlt: bitte scripts/ensure-deps.sh ausführen"
fi

# Hardening: every program and tool position-independent, relocations resolved at start and
# read-only, and the checked buffer functions in those that use them.
for elf in "$base"/root/usr/lib/ostiv/* "$base"/root/usr/bin/*; do
  [[ -f "$elf" && ! -L "$elf" && "$(head -c 4 "$elf" | tail -c 3)" == ELF ]] || continue
  name=${elf#"$base/root"}
  # Whole outputs, not "| grep -q": with pipefail a reader that stops early fails the pipe.
  grep -q 'Type:.*DYN' <<<"$(readelf -h "$elf")" || fail "$name: nicht positionsunabhängig (PIE)"
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$(readelf -d "$elf")" || fail "$name: ohne bind-now"
  grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$name: ohne RELRO"
done
for exe in usr/lib/ostiv/Ostiv usr/lib/ostiv/Vivivaro usr/bin/ostiv-db usr/bin/ostiv-analyze; do
  grep -q '__[a-z0-9_]*_chk' <<<"$(readelf --dyn-syms -W "$base/root/$exe")" ||
    fail "/$exe: ohne Fortify"
done

# Debian's package checker: no errors. Its warnings are printed for the reader.
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$base/lintian.txt" 2>&1 ||
    fail "lintian meldet Fehler: $(grep -E '^E:' "$base/lintian.txt")"
  grep -E "^[EW]:" "$base/lintian.txt" || true
else
  fail "lintian fehlt: bitte scripts/ensure-deps.sh ausführen"
fi

if ((problems)); then
  exit 1
fi
echo "Paket geprüft: $(wc -l <"$base/files.txt") Einträge"

#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says. The formatter is
# pinned to clang-format-14 (Debian 12): another version formats some constructs differently and
# would fail files nobody touched. `clang-format-14 -i FILE` fixes a file it names.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "Fehler: $formatter fehlt (Paket clang-format-14; scripts/ensure-deps.sh installiert es)." >&2
  exit 2
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(git ls-files -z -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
else
  # An unpacked source tree without git: the same folders by name.
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
             -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \
             -o -name '*.hpp' \) -print0)
fi

if ((${#files[@]} == 0)); then
  echo "Fehler: keine C++-Quellen gefunden." >&2
  exit 2
fi

if ! printf '%s\0' "${files[@]}" | xargs -0 "$formatter" --dry-run -Werror --style=file; then
  echo "Fehler: Die genannten Dateien sind nicht formatiert (beheben mit: $formatter -i DATEI)." >&2
  exit 1
fi
echo "Formatierung geprüft: ${#files[@]} Dateien."

# encoding: utf-8
# Keine Soundkulisse: es klingt nichts.
#
# Wie jede Soundkulisse wird diese Datei vom Steuerskript eines Testprogramms geladen
# (Ostiv.get_soundscape). Eine Kulisse legt ihre Objekte in $soundscape und $sequencer ab,
# damit das Steuerskript sie beenden kann:
#   $sequencer.stop if $sequencer
#   $soundscape.stop_all if $soundscape
# Diese hier beendet nur, was eine vorher geladene Kulisse noch spielt. Sie braucht die
# Erweiterung sonette nicht und läuft daher auch ohne Soundkarte.

$sequencer.stop if $sequencer
$soundscape.stop_all if $soundscape
$sequencer = nil
$soundscape = nil

# encoding: utf-8
# Soundkulisse "Metronom": ein leiser, ruhig an- und abschwellender Klangteppich und darueber
# ein Takt aus einem hohen Klick (etwas links) und einem tiefen Klick (etwas rechts), die sich
# jede Sekunde abwechseln.
#
# Die Klangdateien liegen im Ordner Metronom neben dieser Datei. Beenden:
#   $sequencer.stop; $soundscape.stop_all
require "sonette"

$sequencer.stop if $sequencer
$soundscape.stop_all if $soundscape

ordner = File.join(File.dirname(File.expand_path(__FILE__)), "Metronom")

$soundscape = SoundScape.new
# Kanal, Datei, Lautstärke, Tonhöhe, Balance, Schleife
$soundscape.load(0, File.join(ordner, "hintergrund.wav"), 0.35, 1.0, 0.0, true)
$soundscape.load(1, File.join(ordner, "takt_hoch.wav"), 0.8, 1.0, -0.3, false)
$soundscape.load(2, File.join(ordner, "takt_tief.wav"), 0.8, 1.0, 0.3, false)
# load setzt die Balance nur als Vorgabe; reset stellt die Klicks an ihren Platz.
$soundscape.reset(1).reset(2)
$soundscape.play(0)

# Vier Zeitfenster zu 500 ms: hoch, Pause, tief, Pause.
$sequencer = Sequencer.new(4, 500)
$sequencer.assign(0, 1).assign(2, 2)
$sequencer.play

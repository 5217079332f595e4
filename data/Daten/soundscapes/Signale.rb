# encoding: utf-8
# Soundkulisse "Signale": die Hinweistöne der Testprogramme, ein aufsteigender Zweiklang zum
# Beginn und ein absteigender zum Ende einer Messphase (hörbar auch mit geschlossenen Augen).
# Sie belegt die Kanäle 250 und 251, damit sie neben einer gewählten Soundkulisse (Kanäle ab 0)
# spielen kann. Die Klangdateien liegen im Ordner Signale neben dieser Datei.
#   $signale.play(SIGNAL_START)   $signale.play(SIGNAL_ENDE)
require "sonette"

SIGNAL_START = 250 unless defined?(SIGNAL_START)
SIGNAL_ENDE = 251 unless defined?(SIGNAL_ENDE)

ordner = File.join(File.dirname(File.expand_path(__FILE__)), "Signale")

$signale = SoundScape.new
# Kanal, Datei, Lautstärke, Tonhöhe, Balance, Schleife
$signale.load(SIGNAL_START, File.join(ordner, "start.wav"), 0.9, 1.0, 0.0, false)
$signale.load(SIGNAL_ENDE, File.join(ordner, "ende.wav"), 0.9, 1.0, 0.0, false)

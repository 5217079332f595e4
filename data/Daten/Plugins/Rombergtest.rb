# encoding: utf-8
# Plug-in of the Rombergtest: quiet standing with eyes open, then with eyes closed. The run page
# and the print summary compare the two with the Romberg quotients (eyes closed / eyes open).
class RombergtestPlugin < OstivPlugin
  OPEN = "Augen offen".freeze
  CLOSED = "Augen geschlossen".freeze
  MEANING = "Über 1: ohne die Augen schwankt die Person stärker; je größer, desto mehr stützt " \
            "sich ihr Gleichgewicht auf das Sehen.".freeze

  def serves?(program)
    program == "Rombergtest"
  end

  def quotients(_program)
    [["Romberg-Quotient Spurlänge", CLOSED, OPEN, "path_length",
      "Spurlänge mit geschlossenen Augen geteilt durch die mit offenen Augen."],
     ["Romberg-Quotient Geschwindigkeit", CLOSED, OPEN, "mean_velocity",
      "Mittlere Geschwindigkeit gesamt mit geschlossenen Augen geteilt durch die mit offenen Augen."],
     ["Romberg-Quotient Ellipsenfläche", CLOSED, OPEN, "ellipse_area_95",
      "Ellipsenfläche 95 % mit geschlossenen Augen geteilt durch die mit offenen Augen."]]
  end

  def quotient_hint(_program)
    "Romberg-Quotient = Wert mit geschlossenen Augen / Wert mit offenen Augen. #{MEANING} " \
      "Unter 1: mit geschlossenen Augen ruhiger."
  end

  def measurement_extra(_program, test, _notes)
    other = test == OPEN ? CLOSED : OPEN
    "<p class=\"hint\">Die Romberg-Quotienten (#{h(CLOSED)} / #{h(OPEN)}) stehen auf der Seite " \
      "des Laufs; dazu den Lauf über „#{h(test)}“ und „#{h(other)}“ wählen.</p>"
  end
end

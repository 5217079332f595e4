# encoding: utf-8
# Plug-in of the Rombergtest: quiet standing with eyes open, then with eyes closed. The run page
# and the print summary compare the two with the Romberg quotients (eyes closed / eyes open) of
# the standard measures, defined once in lib/quotients.rb for them and the station's summary.
class RombergtestPlugin < OstivPlugin
  OPEN = "Augen offen".freeze
  CLOSED = "Augen geschlossen".freeze
  MEANING = "Über 1: ohne die Augen schwankt die Person stärker; je größer, desto mehr stützt " \
            "sich ihr Gleichgewicht auf das Sehen.".freeze

  def serves?(program)
    program == "Rombergtest"
  end

  # The definitions the station's summary uses too (lib/quotients.rb).
  def quotients(_program)
    OstivQuotients::ROMBERG.map { |q| [q.label, CLOSED, OPEN, q.key, q.definition] }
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

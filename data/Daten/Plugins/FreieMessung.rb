# encoding: utf-8
# Plug-in of the test program FreieMessung: one free measurement. Its pages are the general
# ones (conditions, pictures, characteristics, standard measures, regulation groups); a run of
# several free measurements is compared side by side without quotients, since the program does
# not say what the measurements differ in.
class FreieMessungPlugin < OstivPlugin
  def serves?(program)
    program == "FreieMessung"
  end

  def measurement_extra(_program, _test, _notes)
    "<p class=\"hint\">Freie Messung: Bedingungen (Augen, Untergrund) stehen in den Bemerkungen " \
      "unter „Zusatzdaten“, falls sie erfasst wurden.</p>"
  end
end

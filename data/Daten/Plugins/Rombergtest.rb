# encoding: utf-8
# Plug-in of the Rombergtest: compares the measurement with eyes closed to the one with eyes
# open (the Romberg quotients of sway speed and swept area).
class RombergtestPlugin < OstivPlugin
  OPEN = "Augen offen".freeze
  CLOSED = "Augen geschlossen".freeze

  def serves?(program)
    program == "Rombergtest"
  end

  def summary_body(program, test)
    return super if program == NOTHING
    base = test == NOTHING ? session_section(program) : session_section(program) + measurement_section(test)
    base + romberg_section
  end

  def romberg_section
    tests = OstivSession.get_tests || []
    return "<p>Für den Romberg-Quotienten fehlt eine der beiden Teilmessungen.</p>" unless tests.include?(OPEN) && tests.include?(CLOSED)
    open = values(OPEN)
    closed = values(CLOSED)
    rows = [["Geschwindigkeit (geschlossen / offen)", quotient(closed[:speed], open[:speed])],
            ["Fläche (geschlossen / offen)", quotient(closed[:area], open[:area])]]
    "<h3>Romberg-Quotienten</h3>" + table(rows)
  end

  private

  def values(test)
    OstivSession.load_data_list(test)
    { speed: DataList.get_average_speed, area: DataList.get_area }
  end

  def quotient(a, b)
    return "--" unless b.to_f > 0
    format("%.2f", a.to_f / b.to_f).tr(".", ",")
  end
end

# encoding: utf-8
# Plug-in of the test mCTSIB: the four conditions of a run with the mean velocity of each (the
# average speed of the centre of pressure over the saved range), the composite (mean of the
# four), the quotients of conditions 2 to 4 over condition 1, and a bar chart.
class MctsibPlugin < OstivPlugin
  PROGRAM = "mCTSIB".freeze
  CONDITIONS = ["Fester Boden, Augen offen", "Fester Boden, Augen geschlossen",
                "Schaumstoff, Augen offen", "Schaumstoff, Augen geschlossen"].freeze
  QUOTIENT_MEANING = [
    nil,
    "Wie stark die Person ohne die Augen mehr schwankt (Bedeutung des Sehens).",
    "Wie stark der weiche Boden die Schwankung erhöht (Bedeutung der Fußsohlen- und Tiefensensibilität).",
    "Die Schwankung, wenn nur das Gleichgewichtsorgan bleibt (Bedeutung des vestibulären Systems)."
  ].freeze

  def serves?(program)
    program == PROGRAM
  end

  # A run: the four conditions compared; a condition: the general page of the measurement with
  # the comparison below its measures.
  def summary_page(program, test)
    return super if program == NOTHING || test != NOTHING
    document("mCTSIB", page_body(test))
  end

  def measurement_extra(_program, test, notes)
    "<h2>mCTSIB: alle Bedingungen dieses Laufs</h2>" + comparison(test, notes)
  end

  # The print summary: the same page on one A4 sheet.
  def print_summary(program, test, flags)
    return super if program == NOTHING
    version = OstivSession.respond_to?(:get_version) ? OstivSession.get_version : ""
    document("Zusammenfassung mCTSIB",
             sheet("", page_body(test, flags[:patient]),
                   "<span>Ostiv #{h(version)} · mCTSIB</span><span>Seite 1 von 1</span>"))
  end

  # The mean velocity per condition of the current run (nil for a condition that is missing).
  def velocities
    tests = OstivSession.get_tests || []
    CONDITIONS.map do |name|
      next nil unless tests.include?(name)
      OstivSession.load_data_list(name)
      OstivSession.get_data("Name") == name ? DataList.get_average_speed : nil
    end
  end

  private

  def page_body(test, with_patient = true)
    notes = self.notes
    tests = OstivSession.get_tests || []
    date = nil
    unless tests.empty?
      OstivSession.load_data_list(tests.first)
      date = OstivSession.get_data("Datum")
    end
    "<h1>mCTSIB</h1>" + (with_patient ? patient_line(date) : "") +
      (date ? "<p class=\"hint\">Lauf vom #{h(date)}</p>" : "") + comparison(test, notes) +
      "<h2>Begriffe</h2>" + notes.html
  end

  # The table, the composite and the chart of the current run (test: the marked condition).
  def comparison(test, notes)
    v = velocities
    complete = v.compact
    composite = complete.size == 4 ? complete.sum / 4 : nil
    rows = CONDITIONS.each_with_index.map do |name, i|
      q = i.positive? && v[i] && v[0].to_f > 0 ? v[i] / v[0] : nil
      mark = name == test ? " style=\"font-weight:bold\"" : ""
      qn = i.positive? ? "<sup>#{notes.number("q#{i}", "Quotient #{i + 1}/1: #{QUOTIENT_MEANING[i]}")}</sup>" : ""
      "<tr#{mark}><td>#{i + 1}</td><td>#{h(name)}</td><td class=\"n\">#{num(v[i], 2)}</td>" \
        "<td class=\"n\">#{i.positive? ? num(q, 2) : ''}#{qn}</td></tr>"
    end.join
    missing = CONDITIONS.each_index.reject { |i| v[i] }.map { |i| h(CONDITIONS[i]) }
    "<h2>Mittlere Geschwindigkeit je Bedingung</h2>" \
      "<table class=\"grid\"><tr><th>Nr.</th><th>Bedingung</th><th class=\"n\">mm/s</th>" \
      "<th class=\"n\">Quotient zu 1</th></tr>#{rows}" \
      "<tr><th></th><th>Gesamtwert (Mittel der vier)</th><th class=\"n\">#{num(composite, 2)}</th><th></th></tr></table>" +
      (missing.empty? ? "" : "<p class=\"hint\">Es fehlt: #{missing.join(', ')}; ohne alle vier kein Gesamtwert.</p>") +
      bar_chart(v, composite) +
      "<p class=\"hint\">Mittlere Geschwindigkeit: Weg des Druckmittelpunkts geteilt durch die Messzeit, " \
      "über den gespeicherten Auswertebereich. Kleinere Werte bedeuten ruhigeres Stehen.</p>"
  end

  # One bar per condition and one for the composite, hatched differently, with the value on top.
  def bar_chart(values, composite)
    bars = values.each_with_index.map { |x, i| ["#{i + 1}", x] } + [["Gesamt", composite]]
    top = bars.map { |_, x| x.to_f }.max
    top = 1.0 if top <= 0
    w = 60 + bars.size * 70
    hgt = 200
    svg = +"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"#{w}\" height=\"#{hgt}\" role=\"img\" " \
           "aria-label=\"Mittlere Geschwindigkeit je Bedingung\"><defs><pattern id=\"hatch\" " \
           "width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\"><path d=\"M0 6L6 0\" stroke=\"#000\"/>" \
           "</pattern></defs>"
    bars.each_with_index do |(label, x), i|
      bh = x ? (x.to_f / top * 140).round(1) : 0
      left = 50 + i * 70
      fill = label == "Gesamt" ? "#000" : "url(#hatch)"
      svg << "<rect x=\"#{left}\" y=\"#{170 - bh}\" width=\"44\" height=\"#{bh}\" fill=\"#{fill}\" stroke=\"#000\"/>"
      svg << "<text x=\"#{left + 22}\" y=\"#{164 - bh}\" font-size=\"10\" text-anchor=\"middle\">#{num(x, 2)}</text>"
      svg << "<text x=\"#{left + 22}\" y=\"186\" font-size=\"10\" text-anchor=\"middle\">#{h(label)}</text>"
    end
    svg << "<line x1=\"40\" y1=\"170\" x2=\"#{w - 10}\" y2=\"170\" stroke=\"#000\"/>" \
           "<text x=\"4\" y=\"20\" font-size=\"10\">mm/s</text></svg>"
    "<figure class=\"chart\">#{svg}<figcaption>Bedingungen 1 bis 4 und der Gesamtwert</figcaption></figure>"
  end
end

# encoding: utf-8
# Plug-in of the test mCTSIB: the four conditions of a run with the mean velocity of each (the
# standard measure "mean_velocity" over the saved range, after the clinical low-pass), the
# composite (mean of the four), the quotients of conditions 2 to 4 over condition 1
# (OstivQuotients, shared with the station's summary), and a bar chart. A condition kept twice
# in a run counts with its last measurement.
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

  # The mean velocity per condition of the current run (nil for a condition that is missing),
  # each from the last measurement of that name.
  def velocities
    measures.map { |m| m && m[OstivQuotients::MCTSIB_KEY] }
  end

  # The clinical standard measures per condition (nil where missing), with "duration_s" and
  # "time" (of the measurement) added.
  def measures
    last = {}
    run_measurements.each { |name, id| last[name] = id }
    CONDITIONS.map do |name|
      next nil unless last[name]
      OstivSession.load_measurement(last[name])
      m = DataList.get_clinical_measures
      m["duration_s"] = loaded_duration
      m["time"] = time_of(OstivSession.get_data("Datum"))
      m
    end
  end

  private

  def page_body(test, with_patient = true)
    notes = self.notes
    first = run_measurements.first
    date = nil
    if first
      OstivSession.load_measurement(first[1])
      date = OstivSession.get_data("Datum")
    end
    "<h1>mCTSIB</h1>" + (with_patient ? patient_line(date) : "") +
      (date ? "<p class=\"hint\">Lauf vom #{h(date)}</p>" : "") + comparison(test, notes) +
      "<h2>Begriffe</h2>" + notes.html
  end

  # The table, the composite and the chart of the current run (test: the marked condition).
  def comparison(test, notes)
    m = measures
    v = m.map { |x| x && x[OstivQuotients::MCTSIB_KEY] }
    complete = v.compact
    composite = complete.size == 4 ? complete.sum / 4 : nil
    rows = CONDITIONS.each_with_index.map do |name, i|
      q = i.positive? ? OstivQuotients.ratio(v[i], v[0]) : nil
      mark = name == test ? " style=\"font-weight:bold\"" : ""
      qn = i.positive? ? "<sup>#{notes.number("q#{i}", "#{OstivQuotients.mctsib_label(i + 1)}: #{QUOTIENT_MEANING[i]}")}</sup>" : ""
      "<tr#{mark}><td>#{i + 1}</td><td>#{h(name)}</td><td class=\"n\">#{num(v[i], 2)}</td>" \
        "<td class=\"n\">#{m[i] ? num(m[i]['duration_s'], 1) : '--'}</td>" \
        "<td class=\"n\">#{i.positive? ? num(q, 2) : ''}#{qn}</td></tr>"
    end.join
    missing = CONDITIONS.each_index.reject { |i| v[i] }.map { |i| h(CONDITIONS[i]) }
    names = run_measurements.map(&:first)
    twice = CONDITIONS.each_with_index.select { |name, _| names.count(name) > 1 }
                      .map { |name, i| "#{h(name)} (gewertet: #{h(m[i]['time'])})" }
    filter = OstivQuotients.filter_text(m.compact.map { |x| x["lowpass_hz"].to_f }.max)
    "<h2>Mittlere Geschwindigkeit je Bedingung</h2>" \
      "<table class=\"grid\"><tr><th>Nr.</th><th>Bedingung</th><th class=\"n\">mm/s</th>" \
      "<th class=\"n\">Dauer s</th><th class=\"n\">Quotient Bedingung / Bedingung 1</th></tr>#{rows}" \
      "<tr><th></th><th>Gesamtwert (Mittel der vier)</th><th class=\"n\">#{num(composite, 2)}</th><th></th><th></th></tr></table>" +
      (missing.empty? ? "" : "<p class=\"hint\">Es fehlt: #{missing.join(', ')}; ohne alle vier kein Gesamtwert.</p>") +
      (twice.empty? ? "" : "<p class=\"hint\">Mehrfach im Lauf; gewertet wird die letzte Messung: #{twice.join(', ')}.</p>") +
      bar_chart(v, composite) +
      "<p class=\"hint\">Mittlere Geschwindigkeit gesamt #{h(filter)}: Weg des Druckmittelpunkts geteilt " \
      "durch die Zeit vom ersten bis zum letzten Messwert (Dauer), über den gespeicherten Auswertebereich. " \
      "Kleinere Werte bedeuten ruhigeres Stehen.</p>"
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

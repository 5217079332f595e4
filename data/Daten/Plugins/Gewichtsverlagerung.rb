# encoding: utf-8
# Plug-in of the training Gewichtsverlagerung (weight shift): score, settings and the hits per
# direction from the measurement's additional data ("ZusatzDaten", format
# "Gewichtsverlagerung 1", described in Daten/programs/Gewichtsverlagerung/index.rb), with a
# bar chart of hits and targets per direction.
class GewichtsverlagerungPlugin < OstivPlugin
  PROGRAM = "Gewichtsverlagerung".freeze
  FORMAT = "Format: Gewichtsverlagerung 1".freeze
  KEYS = %w[Dauer_s Radius_mm Zieldurchmesser_mm Punkte].freeze

  def serves?(program)
    program == PROGRAM
  end

  # Parses the additional data; nil when it is not of this format.
  def self.parse(text)
    lines = text.to_s.split("\n").map(&:strip)
    return nil unless lines[0] == FORMAT
    values = {}
    KEYS.each_with_index do |key, i|
      k, v = lines[1 + i].to_s.split(":", 2)
      return nil unless k == key && v
      values[key] = Float(v.strip)
    end
    return nil unless lines[5] == "Richtung;Treffer;Ziele"
    rows = lines[6..].to_a.map do |line|
      d, hits, shown = line.split(";")
      [d, Integer(hits), Integer(shown)]
    end
    return nil unless rows.size == 8
    values.merge("rows" => rows)
  rescue ArgumentError, TypeError
    nil
  end

  def summary_page(program, test)
    return super if program == NOTHING
    document("Gewichtsverlagerung", page_body(test))
  end

  # The print summary: the same page on one A4 sheet.
  def print_summary(program, test, flags)
    return super if program == NOTHING
    version = OstivSession.respond_to?(:get_version) ? OstivSession.get_version : ""
    document("Zusammenfassung Gewichtsverlagerung",
             sheet("", page_body(test, flags[:patient]),
                   "<span>Ostiv #{h(version)} · Gewichtsverlagerung</span><span>Seite 1 von 1</span>"))
  end

  private

  def page_body(test, with_patient = true)
    # A run: every training of it side by side, then the last in detail; a measurement: the one
    # selected.
    items = run_measurements
    id = test == NOTHING ? (items.last || [])[1] : measurement_id(test)
    return "<h1>Gewichtsverlagerung</h1><p>Dieser Lauf enthält keine Messung.</p>" if id.nil?
    overview = test == NOTHING && items.size > 1 ? run_overview(items) : ""
    OstivSession.load_measurement(id)
    date = OstivSession.get_data("Datum")
    data = self.class.parse(OstivSession.get_data("ZusatzDaten"))
    head = "<h1>Gewichtsverlagerung</h1>" + (with_patient ? patient_line(date) : "") +
           "<p class=\"hint\">Training vom #{h(date)}; #{num(loaded_duration, 1)} s aufgezeichnet</p>"
    head += overview
    head += "<h2>Letztes Training des Laufs</h2>" unless overview.empty?
    return head + "<p>Die Zusatzdaten dieses Trainings fehlen oder haben ein unbekanntes Format.</p>" unless data
    settings = [["Punkte (gehaltene Ziele)", num(data['Punkte'], 0)],
                ["Dauer", "#{num(data['Dauer_s'], 0)} s"],
                ["Radius der Ziele", "#{num(data['Radius_mm'], 1)} mm"],
                ["Zieldurchmesser", "#{num(data['Zieldurchmesser_mm'], 1)} mm"],
                ["Treffer je Minute", num(data["Dauer_s"] > 0 ? data["Punkte"] * 60 / data["Dauer_s"] : nil, 1)]]
    rows = data["rows"].map do |d, hits, shown|
      "<tr><td>#{h(d)}</td><td class=\"n\">#{hits}</td><td class=\"n\">#{shown}</td>" \
        "<td class=\"n\">#{shown.positive? ? num(100.0 * hits / shown, 0) + ' %' : '--'}</td></tr>"
    end.join
    head + "<h2>Ergebnis</h2><table>" +
      settings.map { |k, v| "<tr><th>#{h(k)}</th><td class=\"n\">#{v}</td></tr>" }.join + "</table>" \
      "<h2>Treffer je Richtung</h2><table class=\"grid\"><tr><th>Richtung</th><th class=\"n\">Treffer</th>" \
      "<th class=\"n\">Ziele</th><th class=\"n\">Anteil</th></tr>#{rows}</table>" + chart(data["rows"]) +
      "<p class=\"hint\">Ein Treffer zählt, wenn der Punkt eine Sekunde lang im Ziel bleibt. Die Richtung " \
      "eines Ziels ist das Achtel des Kreises um die Mitte, in dem es liegt (vorn um 0°, im Uhrzeigersinn).</p>"
  end

  # The trainings of a run, one column each, named with their time where names repeat.
  def run_overview(items)
    cols = items.map do |name, id|
      OstivSession.load_measurement(id)
      [name, OstivSession.get_data("Datum"), self.class.parse(OstivSession.get_data("ZusatzDaten")), loaded_duration]
    end
    labels = column_labels(cols.map { |name, date, _, _| [name, date] })
    row = lambda do |title, &value|
      "<tr><th>#{h(title)}</th>" + cols.map { |c| "<td class=\"n\">#{value.call(*c)}</td>" }.join + "</tr>"
    end
    "<h2>Trainings dieses Laufs</h2><table class=\"grid\"><tr><th></th>" +
      labels.map { |l| "<th class=\"n\">#{h(l)}</th>" }.join + "</tr>" +
      row.call("Aufgezeichnet (s)") { |_, _, _, secs| num(secs, 1) } +
      row.call("Punkte") { |_, _, d, _| d ? num(d["Punkte"], 0) : "--" } +
      row.call("Treffer je Minute") { |_, _, d, _| d && d["Dauer_s"] > 0 ? num(d["Punkte"] * 60 / d["Dauer_s"], 1) : "--" } +
      "</table>"
  end

  # Targets (open bars) and hits (filled bars) per direction.
  def chart(rows)
    top = [rows.map { |_, _, s| s }.max.to_i, 1].max
    w = 40 + rows.size * 62
    svg = +"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"#{w}\" height=\"190\" role=\"img\" " \
           "aria-label=\"Treffer und Ziele je Richtung\">"
    rows.each_with_index do |(d, hits, shown), i|
      left = 30 + i * 62
      hs = (shown.to_f / top * 130).round(1)
      hh = (hits.to_f / top * 130).round(1)
      svg << "<rect x=\"#{left}\" y=\"#{150 - hs}\" width=\"22\" height=\"#{hs}\" fill=\"#fff\" stroke=\"#000\"/>"
      svg << "<rect x=\"#{left + 24}\" y=\"#{150 - hh}\" width=\"22\" height=\"#{hh}\" fill=\"#000\"/>"
      svg << "<text x=\"#{left + 23}\" y=\"166\" font-size=\"9\" text-anchor=\"middle\">#{h(d.sub(' ', "\u00a0"))}</text>"
    end
    svg << "<line x1=\"24\" y1=\"150\" x2=\"#{w - 6}\" y2=\"150\" stroke=\"#000\"/></svg>"
    "<figure class=\"chart\">#{svg}<figcaption>Je Richtung: Ziele (offen) und Treffer (gefüllt)</figcaption></figure>"
  end
end

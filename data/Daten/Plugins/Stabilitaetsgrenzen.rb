# encoding: utf-8
# Plug-in of the test Stabilitaetsgrenzen (limits of stability): the results per direction that
# the station stored in the measurement's additional data ("ZusatzDaten", format
# "Stabilitaetsgrenzen 2", described in Daten/programs/Stabilitaetsgrenzen/index.rb), as a table
# and as a chart of the eight targets with the endpoint and the maximum excursion of each. Older
# measurements of format 1 (forward limit 12.5 degrees, directional control as a straightness
# ratio) are shown with the definitions they were computed with.
class StabilitaetsgrenzenPlugin < OstivPlugin
  PROGRAM = "Stabilitaetsgrenzen".freeze
  FORMATS = { "Format: Stabilitaetsgrenzen 1" => 1, "Format: Stabilitaetsgrenzen 2" => 2 }.freeze
  COLUMNS = [["Reaktionszeit", "ms", 0], ["Geschwindigkeit", "mm/s", 1],
             ["Endpunkt", "% der Grenze", 0], ["Maximum", "% der Grenze", 0],
             ["Richtungskontrolle", "%", 0]].freeze
  DEFINITIONS = [
    "Zeit vom Aufleuchten des Ziels bis der Druckmittelpunkt 5 % der Grenze zum Ziel hin zurückgelegt hat.",
    "Mittlere Geschwindigkeit zwischen 5 % und 95 % des Wegs zum Endpunkt.",
    "Wo die erste Bewegung zum Ziel endet, in Prozent der theoretischen Grenze dieser Richtung.",
    "Die größte Auslenkung zum Ziel hin, solange das Ziel leuchtet, in Prozent der Grenze.",
    "Auslenkung zum Ziel hin verglichen mit der Auslenkung abseits (weg vom Ziel und quer dazu) während der ersten Bewegung: (zum Ziel − abseits) / zum Ziel; 100 % = gerade zum Ziel, 0 % = ebenso viel Bewegung abseits wie zum Ziel."
  ].freeze
  # Format 1 computed the directional control as a straightness ratio.
  DIRECTIONAL_CONTROL_1 = "Der zum Ziel hin zurückgelegte Weg geteilt durch die Länge des ganzen Wegs bis zum Endpunkt (100 % = gerade Linie).".freeze
  # The angles of the limits, per format: forward, backward, to the side (degrees).
  ANGLES = { 1 => [12.5, 4.5, 8], 2 => [8, 4.5, 8] }.freeze

  def serves?(program)
    program == PROGRAM
  end

  # Parses the additional data; nil when it is not of this format.
  def self.parse(text)
    lines = text.to_s.split("\n").map(&:strip)
    version = FORMATS[lines[0]]
    return nil unless version && lines[1].to_s.start_with?("Koerpergroesse_cm:")
    height = lines[1].split(":", 2)[1].to_f
    rows = lines[3..].to_a.map do |line|
      f = line.split(";")
      next nil unless f.size == 8
      value = ->(s) { s == "-" ? nil : Float(s) }
      { direction: f[0], angle: f[1].to_f, limit: value[f[2]], values: f[3..7].map { |s| value[s] } }
    rescue ArgumentError
      nil
    end
    return nil if rows.size != 8 || rows.include?(nil)
    { version: version, height: height, rows: rows }
  end

  def summary_page(program, test)
    return super if program == NOTHING
    document("Stabilitätsgrenzen", page_body(test))
  end

  # The print summary: the same page on one A4 sheet.
  def print_summary(program, test, flags)
    return super if program == NOTHING
    version = OstivSession.respond_to?(:get_version) ? OstivSession.get_version : ""
    document("Zusammenfassung Stabilitätsgrenzen",
             sheet("", page_body(test, flags[:patient]),
                   "<span>Ostiv #{h(version)} · Stabilitätsgrenzen</span><span>Seite 1 von 1</span>"))
  end

  private

  def page_body(test, with_patient = true)
    # A run: its last measurement; a measurement: the one selected.
    id = test == NOTHING ? (run_measurements.last || [])[1] : measurement_id(test)
    return "<h1>Stabilitätsgrenzen</h1><p>Dieser Lauf enthält keine Messung.</p>" if id.nil?
    OstivSession.load_measurement(id)
    date = OstivSession.get_data("Datum")
    data = self.class.parse(OstivSession.get_data("ZusatzDaten"))
    head = "<h1>Stabilitätsgrenzen</h1>" + (with_patient ? patient_line(date) : "") +
           "<p class=\"hint\">Messung vom #{h(date)}; #{num(loaded_duration, 1)} s aufgezeichnet " \
           "(eingestellt: #{h(OstivSession.get_data('Messdauer'))} s je Richtung).</p>"
    return head + "<p>Die Zusatzdaten dieser Messung fehlen oder haben ein unbekanntes Format.</p>" unless data
    notes = self.notes
    head + "<h2>Ergebnisse je Richtung</h2>" + results_table(data, notes) +
      "<h2>Ziele und erreichte Auslenkung</h2>" + target_chart(data) +
      "<p class=\"hint\">Grenzen aus der Körpergröße #{num(data[:height], 0)} cm: Körperschwerpunkt " \
      "in 55,27 % der Körpergröße, Neigung aus den Fußgelenken bis #{angles_text(data[:version])}, " \
      "dazwischen eine Ellipse, höchstens 190 mm." +
      (data[:version] == 1 ? " (Ältere Messung: damals mit 12,5° nach vorn, dem ganzen Bereich von vorn bis hinten, berechnet.)" : "") +
      "</p>" \
      "<h2>Begriffe</h2>" + notes.html
  end

  def angles_text(version)
    forward, backward, side = ANGLES.fetch(version)
    "#{num(forward, forward.is_a?(Integer) ? 0 : 1)}° nach vorn, #{num(backward, 1)}° nach hinten und " \
      "#{num(side, 0)}° zur Seite"
  end

  def results_table(data, notes)
    heads = COLUMNS.each_with_index.map do |(label, unit, _), i|
      definition = i == 4 && data[:version] == 1 ? DIRECTIONAL_CONTROL_1 : DEFINITIONS[i]
      n = notes.number("los:#{label}", "#{label}: #{definition}")
      "<th class=\"n\"><abbr title=\"#{h(definition)}\">#{h(label)}</abbr><sup>#{n}</sup><br>#{h(unit)}</th>"
    end.join
    rows = data[:rows].map do |r|
      "<tr><td>#{h(r[:direction])}</td><td class=\"n\">#{num(r[:limit], 0)}</td>" +
        r[:values].each_with_index.map { |v, i| "<td class=\"n\">#{num(v, COLUMNS[i][2])}</td>" }.join + "</tr>"
    end.join
    means = (0...5).map do |i|
      vals = data[:rows].map { |r| r[:values][i] }.compact
      vals.empty? ? nil : vals.sum / vals.size
    end
    mean_row = "<tr><th>Mittel</th><td></td>" +
               means.each_with_index.map { |v, i| "<td class=\"n\"><b>#{num(v, COLUMNS[i][2])}</b></td>" }.join + "</tr>"
    "<table class=\"grid\"><tr><th>Richtung</th><th class=\"n\">Grenze<br>mm</th>#{heads}</tr>" \
      "#{rows}#{mean_row}</table>"
  end

  # The eight limits as a dashed outline, each direction's endpoint (filled) and maximum (open)
  # joined into two polygons; black and white, to print.
  def target_chart(data)
    size = 300
    c = size / 2.0
    scale = (c - 20) / data[:rows].map { |r| r[:limit].to_f }.max
    point = lambda do |r, pct|
      a = r[:angle] * Math::PI / 180
      d = r[:limit].to_f * scale * pct / 100.0
      [(c + d * Math.sin(a)).round(1), (c - d * Math.cos(a)).round(1)]
    end
    poly = ->(pts) { pts.map { |x, y| "#{x},#{y}" }.join(" ") }
    limits = data[:rows].map { |r| point.call(r, 100) }
    svg = +"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"#{size}\" height=\"#{size}\" role=\"img\" " \
           "aria-label=\"Stabilitätsgrenzen: Ziele, Endpunkte und Maxima\">"
    svg << "<polygon points=\"#{poly[limits]}\" fill=\"none\" stroke=\"#000\" stroke-dasharray=\"4,3\"/>"
    data[:rows].each_with_index do |r, i|
      x, y = limits[i]
      svg << "<line x1=\"#{c}\" y1=\"#{c}\" x2=\"#{x}\" y2=\"#{y}\" stroke=\"#000\" stroke-opacity=\"0.25\"/>"
      svg << "<circle cx=\"#{x}\" cy=\"#{y}\" r=\"6\" fill=\"#fff\" stroke=\"#000\"/>"
      svg << "<text x=\"#{x}\" y=\"#{(y + (y < c ? -9 : 16)).round(1)}\" font-size=\"9\" text-anchor=\"middle\">#{h(r[:direction])}</text>"
    end
    [[2, "#000", "none"], [3, "none", "#000"]].each do |col, fill, dash|
      pts = data[:rows].map { |r| point.call(r, r[:values][col] || 0) }
      svg << "<polygon points=\"#{poly[pts]}\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\"" +
             (dash == "none" ? "" : " stroke-dasharray=\"2,2\"") + "/>"
      pts.each { |x, y| svg << "<circle cx=\"#{x}\" cy=\"#{y}\" r=\"3\" fill=\"#{fill == 'none' ? '#fff' : fill}\" stroke=\"#000\"/>" }
    end
    svg << "<path d=\"M#{c - 5} #{c}H#{c + 5}M#{c} #{c - 5}V#{c + 5}\" stroke=\"#000\"/></svg>"
    "<figure class=\"chart\">#{svg}<figcaption>Gestrichelt: theoretische Grenzen (Ziele); " \
      "durchgezogen mit Punkten: Endpunkte; punktiert mit Kreisen: Maxima. Oben ist vorn.</figcaption></figure>"
  end
end

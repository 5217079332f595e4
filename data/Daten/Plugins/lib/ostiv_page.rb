# encoding: utf-8
# OstivPage: the building blocks of the plug-ins' German HTML pages, shared by every plug-in.
# The plug-in manager loads this file before the plug-ins; it is no plug-in itself (it defines no
# subclass of OstivPlugin). OstivPlugin includes the module, so every plug-in can call these
# methods directly; other code may `include OstivPage` or call `OstivPage.method` (module_function).
#
# Pages are HTML5, need no network (no remote fonts, scripts or styles; charts are inline SVG,
# pictures local files) and print cleanly in black and white (lines, patterns and markers
# instead of colours). Every number a page shows comes from the C++ analysis
# (DataList.get_analysis, DataList.get_clinical_measures), so it equals ostiv-analyze on the
# same rows (the standard measures with its --lowpass at the clinical cut-off, 10 Hz unless the
# settings switch it off); the helper only formats.
#
# API
#   Text and numbers
#     h(text)                      the text escaped for HTML ("--" is not substituted)
#     num(value, decimals = nil)   a number with decimal comma; decimals default 2; "--" for nil
#                                  or a value that is not finite
#     MEASURES                     key => Measure(label, unit, decimals, definition) for every
#                                  number of ostiv-analyze a page shows (its keys are the tool's
#                                  names: "average_speed", "mean_velocity", "ellipse_area_95", …)
#     CHARACTERISTICS, STANDARD_MEASURES, GROUPS, BANDS   the keys in page order
#     measure_label(key, notes)    the label with its definition as hover title and a footnote
#                                  number (the note is added to notes)
#   Data
#     run_measurements             [[name, ID], …] of the current run in tree order
#     measurement_id(test)         the ID a page of the measurement named test shows: the one
#                                  selected in the tree when it has that name, otherwise the
#                                  last of that name in the run (the rule of load_data_list);
#                                  nil when the run has none
#     analysis_by_id(id)           loads the measurement (OstivSession.load_measurement) and
#                                  returns DataList.get_analysis (Hash by ostiv-analyze names)
#                                  with the standard measures of DataList.get_clinical_measures
#                                  (filtered at the clinical cut-off, "lowpass_hz" says which)
#                                  and "duration_s", the recorded duration of the range
#     analysis(test)               analysis_by_id(measurement_id(test)); nil without one
#     recorded_duration(a)         seconds from the first to the last sample of the range of
#                                  the loaded measurement (a: its analysis)
#     loaded_duration              the same from the loaded measurement's stored range
#     measurement_info             the record of the loaded measurement as a Hash (:name, :date,
#                                  :duration (the set Messdauer), :feedback, :weight_kg, :id,
#                                  :session, :program)
#     column_labels(pairs)         [[name, date], …] → headings: the name, with the time
#                                  ("Freie Messung 09:35:58") where the name repeats
#     filter_hint(analyses)        the line that says how the standard measures were filtered
#   Building blocks (each returns an HTML String)
#     patient_line(date = nil)     name, age at date ("dd.mm.yyyy…"), height, weight
#     conditions_table(info, a)    program, name, date, recorded duration (and the set one),
#                                  sampling rate, feedback, range
#     pictures(name, flags = {})   OstivSession.save_graphics(name) and the <img> of the plate
#                                  (:plate, with the statokinesigram of save_sway_picture beside
#                                  it), time diagram (:diagram) and spectrum (:fft); it draws
#                                  the loaded measurement: load the one meant first
#     measure_table(keys, columns, notes, caption = nil)
#                                  rows = measures, columns = [[heading, analysis Hash], …]
#     quotient_table(rows, notes)  rows = [[label, numerator, denominator, definition, key], …]
#     regulation_chart(a, notes)   the eight bands and the four groups as bar charts (SVG)
#     line_chart(title, unit, series, decimals)
#                                  series = [[name, [[Time, value], …]], …]; inline SVG over
#                                  time, one line style and marker per series
#     notes                        a new Notes; notes.html lists the footnotes used on the page
#   Pages
#     document(title, body)        a whole HTML5 page with the shared style
#     sheet(header, body, footer)  one A4 sheet of a print summary (page break after it)
#     parse_date(text)             Time from "dd.mm.yyyy[ hh.nn.ss]"; nil when unreadable
#     short_date(text)             "dd.mm.yyyy" of such a text; "--" when unreadable
#     age_at(birth, date)          whole years between two such texts; nil when unreadable
require File.join(File.dirname(File.expand_path(__FILE__)), "quotients.rb")

module OstivPage
  Measure = Struct.new(:label, :unit, :decimals, :definition)

  # What the AP and ML velocities still carry after the low-pass.
  AXIS_VELOCITY_NOTE = "Liest wegen der ganzzahligen Messwerte der Platte auch nach dem Tiefpass " \
                       "etwas zu hoch, bei sehr ruhigem Stehen am deutlichsten.".freeze

  MEASURES = {
    "average_radius" => Measure.new("Durchschnittsradius", "mm", 2,
                                    "Mittlerer Abstand des Druckmittelpunkts (COP) von der Mitte der Platte."),
    "sway_direction" => Measure.new("Schwankungsrichtung", "°", 2,
                                    "Richtung der Hauptschwankungsachse als Winkel zwischen 0° und 180°; Werte nahe 0° und nahe 180° bezeichnen fast dieselbe Achse."),
    "average_deviation" => Measure.new("Durchschnittsschwankung", "mm", 2,
                                       "Mittlerer Abstand des COP von einem Punkt auf halbem Weg zwischen Plattenmitte und mittlerer COP-Lage (überlieferte Definition)."),
    "average_speed" => Measure.new("Durchschnittsgeschwindigkeit", "mm/s", 2,
                                   "Länge des COP-Wegs geteilt durch die Messzeit; entspricht bis auf die Zeitbasis der „Mittleren Geschwindigkeit gesamt“."),
    "swept_area" => Measure.new("Beschriebene Fläche", "cm²", 2,
                                "Fläche, die der COP-Weg um die mittlere COP-Lage überstreicht."),
    "path_length" => Measure.new("Spurlänge", "mm", 1,
                                 "Gesamte Länge des COP-Wegs im Auswertebereich."),
    "mean_velocity" => Measure.new("Mittlere Geschwindigkeit gesamt", "mm/s", 2,
                                   "COP-Weg geteilt durch die Zeit vom ersten bis zum letzten Messwert."),
    "mean_velocity_ap" => Measure.new("Mittlere Geschwindigkeit AP", "mm/s", 2,
                                      "Weg des COP nach vorn und hinten (anterior-posterior) je Sekunde. " +
                                      AXIS_VELOCITY_NOTE),
    "mean_velocity_ml" => Measure.new("Mittlere Geschwindigkeit ML", "mm/s", 2,
                                      "Weg des COP nach links und rechts (medio-lateral) je Sekunde. " +
                                      AXIS_VELOCITY_NOTE),
    "rms_ap" => Measure.new("RMS AP", "mm", 2,
                            "Standardabweichung der COP-Lage nach vorn und hinten."),
    "rms_ml" => Measure.new("RMS ML", "mm", 2,
                            "Standardabweichung der COP-Lage nach links und rechts."),
    "range_ap" => Measure.new("Spannweite AP", "mm", 2,
                              "Abstand zwischen vorderster und hinterster COP-Lage."),
    "range_ml" => Measure.new("Spannweite ML", "mm", 2,
                              "Abstand zwischen äußerster linker und rechter COP-Lage."),
    "mean_distance" => Measure.new("Mittlerer Abstand", "mm", 2,
                                   "Mittlerer Abstand des COP von seiner mittleren Lage."),
    "ellipse_area_95" => Measure.new("Ellipsenfläche 95 %", "mm²", 1,
                                     "Fläche der Ellipse, in der 95 % der COP-Lagen zu erwarten sind."),
    "sway_area_per_second" => Measure.new("Schwankungsfläche je Sekunde", "mm²/s", 2,
                                          "Fläche, die der COP-Weg um die mittlere Lage überstreicht, je Sekunde."),
    "mean_frequency" => Measure.new("Mittlere Frequenz", "Hz", 2,
                                    "Wie oft je Sekunde der COP im Mittel um seine mittlere Lage pendelt."),
    "median_frequency" => Measure.new("Medianfrequenz", "Hz", 2,
                                      "Frequenz, unter der die Hälfte der Leistung des COP-Abstands von seiner " \
                                      "mittleren Lage liegt (0,15–5 Hz)."),
    "power_frequency_95" => Measure.new("95-%-Frequenz", "Hz", 2,
                                        "Frequenz, unter der 95 % der Leistung des COP-Abstands von seiner " \
                                        "mittleren Lage liegen (0,15–5 Hz)."),
    "regulation_visual" => Measure.new("Visuell (0,03–0,1 Hz)", "%", 1,
                                       "Anteil der Schwankung im Frequenzband, das dem visuellen System zugeordnet wird."),
    "regulation_vestibular" => Measure.new("Vestibulär (0,1–0,5 Hz)", "%", 1,
                                           "Anteil der Schwankung im Frequenzband, das dem Gleichgewichtsorgan zugeordnet wird."),
    "regulation_somatosensory" => Measure.new("Somatosensorisch (0,5–1 Hz)", "%", 1,
                                              "Anteil der Schwankung im Frequenzband, das der Tiefensensibilität der Beine und Füße zugeordnet wird."),
    "regulation_cerebellar" => Measure.new("Zerebellär (1–5 Hz)", "%", 1,
                                           "Anteil der Schwankung im Frequenzband, das dem Kleinhirn zugeordnet wird.")
  }.freeze

  CHARACTERISTICS = %w[average_radius sway_direction average_deviation average_speed swept_area
                       path_length].freeze
  # median_frequency and power_frequency_95 show "--" where the analysis does not give them.
  STANDARD_MEASURES = %w[mean_velocity mean_velocity_ap mean_velocity_ml rms_ap rms_ml range_ap
                         range_ml ellipse_area_95 sway_area_per_second mean_frequency
                         median_frequency power_frequency_95].freeze
  GROUPS = %w[regulation_visual regulation_vestibular regulation_somatosensory
              regulation_cerebellar].freeze
  BANDS = [["band_0.03-0.1", "0,03"], ["band_0.1-0.25", "0,1"], ["band_0.25-0.35", "0,25"],
           ["band_0.35-0.5", "0,35"], ["band_0.5-0.75", "0,5"], ["band_0.75-1", "0,75"],
           ["band_1-3", "1,0"], ["band_3-5", "3,0"]].freeze

  STYLE = <<~CSS.freeze
    .lead{border:1px solid #000;padding:3px 6px;margin:4px 0 6px}
    body{font-family:sans-serif;font-size:10pt;color:#000;background:#fff;margin:8px}
    h1{font-size:13pt;margin:0 0 4px} h2{font-size:11pt;margin:10px 0 4px;border-bottom:1px solid #000}
    h3{font-size:10pt;margin:8px 0 3px}
    table{border-collapse:collapse;margin:2px 0 6px} th,td{padding:1px 6px;text-align:left;vertical-align:top}
    td.n{text-align:right;white-space:nowrap} th.n{text-align:right}
    table.grid th,table.grid td{border-bottom:1px solid #888}
    abbr{text-decoration:none;border-bottom:1px dotted #000;cursor:help}
    .patient{font-weight:bold;margin:0 0 6px} .hint{font-size:8.5pt;margin:2px 0}
    .pics{display:flex;flex-wrap:wrap;gap:6px} .pics figure{margin:0}
    .pics img{width:200px;border:1px solid #000} figcaption{font-size:8pt}
    ol.notes{font-size:7.5pt;margin:4px 0 0;padding-left:16px;columns:2;column-gap:16px}
    svg text{font-family:sans-serif} svg.fit{max-width:100%;height:auto} figure.chart{margin:4px 0} .legend .key{margin-right:14px;white-space:nowrap;font-size:9pt}
    .sheet{width:180mm;height:266mm;position:relative;overflow:hidden;page-break-after:always;break-after:page}
    .sheet:last-child{page-break-after:auto;break-after:auto}
    .sheet header{border-bottom:1px solid #000;padding-bottom:2px;margin-bottom:4px}
    .sheet footer{position:absolute;bottom:0;left:0;right:0;border-top:1px solid #000;font-size:8pt;display:flex;justify-content:space-between}
    .sheet{font-size:8pt} .sheet table{font-size:7.5pt} .sheet h1{font-size:12pt} .sheet h2{font-size:9pt;margin:4px 0 2px}
    .sheet h3{font-size:8.5pt;margin:3px 0 1px} .sheet .pics img{width:36mm} .sheet .pics figure:first-child img{width:27mm} .sheet .lead{padding:1px 4px;margin:2px 0 3px}
    .sheet .one .pics img,.sheet .one .pics figure:first-child img{width:58mm} .sheet figcaption{font-size:7pt}
    .sheet .pics.with-sway figure.sway{width:min-content} .sheet .pics.with-sway figure.sway img{width:27mm}
    .sheet .one .pics.with-sway figure img,.sheet .one .pics.with-sway figure.sway img{width:40mm}
    .sheet .cols{display:flex;gap:5mm} .sheet .cols>div{flex:1} .sheet .patient{margin:0 0 2px}
    .sheet ol.notes{font-size:6.1pt;margin-bottom:6mm}
    @media print{body{margin:0} abbr{border-bottom:none}}
    @page{size:A4;margin:15mm}
  CSS

  # Collects the definitions used on a page and numbers them in order of first use.
  class Notes
    def initialize
      @keys = []
      @texts = {}
    end

    # The footnote number of a definition (added on first use).
    def number(key, text)
      unless @texts.key?(key)
        @keys << key
        @texts[key] = text
      end
      @keys.index(key) + 1
    end

    def empty?
      @keys.empty?
    end

    def html
      return "" if empty?
      "<ol class=\"notes\">" +
        @keys.map { |k| "<li>#{OstivPage.h(@texts[k])}</li>" }.join + "</ol>"
    end
  end

  module_function

  def h(text)
    text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub('"', "&quot;")
  end

  def num(value, decimals = nil)
    return "--" if value.nil?
    v = value.to_f
    return "--" unless v.finite?
    format("%.#{decimals || 2}f", v).tr(".", ",")
  end

  def notes
    Notes.new
  end

  def measure_label(key, notes)
    m = MEASURES.fetch(key)
    n = notes.number(key, "#{m.label}: #{m.definition}")
    "<abbr title=\"#{h(m.definition)}\">#{h(m.label)}</abbr><sup>#{n}</sup>"
  end

  def parse_date(text)
    return nil unless text.to_s =~ /\A(\d\d)\.(\d\d)\.(\d{4})(?: (\d\d)[.:](\d\d)[.:](\d\d))?/
    Time.new(Regexp.last_match(3).to_i, Regexp.last_match(2).to_i, Regexp.last_match(1).to_i,
             Regexp.last_match(4).to_i, Regexp.last_match(5).to_i, Regexp.last_match(6).to_i)
  rescue ArgumentError
    nil
  end

  def short_date(text)
    t = parse_date(text)
    t ? t.strftime("%d.%m.%Y") : "--"
  end

  # --- data ---

  def run_measurements
    names = OstivSession.get_tests || []
    ids = OstivSession.get_test_ids || []
    names.zip(ids).reject { |_, id| id.nil? }
  end

  def measurement_id(test)
    pairs = run_measurements
    selected = OstivSession.get_selected_id
    return selected if selected && pairs.include?([test, selected])
    pair = pairs.reverse.find { |name, _| name == test }
    pair && pair[1]
  end

  def analysis(test)
    id = measurement_id(test)
    id && analysis_by_id(id)
  end

  def analysis_by_id(id)
    OstivSession.load_measurement(id)
    a = DataList.get_analysis
    a.merge!(DataList.get_clinical_measures)
    a["duration_s"] = recorded_duration(a)
    a
  end

  def recorded_duration(a)
    first = a["range_first"].to_i
    last = a["range_last"].to_i
    return 0.0 if last <= first
    (DataList.get_t(last) - DataList.get_t(first)) / 1000.0
  end

  # recorded_duration of the loaded measurement over its stored range, without its analysis.
  def loaded_duration
    last = [OstivSession.get_data("OberGrenze").to_i, DataList.count - 1].min
    recorded_duration("range_first" => OstivSession.get_data("UnterGrenze").to_i, "range_last" => last)
  end

  # "09:35:58" of "dd.mm.yyyy hh.nn.ss"; the text itself when it is no date.
  def time_of(date)
    t = parse_date(date)
    t ? t.strftime("%H:%M:%S") : date.to_s
  end

  def column_labels(pairs)
    repeated = pairs.map(&:first).tally
    labels = pairs.map { |name, date| repeated[name] > 1 ? "#{name} #{time_of(date)}" : name }
    # Two of one name within the same second: numbered as well.
    twice = labels.tally
    seen = Hash.new(0)
    labels.map { |l| twice[l] > 1 ? "#{l} (#{seen[l] += 1})" : l }
  end

  def filter_hint(analyses)
    hz = analyses.compact.map { |a| a["lowpass_hz"].to_f }
    filtered = hz.select(&:positive?)
    what = if filtered.empty?
             "Standardmaße ungefiltert (der Tiefpass ist ausgeschaltet oder die Abtastrate zu niedrig)"
           elsif filtered.size == hz.size && filtered.uniq.size == 1
             "Standardmaße #{OstivQuotients.filter_text(filtered.first)} (ohne Phasenverschiebung)"
           else
             "Standardmaße teils #{OstivQuotients.filter_text(filtered.max)}, teils ungefiltert " \
               "(Abtastrate zu niedrig für den Tiefpass)"
           end
    "<p class=\"hint\">#{h(what)}; Kennwerte und Frequenzanteile ungefiltert.</p>"
  end

  def measurement_info
    g = ->(k) { OstivSession.get_data(k) }
    { id: g["ID"], session: g["SessionID"], program: g["Programm"], name: g["Name"],
      date: g["Datum"], duration: g["Messdauer"], feedback: g["Optisches_Feedback"],
      weight_kg: g["Gewicht"].to_i > 0 ? g["Gewicht"].to_i / 1000.0 : nil }
  end

  # --- building blocks ---

  def age_at(birth, date)
    b = parse_date(birth)
    d = parse_date(date)
    return nil unless b && d
    years = d.year - b.year
    years -= 1 if d.month < b.month || (d.month == b.month && d.day < b.day)
    years
  end

  # weight_kg: the weight measured with the test; the patient record's otherwise.
  def patient_line(date = nil, weight_kg = nil)
    p = ->(k) { OstivSession.get_patient_data(k) }
    return "<p class=\"patient\">Ohne Zuordnung zu einem Patienten</p>" if p["ID"].nil?
    parts = ["#{p['Name']}, #{p['Vorname']}"]
    age = date && age_at(p["Geburtsdatum"], date)
    parts << (age ? "#{age} Jahre am Testtag (geb. #{p['Geburtsdatum']})" : "geb. #{p['Geburtsdatum']}")
    parts << "#{p['Groesse']} cm" if p["Groesse"].to_i > 0
    if weight_kg
      parts << "#{num(weight_kg, 1)} kg (beim Test gewogen)"
    elsif p["Gewicht"].to_i > 0
      parts << "#{p['Gewicht']} kg"
    end
    "<p class=\"patient\">" + parts.map { |t| h(t) }.join(" · ") + "</p>"
  end

  def conditions_table(info, a)
    first = a["range_first"].to_i
    last = a["range_last"].to_i
    count = a["samples"].to_i
    range = "Messwert #{first + 1} bis #{last + 1} von #{count}"
    range += first.zero? && last == count - 1 ? " (ganze Messung)" : " (eingegrenzt)"
    rows = [["Programm", info[:program]], ["Teilmessung", info[:name]], ["Datum", info[:date]],
            ["Messdauer", "#{num(a['duration_s'], 1)} s vom ersten bis zum letzten Messwert des " \
                          "Auswertebereichs (eingestellt: #{info[:duration]} s)"],
            ["Abtastrate", "#{num(a['sampling_rate'], 1)} Hz"],
            ["Visuelles Feedback", info[:feedback] ? "ja" : "nein"],
            ["Auswertebereich", range]]
    # Broken time stamps: every number below reads "--"; say why here.
    faults = (a["notes"] || []).grep(/Zeitstempel/).map { |n| "<p class=\"hint\">#{h(n)}</p>" }.join
    "<table class=\"conditions\">" +
      rows.map { |k, v| "<tr><th>#{h(k)}</th><td>#{h(v)}</td></tr>" }.join + "</table>" + faults
  end

  def pictures(name, flags = { plate: true, diagram: true, fft: true })
    OstivSession.save_graphics(name)
    OstivSession.save_sway_picture(name) if flags[:plate]
    dir = ENV["TMP"] || ENV["TMPDIR"] || "/tmp"
    # The plate view at the station's zoom, and the sway at its own scale beside it.
    items = [[:plate, "_display.bmp", "Schwankungsbild (Draufsicht auf die Platte)"],
             [:plate, "_sway.bmp", "Statokinesigramm"], # its scale is written in the picture
             [:diagram, "_diagram.bmp", "Zeitverlauf"],
             [:fft, "_fft.bmp", "Frequenzspektrum (f in Hz)"]]
    figs = items.select { |key, _, _| flags[key] }.map do |_, suffix, caption|
      "<figure#{suffix == '_sway.bmp' ? ' class="sway"' : ''}><img alt=\"#{h(caption)}\" " \
        "src=\"file://#{h(File.join(dir, name + suffix))}\"><figcaption>#{h(caption)}</figcaption></figure>"
    end
    figs.empty? ? "" : "<div class=\"pics#{flags[:plate] ? ' with-sway' : ''}\">#{figs.join}</div>"
  end

  def measure_table(keys, columns, notes, caption = nil)
    head = "<tr><th>#{h(caption || 'Kennwert')}</th><th>Einheit</th>" +
           columns.map { |title, _| "<th class=\"n\">#{h(title)}</th>" }.join + "</tr>"
    body = keys.map do |k|
      m = MEASURES.fetch(k)
      "<tr><td>#{measure_label(k, notes)}</td><td>#{h(m.unit)}</td>" +
        columns.each_with_index.map do |(_, a), i|
          "<td class=\"n\" data-key=\"#{h(k)}\" data-col=\"#{i}\">#{num(a && a[k], m.decimals)}</td>"
        end.join + "</tr>"
    end.join
    "<table class=\"grid\">#{head}#{body}</table>"
  end

  # rows: [[label, numerator, denominator, definition, key], …]; the quotient with two
  # decimals (key names the measure in the cell's data-key "q:key").
  def quotient_table(rows, notes)
    body = rows.map do |label, a, b, definition, key|
      n = notes.number("q:#{label}", "#{label}: #{definition}")
      q = b.to_f > 0 && !a.nil? ? a.to_f / b.to_f : nil
      "<tr><td><abbr title=\"#{h(definition)}\">#{h(label)}</abbr><sup>#{n}</sup></td>" \
        "<td class=\"n\" data-key=\"q:#{h(key)}\">#{num(q, 2)}</td></tr>"
    end.join
    "<table class=\"grid\"><tr><th>Quotient</th><th class=\"n\">Wert</th></tr>#{body}</table>"
  end

  # The eight bands as relative bars (no numbers: their scale is arbitrary) and the four groups
  # with their percentages.
  def regulation_chart(a, notes)
    # A band the range holds no spectral line of is not given (NaN): "--" instead of a bar.
    vals = BANDS.map { |k, _| v = a[k].to_f; v.finite? ? v : nil }
    top = vals.compact.max.to_f
    w = 300
    bar = 28
    svg = +"<svg width=\"#{w}\" height=\"90\" role=\"img\" " \
            "aria-label=\"Anteile der Frequenzbänder\">"
    vals.each_with_index do |v, i|
      x = 10 + i * (bar + 8)
      svg << "<text x=\"#{x + bar / 2}\" y=\"66\" font-size=\"9\" text-anchor=\"middle\">--</text>" if v.nil?
      hgt = v && top > 0 ? (v / top * 60).round(1) : 0
      svg << "<rect x=\"#{x}\" y=\"#{70 - hgt}\" width=\"#{bar}\" height=\"#{hgt}\" fill=\"#fff\" " \
             "stroke=\"#000\"/><rect x=\"#{x}\" y=\"#{70 - hgt}\" width=\"#{bar}\" height=\"#{hgt}\" " \
             "fill=\"#000\" fill-opacity=\"0.35\"/>"
      svg << "<text x=\"#{x + bar / 2}\" y=\"84\" font-size=\"9\" text-anchor=\"middle\">#{BANDS[i][1]}</text>"
    end
    svg << "<line x1=\"6\" y1=\"70\" x2=\"#{w - 4}\" y2=\"70\" stroke=\"#000\"/></svg>"
    groups = GROUPS.map do |k|
      v = a[k].to_f
      len = v.finite? ? [[v, 0].max, 100].min * 1.2 : 0
      "<tr><td>#{measure_label(k, notes)}</td><td class=\"n\" data-key=\"#{h(k)}\">#{v.finite? ? "#{num(a[k], 1)} %" : '--'}</td>" \
        "<td><svg width=\"124\" height=\"10\" aria-hidden=\"true\">" \
        "<rect x=\"0\" y=\"1\" width=\"120\" height=\"8\" fill=\"#fff\" stroke=\"#000\"/>" \
        "<rect x=\"0\" y=\"1\" width=\"#{len.round(1)}\" height=\"8\" fill=\"#000\"/></svg></td></tr>"
    end.join
    hints = (a["notes"] || []).map { |n| "<p class=\"hint\">#{h(n)}</p>" }.join
    "<div>#{svg}<p class=\"hint\">Frequenzbänder (Hz, Balken relativ zum stärksten Band)</p>#{hints}</div>" \
      "<table class=\"grid\"><tr><th>Regulationsgruppe</th><th class=\"n\">Anteil</th><th></th></tr>#{groups}</table>"
  end

  DASHES = ["", "6,3", "2,2", "8,3,2,3"].freeze

  # Marker i at (x, y): circle, square, triangle, diamond; filled or open alternately.
  def marker(i, x, y)
    fill = (i / 4).even? ? "#000" : "#fff"
    case i % 4
    when 0 then "<circle cx=\"#{x}\" cy=\"#{y}\" r=\"3\" fill=\"#{fill}\" stroke=\"#000\"/>"
    when 1 then "<rect x=\"#{x - 3}\" y=\"#{y - 3}\" width=\"6\" height=\"6\" fill=\"#{fill}\" stroke=\"#000\"/>"
    when 2 then "<path d=\"M#{x} #{y - 4}L#{x + 4} #{y + 3}L#{x - 4} #{y + 3}Z\" fill=\"#{fill}\" stroke=\"#000\"/>"
    else "<path d=\"M#{x} #{y - 4}L#{x + 4} #{y}L#{x} #{y + 4}L#{x - 4} #{y}Z\" fill=\"#{fill}\" stroke=\"#000\"/>"
    end
  end

  # 1, 2 or 5 times a power of ten, at least raw.
  def nice_step(raw)
    return 1.0 unless raw.positive? && raw.finite?
    power = 10.0**Math.log10(raw).floor
    [1, 2, 5, 10].map { |f| f * power }.find { |v| v >= raw }
  end

  def line_chart(title, unit, series, decimals = 1)
    w = 560
    hgt = 200
    left = 56
    right = 10
    top = 10
    bottom = 36
    points = series.flat_map { |_, pts| pts }
    return "<p class=\"hint\">#{h(title)}: keine Werte.</p>" if points.empty?
    t0 = points.map { |t, _| t.to_f }.min
    t1 = points.map { |t, _| t.to_f }.max
    single = t1 <= t0
    if single # one visit: in the middle
      t0 -= 86_400
      t1 = t0 + 2 * 86_400
    end
    vmax = points.map { |_, v| v.to_f }.select(&:finite?).max.to_f
    vmax = 1.0 if vmax <= 0
    step = nice_step(vmax / 4)
    vmax = (vmax / step).ceil * step
    sx = ->(t) { (left + (t.to_f - t0) / (t1 - t0) * (w - left - right)).round(1) }
    sy = ->(v) { (top + (1 - v.to_f / vmax) * (hgt - top - bottom)).round(1) }
    svg = +"<svg width=\"#{w}\" height=\"#{hgt}\" viewBox=\"0 0 #{w} #{hgt}\" class=\"fit\" " \
            "role=\"img\" aria-label=\"#{h(title)}\">"
    (1..(vmax / step).round).each do |i|
      v = step * i
      y = sy[v]
      svg << "<line x1=\"#{left}\" y1=\"#{y}\" x2=\"#{w - right}\" y2=\"#{y}\" stroke=\"#000\" " \
             "stroke-opacity=\"0.2\"/><text x=\"#{left - 4}\" y=\"#{y + 3}\" font-size=\"9\" " \
             "text-anchor=\"end\">#{num(v, step < 1 ? (step < 0.1 ? 2 : 1) : 0)}</text>"
    end
    svg << "<line x1=\"#{left}\" y1=\"#{top}\" x2=\"#{left}\" y2=\"#{hgt - bottom}\" stroke=\"#000\"/>"
    svg << "<line x1=\"#{left}\" y1=\"#{hgt - bottom}\" x2=\"#{w - right}\" y2=\"#{hgt - bottom}\" stroke=\"#000\"/>"
    svg << "<text x=\"4\" y=\"#{top + 2}\" font-size=\"9\">#{h(unit)}</text>"
    ticks = single ? [[(t0 + t1) / 2, "middle"]] : [[t0, "start"], [(t0 + t1) / 2, "middle"], [t1, "end"]]
    ticks.each do |t, anchor|
      svg << "<text x=\"#{sx[t]}\" y=\"#{hgt - bottom + 14}\" font-size=\"9\" text-anchor=\"#{anchor}\">" \
             "#{Time.at(t).strftime('%d.%m.%Y')}</text>"
    end
    legend = []
    series.each_with_index do |(name, pts), i|
      sorted = pts.sort_by { |t, _| t.to_f }
      path = sorted.map { |t, v| "#{sx[t]},#{sy[v]}" }.join(" ")
      svg << "<polyline points=\"#{path}\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.2\"" +
             (DASHES[i % 4].empty? ? "" : " stroke-dasharray=\"#{DASHES[i % 4]}\"") + "/>"
      sorted.each do |t, v|
        svg << "<g><title>#{h(name)} #{Time.at(t.to_f).strftime('%d.%m.%Y')}: #{num(v, decimals)} #{h(unit)}</title>" \
               "#{marker(i, sx[t], sy[v])}</g>"
      end
      legend << "<span class=\"key\"><svg width=\"30\" " \
                "height=\"10\" aria-hidden=\"true\"><line x1=\"0\" y1=\"5\" x2=\"30\" y2=\"5\" " \
                "stroke=\"#000\"" + (DASHES[i % 4].empty? ? "" : " stroke-dasharray=\"#{DASHES[i % 4]}\"") +
                "/>#{marker(i, 15, 5)}</svg> #{h(name)}</span>"
    end
    svg << "</svg>"
    "<figure class=\"chart\"><figcaption><b>#{h(title)}</b></figcaption>#{svg}" \
      "<div class=\"legend\">#{legend.join}</div></figure>"
  end

  # --- pages ---

  def document(title, body)
    "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>#{h(title)}</title>" \
      "<style>#{STYLE}</style></head><body>#{body}</body></html>"
  end

  def sheet(header, body, footer)
    "<section class=\"sheet\"><header>#{header}</header>#{body}<footer>#{footer}</footer></section>"
  end
end

# encoding: utf-8
# The workbench's plug-in manager. Every other *.rb file in this folder is a plug-in: it defines
# a subclass of OstivPlugin, which registers it. The workbench calls the methods of the one
# PluginManager in $mgr; the manager asks each plug-in whether it serves the selected test
# program and lets the first that does write the two panes "Spezifische Kennwerte"
# ($summary_browser) and "Zusatzdaten" ($additional_data_browser) and the print summary
# ($print_summary_browser). A program without a plug-in of its own gets the general pages of
# OstivPlugin. Files in lib/ are shared helpers, not plug-ins (lib/ostiv_page.rb: the page
# building blocks). How to write a plug-in: README.md in this folder.
#
# Arguments are the program name and the measurement name of the selection, "xxx" where nothing
# is selected at that level. A run may hold several measurements of one name (free measurements,
# a repeated condition): the pages of a measurement show the one selected in the tree
# (OstivSession.get_selected_id), a run shows each in its own column.

require File.join($base_dir || File.dirname(File.expand_path(__FILE__)), "lib", "ostiv_page.rb")

# The base of every plug-in, with the general pages for a measurement, a run and a patient.
class OstivPlugin
  include OstivPage

  NOTHING = "xxx".freeze
  # Measurements on one printed A4 sheet of a run.
  PER_SHEET = 2

  # Kept when this file is loaded again (a second manager in one process): the plug-in files
  # are loaded once, so their classes register once.
  @registered ||= []
  class << self
    attr_reader :registered
  end

  def self.inherited(subclass)
    super
    OstivPlugin.registered << subclass
  end

  # True for the test programs this plug-in writes the pages of.
  def serves?(_program)
    false
  end

  def name
    self.class.name
  end

  # The quotients of a run of the program: [[label, numerator test, denominator test, measure
  # key, one-line definition], …]. None in general.
  def quotients(_program)
    []
  end

  # One sentence above the quotients: how to read them.
  def quotient_hint(_program)
    ""
  end

  # Extra sections of a measurement's page (HTML), after the standard measures.
  def measurement_extra(_program, _test, _notes)
    ""
  end

  def create_summary(program, test)
    show(summary_page(program, test), additional_page(program, test))
  end

  def init_visualisation(_program, _test)
    nil
  end

  def paint(_time)
    nil
  end

  # --- the screen pages ---

  def summary_page(program, test)
    page = if program == NOTHING then patient_page
           elsif test == NOTHING then run_page(program)
           else measurement_page(program, test)
           end
    # A plug-in written for the first version of this class writes the body of the page in
    # summary_body; `super` there gives the body of the general page.
    return page if method(:summary_body).owner == OstivPlugin
    title = page[%r{<title>(.*?)</title>}m, 1]
    "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>#{title}</title>" \
      "<style>#{STYLE}</style></head><body>#{summary_body(program, test)}</body></html>"
  end

  # The body of the general page of the selection (see summary_page).
  def summary_body(program, test)
    page = if program == NOTHING then patient_page
           elsif test == NOTHING then run_page(program)
           else measurement_page(program, test)
           end
    page[%r{<body>(.*)</body>}m, 1].to_s
  end

  # The sections of the first version of this class, kept for plug-ins that build on them.
  def patient_section
    keys = %w[Name Vorname Geburtsdatum Groesse Gewicht Einordnung Befunde Bemerkungen]
    rows = keys.map { |k| [k, OstivSession.get_patient_data(k)] }
    "<h2>Patient</h2>" + table(rows)
  end

  def session_section(program)
    tests = OstivSession.get_tests || []
    "<h2>#{h(program)}</h2>" + patient_section +
      "<h3>Teilmessungen</h3><ul>" + tests.map { |t| "<li>#{h(t)}</li>" }.join + "</ul>"
  end

  # Loads the measurement and shows its stored values and what DataList computes from it.
  def measurement_section(test)
    id = measurement_id(test)
    return "<p>Die Teilmessung #{h(test)} wurde nicht gefunden.</p>" if id.nil?
    OstivSession.load_measurement(id)
    seconds = loaded_duration
    rows = [["Bezeichnung", OstivSession.get_data("Name")],
            ["Datum", OstivSession.get_data("Datum")],
            ["Messdauer", "#{num(seconds, 1)} Sekunden aufgezeichnet (eingestellt: " \
                          "#{OstivSession.get_data('Messdauer')} Sekunden)"],
            ["Messwerte", DataList.count],
            ["Durchschnittsschwankung", number(DataList.get_average_deviation, "mm")],
            ["Durchschnittsgeschwindigkeit", number(DataList.get_average_speed, "mm/s")],
            ["Beschriebene Fläche", number(DataList.get_area, "cm²")],
            ["Visuelle Regulation", number(DataList.get_visual_regulation, "%")],
            ["Vestibuläre Regulation", number(DataList.get_vestibular_regulation, "%")],
            ["Muskuläre Regulation", number(DataList.get_muscular_regulation, "%")]]
    "<h3>#{h(test)}</h3>" + table(rows)
  end

  # Kept for plug-ins written for the first version of this class: a value with two decimals
  # and its unit.
  def number(value, unit)
    "#{num(value, 2)} #{unit}"
  end

  def measurement_page(program, test)
    notes = self.notes
    a = analysis(test)
    return document(screen_title(test), "<p>Die Teilmessung #{h(test)} wurde nicht gefunden.</p>") if a.nil?
    info = measurement_info
    picture = "ostiv_m#{info[:id].to_i}"
    body = "<h1>#{h(program)}: #{h(test)}</h1>" + patient_line(info[:date], info[:weight_kg]) +
           "<h2>Testbedingungen</h2>" + conditions_table(info, a) +
           "<h2>Bilder</h2>" + pictures(picture) +
           "<h2>Kennwerte</h2>" + measure_table(CHARACTERISTICS, [["Wert", a]], notes) +
           "<h2>Standardmaße</h2>" + filter_hint([a]) +
           "<p class=\"hint\">Höhere Werte von Geschwindigkeit, RMS, Spannweite und Flächen bedeuten " \
           "mehr Schwankung. Normwerte sind nicht hinterlegt; zum Vergleich dienen frühere Messungen " \
           "(Patient wählen: Verlauf).</p>" +
           measure_table(STANDARD_MEASURES, [["Wert", a]], notes, "Maß") +
           measurement_extra(program, test, notes) +
           "<h2>Frequenzanteile und Regulationsgruppen</h2>" + regulation_chart(a, notes) +
           "<h2>Begriffe</h2>" + notes.html
    document(screen_title("#{program}, #{test}"), body)
  end

  def run_page(program)
    notes = self.notes
    columns = run_columns
    date = columns.empty? ? nil : columns.first[2]
    body = "<h1>#{h(program)}#{date ? " vom #{h(short_date(date))}" : ''}</h1>" +
           patient_line(date, columns.empty? ? nil : columns.first[3])
    if columns.empty?
      body += "<p>Dieser Lauf enthält keine Teilmessung.</p>"
    else
      table_columns = columns.map { |t, a, _, _| [t, a] }
      body += columns.map { |t, a, d, _| "<p class=\"hint\">#{h(condition_line(t, a, d, @infos[t]))}</p>" }.join +
              quotient_section(program, columns, notes) +
              "<h2>Teilmessungen im Vergleich</h2>" +
              measure_table(STANDARD_MEASURES, table_columns, notes, "Standardmaß") +
              filter_hint(columns.map { |c| c[1] }) +
              measure_table(CHARACTERISTICS, table_columns, notes) +
              measure_table(GROUPS, table_columns, notes, "Regulationsgruppe")
    end
    document(screen_title(program), body + "<h2>Begriffe</h2>" + notes.html)
  end

  # Every run of the patient by date and the course of mean velocity and ellipse area per
  # condition (program and measurement name).
  def patient_page
    runs = OstivSession.get_runs || []
    filters = []
    body = "<h1>Verlauf</h1>" + patient_line
    return document(screen_title("Verlauf"), body + "<p>Für diesen Patienten gibt es keine Messungen.</p>") if runs.empty?
    rows = []
    velocity = Hash.new { |hash, k| hash[k] = [] }
    ellipse = Hash.new { |hash, k| hash[k] = [] }
    notes = self.notes
    runs.sort_by { |r| [parse_date(r["date"]) ? 0 : 1, parse_date(r["date"]).to_f, r["session"]] }.each do |run|
      run["ids"].each_with_index do |id, i|
        OstivSession.load_measurement(id)
        m = measurement_values
        filters << m if m
        # A visit is one point in time: both conditions of a run stand above its date.
        when_ = parse_date(run["date"]) || parse_date(OstivSession.get_data("Datum"))
        condition = "#{run['program']}: #{run['measurements'][i]}"
        if m && when_
          velocity[condition] << [when_, m["mean_velocity"]]
          ellipse[condition] << [when_, m["ellipse_area_95"]]
        end
        rows << [run, i, OstivSession.get_data("Datum"), m]
      end
    end
    # Names that repeat within a run carry the time of their measurement.
    labels = {}
    rows.group_by { |run, _, _, _| run["session"] }.each_value do |group|
      names = column_labels(group.map { |run, i, date, _| [run["measurements"][i], date] })
      group.each_with_index { |(run, i, _, _), k| labels[[run["session"], i]] = names[k] }
    end
    table = "<table class=\"grid\"><tr><th>Datum</th><th>Programm</th><th>Lauf</th><th>Teilmessung</th>" \
            "<th class=\"n\">#{measure_label('mean_velocity', notes)} (mm/s)</th>" \
            "<th class=\"n\">#{measure_label('ellipse_area_95', notes)} (mm²)</th></tr>" +
            rows.map do |run, i, date, m|
              span = run["ids"].size
              # The run's date, program and number once, beside all its measurements.
              lead = i.zero? ? "<td rowspan=\"#{span}\">#{h(short_date_time(run['date'] == '--' ? date : run['date']))}</td>" \
                               "<td rowspan=\"#{span}\">#{h(run['program'])}</td><td rowspan=\"#{span}\">#{run['session']}</td>" : ""
              "<tr>#{lead}<td>#{h(labels[[run['session'], i]])}</td>" \
                "<td class=\"n\" data-key=\"mean_velocity\" data-id=\"#{id_of(run, i)}\">" \
                "#{m ? num(m['mean_velocity'], 2) : 'zu kurz'}</td>" \
                "<td class=\"n\" data-key=\"ellipse_area_95\" data-id=\"#{id_of(run, i)}\">" \
                "#{m ? num(m['ellipse_area_95'], 1) : 'zu kurz'}</td></tr>"
            end.join + "</table>"
    visits = runs.map { |r| short_date(r["date"]) }.uniq.size
    body += "<p class=\"lead\">#{count_text(runs.size, 'Lauf', 'Läufe')} mit " \
            "#{count_text(rows.size, 'Teilmessung', 'Teilmessungen')} an " \
            "#{count_text(visits, 'Tag', 'Tagen')}. Kleinere Werte bedeuten ruhigeres Stehen; " \
            "jede Linie ist eine Bedingung (Programm und Teilmessung)." +
            (visits < 2 ? " Für einen Verlauf sind Messungen an mindestens zwei Tagen nötig." : "") +
            "</p>" + filter_hint(filters) +
            line_chart("Mittlere Geschwindigkeit gesamt", "mm/s", velocity.to_a, 2) +
            line_chart("Ellipsenfläche 95 %", "mm²", ellipse.to_a, 1) +
            "<h2>Alle Läufe</h2>" + table + "<h2>Begriffe</h2>" + notes.html
    document(screen_title("Verlauf"), body)
  end

  def additional_page(program, test)
    if program == NOTHING
      keys = [%w[Einordnung Einordnung], %w[Befunde Befunde], %w[Bemerkungen Bemerkungen]]
      rows = keys.map { |k, label| [label, OstivSession.get_patient_data(k)] }
      return document("Zusatzdaten", "<h2>Patient</h2>" + table(rows))
    end
    return document("Zusatzdaten", "<p>Keine Teilmessung gewählt.</p>") if test == NOTHING
    id = measurement_id(test)
    return document("Zusatzdaten", "<p>Die Teilmessung #{h(test)} wurde nicht gefunden.</p>") if id.nil?
    OstivSession.load_measurement(id)
    rows = [["Bemerkungen", OstivSession.get_data("Bemerkungen")]]
    document("Zusatzdaten", "<h2>#{h(test)}</h2>" + table(rows) + additional_data_html)
  end

  # The control script's additional data: one row per "key: value" line (label | value with its
  # unit), its ";" lines as a grid below; the raw text where the workbench offers no split.
  def additional_data_html
    raw = OstivSession.get_data("ZusatzDaten").to_s
    data = OstivSession.respond_to?(:get_additional_data) ? OstivSession.get_additional_data : nil
    return table([["Zusatzdaten", raw]]) if data.nil?
    return table([["Zusatzdaten", ""]]) if data["rows"].empty? && data["table"].empty?
    html = "<h3>Zusatzdaten</h3>"
    unless data["rows"].empty?
      html += table(data["rows"].map { |label, value, unit| [label, unit.empty? ? value : "#{value} #{unit}"] })
    end
    unless data["table"].empty?
      header, *lines = data["table"]
      html += "<table class=\"grid\"><tr>" + header.map { |c| "<th>#{h(c)}</th>" }.join + "</tr>" +
              lines.map { |l| "<tr>" + l.map { |c| "<td>#{h(c)}</td>" }.join + "</tr>" }.join + "</table>"
    end
    html
  end

  # --- the print summary ---

  # One A4 sheet for a measurement; a run on sheets of up to PER_SHEET measurements. The header
  # carries the patient (when asked) and the date; the footer the version and the page number.
  def create_print_summary(program, test, flags)
    html = print_summary(program, test, flags)
    $print_summary_browser.load_html_string(html) if $print_summary_browser
    html
  end

  def print_summary(program, test, flags)
    all = test == NOTHING ? run_columns : single_column(test)
    groups = all.each_slice(PER_SHEET).to_a
    groups = [[]] if groups.empty?
    version = OstivSession.respond_to?(:get_version) ? OstivSession.get_version : ""
    filtered = OstivQuotients.filter_text(all.map { |c| c[1]["lowpass_hz"].to_f }.max)
    sheets = groups.each_with_index.map do |columns, index|
      notes = self.notes
      date = columns.empty? ? nil : columns.first[2]
      header = "<h1>#{h(program)}#{test == NOTHING ? '' : ": #{h(test)}"}</h1>" +
               (flags[:patient] ? patient_line(date, columns.empty? ? nil : columns.first[3]) : "") +
               columns.map { |t, a, d, _| "<p class=\"hint\">#{h(condition_line(t, a, d, @infos[t]))}</p>" }.join
      last = index == groups.size - 1 && test == NOTHING
      body = print_body(program, columns, flags, notes, last ? all : nil)
      footer = "<span>Ostiv #{h(version)} · Standardmaße #{h(filtered)} · erstellt am " \
               "#{Time.now.strftime('%d.%m.%Y')}</span><span>Seite #{index + 1} von #{groups.size}</span>"
      sheet(header, body + notes.html, footer)
    end
    document("Zusammenfassung", sheets.join)
  end

  # run_columns: the quotients of the run below the tables (the last sheet of a run); nil
  # without. Each measurement is loaded before its pictures are drawn: save_graphics draws the
  # loaded one.
  def print_body(program, columns, flags, notes, run_columns = nil)
    return "<p>Keine Teilmessung.</p>" if columns.empty?
    pics = { plate: flags[:visualisation], diagram: flags[:diagram], fft: flags[:fft] }
    body = +""
    if pics.values.any?
      # One measurement has the room for larger pictures.
      body << (columns.size == 1 ? "<div class=\"one\">" : "<div>")
      columns.each do |t, _, _, _, _, id|
        body << "<h3>#{h(t)}</h3>" if columns.size > 1
        OstivSession.load_measurement(id)
        body << pictures("ostiv_m#{id.to_i}", pics)
      end
      body << "</div>"
    end
    table_columns = columns.map { |t, a, _, _| [t, a] }
    left = +""
    right = +""
    if flags[:specific]
      left << measure_table(STANDARD_MEASURES, table_columns, notes, "Standardmaß") +
              filter_hint(columns.map { |c| c[1] })
    end
    right << measure_table(CHARACTERISTICS, table_columns, notes) if flags[:characteristics]
    right << measure_table(GROUPS, table_columns, notes, "Regulationsgruppe") if flags[:fft]
    right << quotient_section(program, run_columns, notes) if flags[:specific] && run_columns
    body << "<div class=\"cols\"><div>#{left}</div><div>#{right}</div></div>" unless (left + right).empty?
    body
  end

  # --- helpers of the pages ---

  # The measurements of the current run: [[heading, analysis, date, weight kg, name, ID], …] in
  # tree order; the heading is the name, with the time where the name repeats in the run.
  def run_columns
    columns = run_measurements.map do |name, id|
      a = analysis_by_id(id)
      [name, a, OstivSession.get_data("Datum"), measurement_info, id]
    end
    labels = column_labels(columns.map { |name, _, date, _, _| [name, date] })
    @infos = {}
    columns.each_with_index.map do |(name, a, date, info, id), i|
      @infos[labels[i]] = info
      [labels[i], a, date, info[:weight_kg], name, id]
    end
  end

  # The measurement of that name as a print column (see run_columns); none when it is missing.
  def single_column(test)
    id = measurement_id(test)
    return [] if id.nil?
    a = analysis_by_id(id)
    info = measurement_info
    @infos = { test => info }
    [[test, a, OstivSession.get_data("Datum"), info[:weight_kg], test, id]]
  end

  def quotient_section(program, columns, notes)
    defs = quotients(program)
    return "" if defs.empty?
    # A name that repeats in the run: its last measurement, as load_data_list finds it.
    by_name = {}
    columns.each { |label, a, _, _, name| by_name[name || label] = a }
    rows = defs.map do |label, num_test, den_test, key, definition|
      [label, by_name[num_test] && by_name[num_test][key], by_name[den_test] && by_name[den_test][key],
       definition, key]
    end
    missing = defs.flat_map { |_, a, b, _, _| [a, b] }.uniq.reject { |t| by_name.key?(t) }
    hint = quotient_hint(program)
    "<h2>Quotienten</h2>" + (hint.empty? ? "" : "<p class=\"lead\">#{h(hint)}</p>") +
      quotient_table(rows, notes) +
      (missing.empty? ? "" : "<p class=\"hint\">Es fehlt: #{missing.map { |t| h(t) }.join(', ')}.</p>")
  end

  # The standard measures of the loaded measurement after the clinical low-pass; nil when it is
  # too short to compute them.
  def measurement_values
    DataList.get_clinical_measures
  rescue StandardError
    nil
  end

  # "Augen offen: 13.12.2026 09.00.05, 30,0 s aufgezeichnet, 100,0 Hz, ohne visuelles Feedback,
  # Messwert 1 bis 3000 von 3000"
  def condition_line(test, a, date, info)
    "#{test}: #{date}, #{num(a['duration_s'], 1)} s aufgezeichnet, #{num(a['sampling_rate'], 1)} Hz, " \
      "#{info[:feedback] ? 'mit visuellem' : 'ohne visuelles'} Feedback, " \
      "Messwert #{a['range_first'].to_i + 1} bis #{a['range_last'].to_i + 1} von #{a['samples'].to_i}"
  end

  # "25.10.2026 09:00" from "25.10.2026 09.00.05"; the text itself when it is no date.
  def short_date_time(text)
    t = parse_date(text)
    t ? t.strftime("%d.%m.%Y %H:%M") : text.to_s
  end

  # The title of a page of the pane "Spezifische Kennwerte" (proposed as the name when it is
  # saved).
  def screen_title(what)
    "Spezifische Kennwerte – #{what}"
  end

  def count_text(n, one, many)
    "#{n} #{n == 1 ? one : many}"
  end

  def id_of(run, index)
    run["ids"][index].to_i
  end

  def table(rows)
    "<table>" + rows.map { |k, v| "<tr><th>#{h(k)}</th><td>#{h(v.nil? || v == '' ? '--' : v)}</td></tr>" }.join +
      "</table>"
  end

  # Kept for plug-ins written against the first version of this file.
  def page(title, body)
    document(title, body)
  end

  def show(summary, additional)
    $summary_browser.load_html_string(summary) if $summary_browser
    $additional_data_browser.load_html_string(additional) if $additional_data_browser
  end
end

class PluginManager
  attr_reader :plugins

  def initialize
    @plugins = []
    @general = OstivPlugin.new
  end

  # Loads every plug-in file of this folder (in name order) and creates one of each plug-in. A
  # file or a plug-in that fails is logged and left out; the others still load.
  def register_plugins
    Dir.glob(File.join($base_dir, "*.rb")).sort.each do |file|
      next if File.basename(file) == "PluginManager.rb"
      begin
        require file
      rescue ScriptError, StandardError => e
        Logger.log_error("PluginManager: #{File.basename(file)}: #{e.message}")
      end
    end
    @plugins = OstivPlugin.registered.map do |cls|
      cls.new
    rescue ScriptError, StandardError => e
      Logger.log_error("PluginManager: #{cls.name}: #{e.message}")
      nil
    end.compact
    Logger.log_string("PluginManager: #{@plugins.map(&:name).join(', ')}")
    @plugins.size
  end

  # A plug-in that raises shows its error in both panes; the next selection asks it again and
  # the other plug-ins are not affected.
  def create_summary(program, test)
    plugin = plugin_for(program)
    plugin.create_summary(program, test)
  rescue ScriptError, StandardError => e
    page = error_page(plugin, e)
    $summary_browser.load_html_string(page) if $summary_browser
    $additional_data_browser.load_html_string(page) if $additional_data_browser
    nil
  end

  def init_visualisation(program, test)
    plugin_for(program).init_visualisation(program, test)
  rescue ScriptError, StandardError => e
    Logger.log_error("PluginManager: #{plugin_name(program)}.init_visualisation: #{e.message}")
    nil
  end

  def paint(time)
    @plugins.each do |p|
      p.paint(time)
    rescue ScriptError, StandardError => e
      Logger.log_error("PluginManager: #{p.name}.paint: #{e.message}")
    end
    nil
  end

  def create_print_summary(program, test, patient, visualisation, diagram, characteristics, fft,
                           specific)
    flags = { patient: patient, visualisation: visualisation, diagram: diagram,
              characteristics: characteristics, fft: fft, specific: specific }
    # An error here reaches the caller: a summary must not be printed or saved with an error
    # page in place of the patient's values (the print dialog shows the error, ostiv-report
    # ends with it).
    plugin_for(program).create_print_summary(program, test, flags)
  end

  private

  def plugin_for(program)
    @plugins.find do |p|
      p.serves?(program)
    rescue StandardError => e
      Logger.log_error("PluginManager: #{p.name}.serves?: #{e.message}")
      false
    end || @general
  end

  def plugin_name(program)
    plugin_for(program).name
  end

  def error_page(plugin, error)
    name = plugin ? plugin.name : "PluginManager"
    Logger.log_error("PluginManager: #{name}: #{error.class}: #{error.message}")
    where = (error.backtrace || []).first.to_s
    OstivPage.document("Fehler im Plug-in",
                       "<h1>Fehler im Plug-in #{OstivPage.h(name)}</h1>" \
                       "<p>Die Seite konnte nicht erstellt werden:</p>" \
                       "<p><b>#{OstivPage.h(error.message)}</b> (#{OstivPage.h(error.class)})</p>" \
                       "<p class=\"hint\">#{OstivPage.h(where)}</p>" \
                       "<p>Die anderen Plug-ins und die übrigen Seiten der Testauswertung sind " \
                       "davon nicht betroffen.</p>")
  end
end

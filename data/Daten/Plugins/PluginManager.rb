# encoding: utf-8
# The workbench's plug-in manager. Every other *.rb file in this folder is a plug-in: it defines
# a subclass of OstivPlugin, which registers it. The workbench calls the methods of the one
# PluginManager in $mgr; the manager asks each plug-in whether it serves the selected test
# program and lets the first that does write the two panes "Spezifische Kennwerte"
# ($summary_browser) and "Zusatzdaten" ($additional_data_browser). A program without a plug-in
# of its own gets the general pages of OstivPlugin.
#
# Arguments are the program name and the measurement name of the selection, "xxx" where nothing
# is selected at that level.

# The base of every plug-in, with the general pages and the helpers the plug-ins share.
class OstivPlugin
  NOTHING = "xxx".freeze

  @registered = []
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

  def create_summary(program, test)
    show(summary_page(program, test), additional_page(program, test))
  end

  def init_visualisation(_program, _test)
    nil
  end

  def paint(_time)
    nil
  end

  def create_print_summary(program, test, flags)
    html = page("Zusammenfassung", [
      (flags[:patient] ? patient_section : ""),
      (flags[:specific] ? summary_body(program, test) : ""),
      (flags[:characteristics] && test != NOTHING ? measurement_section(test) : "")
    ].join)
    $print_summary_browser.load_html_string(html) if $print_summary_browser
    html
  end

  # --- the general pages ---

  def summary_page(program, test)
    page("Spezifische Kennwerte", summary_body(program, test))
  end

  def summary_body(program, test)
    return patient_section if program == NOTHING
    return session_section(program) if test == NOTHING
    session_section(program) + measurement_section(test)
  end

  def additional_page(program, test)
    return page("Zusatzdaten", "<p>Keine Teilmessung gewählt.</p>") if program == NOTHING || test == NOTHING
    OstivSession.load_data_list(test)
    rows = [["Bemerkungen", OstivSession.get_data("Bemerkungen")],
            ["Zusatzdaten", OstivSession.get_data("ZusatzDaten")]]
    page("Zusatzdaten", "<h2>#{h(test)}</h2>" + table(rows))
  end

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
    OstivSession.load_data_list(test)
    return "<p>Die Teilmessung #{h(test)} wurde nicht gefunden.</p>" if OstivSession.get_data("ID").nil?
    rows = [["Bezeichnung", OstivSession.get_data("Name")],
            ["Datum", OstivSession.get_data("Datum")],
            ["Messdauer", "#{OstivSession.get_data('Messdauer')} Sekunden"],
            ["Messwerte", DataList.count],
            ["Durchschnittsschwankung", number(DataList.get_average_deviation, "mm")],
            ["Durchschnittsgeschwindigkeit", number(DataList.get_average_speed, "mm/s")],
            ["Beschriebene Fläche", number(DataList.get_area, "cm²")],
            ["Visuelle Regulation", number(DataList.get_visual_regulation, "%")],
            ["Vestibuläre Regulation", number(DataList.get_vestibular_regulation, "%")],
            ["Muskuläre Regulation", number(DataList.get_muscular_regulation, "%")]]
    "<h3>#{h(test)}</h3>" + table(rows)
  end

  # --- helpers ---

  def show(summary, additional)
    $summary_browser.load_html_string(summary) if $summary_browser
    $additional_data_browser.load_html_string(additional) if $additional_data_browser
  end

  def h(text)
    text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub('"', "&quot;")
  end

  # German decimal comma, two decimals.
  def number(value, unit)
    format("%.2f", value.to_f).tr(".", ",") + " " + unit
  end

  def table(rows)
    "<table>" + rows.map { |k, v| "<tr><th>#{h(k)}</th><td>#{h(v.nil? ? '--' : v)}</td></tr>" }.join +
      "</table>"
  end

  def page(title, body)
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>#{h(title)}</title>" \
      "<style>body{font-family:sans-serif;font-size:10pt} th{text-align:left;padding-right:1em}" \
      "</style></head><body>#{body}</body></html>"
  end
end

class PluginManager
  attr_reader :plugins

  def initialize
    @plugins = []
    @general = OstivPlugin.new
  end

  # Loads every plug-in file of this folder (in name order) and creates one of each plug-in.
  def register_plugins
    Dir.glob(File.join($base_dir, "*.rb")).sort.each do |file|
      next if File.basename(file) == File.basename(__FILE__)
      begin
        require file
      rescue ScriptError, StandardError => e
        Logger.log_error("PluginManager: #{File.basename(file)}: #{e.message}")
      end
    end
    @plugins = OstivPlugin.registered.map(&:new)
    Logger.log_string("PluginManager: #{@plugins.map(&:name).join(', ')}")
    @plugins.size
  end

  def create_summary(program, test)
    plugin_for(program).create_summary(program, test)
  end

  def init_visualisation(program, test)
    plugin_for(program).init_visualisation(program, test)
  end

  def paint(time)
    @plugins.each { |p| p.paint(time) }
    nil
  end

  def create_print_summary(program, test, patient, visualisation, diagram, characteristics, fft,
                           specific)
    flags = { patient: patient, visualisation: visualisation, diagram: diagram,
              characteristics: characteristics, fft: fft, specific: specific }
    plugin_for(program).create_print_summary(program, test, flags)
  end

  private

  def plugin_for(program)
    @plugins.find { |p| p.serves?(program) } || @general
  end
end

# encoding: utf-8
# mCTSIB (modified clinical test of sensory interaction on balance): four conditions in this
# order, each lasting "Messdauer" seconds (30 by default): firm surface eyes open, firm surface
# eyes closed, foam eyes open, foam eyes closed. Before each condition a dialog asks to begin
# (the platform's key 2 presses its first button); no visual feedback while recording. After a
# condition a second dialog offers to accept it or to repeat it: the try stays in the station's
# memory until it is accepted, so only accepted conditions are saved, each as a measurement of
# its own named after the condition.
#
# Additional data of each condition ("ZusatzDaten"), lines "key: value", numbers with a point:
#   Format: mCTSIB 1
#   Bedingung: 2
#   Versuch: 1                         (the accepted try; 2 after one repetition)
#   Mittlere_Geschwindigkeit_mm_s: 8.42
#   Tiefpass_Hz: 10                    (the low-pass before the velocity; 0: unfiltered)
# The summary (station and workbench plug-in) shows the mean velocity per condition (the standard
# measure "mean_velocity" after the clinical low-pass, DataList.get_clinical_measures), the
# composite (the mean of the four) and the quotients of conditions 2, 3 and 4 over condition 1
# as Daten/Plugins/lib/quotients.rb defines them.
require File.expand_path("../../Plugins/lib/quotients.rb", __dir__)

class ControlScript
  RESOLUTION = 10 # ms per sample
  DEFAULT_SECONDS = 30
  CONDITIONS = [
    ["Fester Boden, Augen offen",
     "Bitte auf festem Boden ruhig stehen, Arme hängen lassen, geradeaus schauen."],
    ["Fester Boden, Augen geschlossen",
     "Bitte auf festem Boden ruhig stehen und die Augen geschlossen halten."],
    ["Schaumstoff, Augen offen",
     "Bitte auf das Schaumstoffkissen stellen, ruhig stehen und geradeaus schauen."],
    ["Schaumstoff, Augen geschlossen",
     "Bitte auf dem Schaumstoffkissen ruhig stehen und die Augen geschlossen halten."]
  ].freeze

  def program_start
    @state = :idle
    Ostiv.set_test_parameters(CONDITIONS[0][0], "mCTSIB", DEFAULT_SECONDS, false, Ostiv.get_zoom,
                              RESOLUTION)
    Ostiv.set_button_text("Test starten")
    Ostiv.set_label_text("mCTSIB: Bitte auf die Platte stellen.")
    show_instructions("mCTSIB: vier Bedingungen zu je #{DEFAULT_SECONDS} s. " \
                      "Mit „Test starten“ beginnt die erste Bedingung.")
  end

  def go
    case @state
    when :idle, :done then start_test
    when :recording then abort_test("Test abgebrochen; die angenommenen Bedingungen sind gespeichert.")
    when :save_failed then accept
    end
  end

  def event_handler(id, _what)
    @choice = id
    @dialog.close if @dialog
  end

  def platform_lost
    return unless @state == :recording
    Ostiv.enable_data_list(false)
    @state = :idle
    Ostiv.set_button_text("Test starten")
    Ostiv.set_label_text("Verbindung zur Messplattform unterbrochen: #{CONDITIONS[@condition][0]} " \
                         "nicht gespeichert.")
  end

  def timer_function
    return unless @state == :recording && DataList.count > 0
    elapsed = Ostiv.get_current_timestamp - DataList.get_t(0)
    if elapsed >= @seconds * 1000
      finish_condition
    else
      left = [@seconds - (elapsed / 1000.0).floor, 0].max
      Ostiv.set_label_text("#{CONDITIONS[@condition][0]}: noch #{left} s")
    end
  end

  def paint(_x, _y)
  end

  private

  def start_test
    @speeds = []
    @durations = []
    @test_time = Time.now
    @tries = [0, 0, 0, 0]
    ask_to_begin(0)
  end

  def ask_to_begin(condition)
    @condition = condition
    @state = :asking
    name, text = CONDITIONS[condition]
    show_instructions(text)
    return abort_test("Test abgebrochen.") unless choose("Bedingung #{condition + 1} von 4: #{name}. #{text}",
                                                         "Bedingung beginnen", "Test abbrechen") == 0
    @seconds = Ostiv.get_duration
    @tries[condition] += 1
    Ostiv.set_test_parameters(name, "mCTSIB", @seconds, false, Ostiv.get_zoom, RESOLUTION)
    Ostiv.enable_data_list(true)
    @state = :recording
    Ostiv.set_button_text("Test abbrechen")
    Ostiv.set_label_text("#{name}: noch #{@seconds} s")
  end

  def finish_condition
    Ostiv.enable_data_list(false)
    t0 = DataList.get_t(0)
    DataList.clip(t0, t0 + @seconds * 1000)
    measures = DataList.get_clinical_measures
    speed = measures[OstivQuotients::MCTSIB_KEY]
    seconds = recorded_seconds
    @state = :reviewing
    name = CONDITIONS[@condition][0]
    answer = choose(format("%s: mittlere Geschwindigkeit %s mm/s (Aufzeichnung %s s). " \
                           "Bedingung übernehmen?", name, num("%.2f", speed), num("%.1f", seconds)),
                    "Übernehmen", "Wiederholen")
    if answer == 0
      @speeds[@condition] = speed
      @lowpass = measures["lowpass_hz"].to_f
      @durations[@condition] = seconds
      sway_picture(@condition)
      Ostiv.set_additional_data(format("Format: mCTSIB 1\nBedingung: %d\nVersuch: %d\n" \
                                       "Mittlere_Geschwindigkeit_mm_s: %.2f\nTiefpass_Hz: %g",
                                       @condition + 1, @tries[@condition], speed, @lowpass))
      accept
    else
      Logger.log_string("mCTSIB: #{name} wird wiederholt")
      ask_to_begin(@condition)
    end
  end

  # Saves the accepted try; a failed save can be repeated with the button.
  def accept
    begin
      Ostiv.save_test_data
    rescue StandardError => e
      @state = :save_failed
      Ostiv.set_button_text("Erneut speichern")
      Ostiv.set_label_text("Speichern fehlgeschlagen: #{e.message}")
      return
    end
    Logger.log_string("mCTSIB: #{CONDITIONS[@condition][0]} gespeichert")
    if @condition + 1 < CONDITIONS.size
      ask_to_begin(@condition + 1)
    else
      @state = :done
      Ostiv.set_button_text("Test starten")
      Ostiv.set_label_text(format("mCTSIB beendet. Gesamtwert %s mm/s", num("%.2f", composite)))
      show_instructions("Der Test ist beendet. Sie können die Platte verlassen.")
      show_summary
    end
  end

  # A modal dialog with a text and two buttons; the index of the button pressed, or nil.
  def choose(text, first, second)
    @dialog = Dialog.new(560, 300)
    @dialog.add_label(text)
    ids = [@dialog.add_button(first), @dialog.add_button(second)]
    @dialog.adjust_height
    @choice = nil
    @dialog.show
    ids.index(@choice)
  end

  def abort_test(text)
    Ostiv.enable_data_list(false) if @state == :recording
    @state = :idle
    Ostiv.set_button_text("Test starten")
    Ostiv.set_label_text(text)
  end

  # First to last sample of what is evaluated (the condition after clipping), in seconds.
  def recorded_seconds
    n = DataList.count
    n > 1 ? (DataList.get_t(n - 1) - DataList.get_t(0)) / 1000.0 : 0.0
  end

  # The accepted condition's sway at its own scale, for the summary; a picture that cannot be
  # written leaves a gap there (logged), never the test.
  def sway_picture(condition)
    Ostiv.save_sway_picture("ostiv_mctsib_#{condition + 1}")
  rescue StandardError => e
    Logger.log_warning("mCTSIB: kein Schwankungsbild (#{e.message})") rescue nil
  end

  # The picture itself, not a link to the temporary file that the next test overwrites.
  def picture_url(condition)
    dir = File.expand_path(ENV.fetch("TMP"))
    "data:image/bmp;base64," +
      [File.binread(File.join(dir, "ostiv_mctsib_#{condition + 1}_sway.bmp"))].pack("m0")
  rescue StandardError
    ""
  end

  def composite
    @speeds.sum / @speeds.size
  end

  def num(fmt, value)
    format(fmt, value).tr(".", Ostiv.get_decimal_separator)
  end

  def html(text)
    text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;")
  end

  def show_instructions(text)
    return unless $top_browser
    $top_browser.load_html_string(
      "<html><head><meta charset='utf-8'><title>mCTSIB</title></head>" \
      "<body style='font-family: sans-serif; background: #f3f3f3; margin: 12px 16px'>" \
      "<h2 style='margin: 0 0 8px 0'>mCTSIB</h2>" \
      "<p style='font-size: 22px; margin: 0'>#{html(text)}</p></body></html>")
  end

  def patient(column)
    Ostiv.get_patient_data(column).to_s
  end

  def birth_date
    b = patient("Geburtsdatum")
    b =~ /\A(\d{4})-(\d\d)-(\d\d)/ ? "#{$3}.#{$2}.#{$1}" : b
  end

  # Patient, program and date in the title: it names the printed document and is the proposed
  # file name.
  def summary_title
    t = @test_time || Time.now
    ["mCTSIB", patient("Name"), patient("Vorname"), t.strftime("%Y-%m-%d %H-%M")]
      .reject(&:empty?).join(" ").tr("/\\:", "___")
  end

  # Who was tested and when, as the Rombergtest's summary names them.
  def summary_header
    t = @test_time || Time.now
    name = [patient("Name"), patient("Vorname")].reject(&:empty?).join(", ")
    rows = [["Patient", name], ["Geburtsdatum", birth_date], ["Programm", "mCTSIB"],
            ["Datum", t.strftime("%d.%m.%Y %H:%M")]]
    "<table class='head'>" + rows.map { |k, v| "<tr><th>#{k}</th><td>#{html(v)}</td></tr>" }.join +
      "</table>"
  end

  def summary_html
    base = @speeds[0]
    rows = CONDITIONS.each_with_index.map { |(name, _), i|
      q = i.zero? ? "" : (OstivQuotients.ratio(@speeds[i], base) ? num("%.2f", OstivQuotients.ratio(@speeds[i], base)) : "--")
      "<tr><td>#{html(name)}</td><td>#{num('%.1f', @durations[i].to_f)}</td><td>#{num('%.2f', @speeds[i])}</td>" \
        "<td>#{q}</td></tr>"
    }.join
    pictures = CONDITIONS.each_with_index.map { |(name, _), i|
      "<figure style='display: inline-block'><img src='#{picture_url(i)}' width='240' " \
        "alt='Statokinesigramm #{html(name)}'><figcaption>#{html(name)}</figcaption></figure>"
    }.join
    "<!DOCTYPE html><html lang='de'><head><meta charset='utf-8'><title>#{html(summary_title)}</title>" \
      "<style>body { font-family: sans-serif; margin: 16px 24px } td, th { padding: 4px 12px; " \
      "border-bottom: 1px solid #ccc; text-align: right } td:first-child, th:first-child { text-align: left } " \
      "table.head th, table.head td { text-align: left; border: none; padding: 2px 12px 2px 0 }</style>" \
      "</head><body><h1>mCTSIB</h1>#{summary_header}<table><tr><th>Bedingung</th>" \
      "<th>Aufgezeichnete Dauer (s)</th><th>Mittlere Geschwindigkeit gesamt (mm/s)</th>" \
      "<th>Quotient Bedingung / Bedingung 1</th></tr>#{rows}" \
      "<tr><th>Gesamtwert</th><th></th><th>#{num('%.2f', composite)}</th><th></th></tr></table>" \
      "<p>Mittlere Geschwindigkeit gesamt #{html(OstivQuotients.filter_text(@lowpass))}; Quotient: " \
      "#{html(OstivQuotients.mctsib_label(2).sub(' 2 ', ' n '))}.</p>#{pictures}</body></html>"
  end

  def show_summary
    return unless $summary_browser
    $summary_browser.load_html_string(summary_html)
    Ostiv.show_summary
  end
end

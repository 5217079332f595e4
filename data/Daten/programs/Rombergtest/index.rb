# encoding: utf-8
# Rombergtest: the person stands still with eyes open, then, after a prompt, with eyes closed.
# Each phase lasts the duration shown in "Messdauer" (seconds) and is saved as a measurement of
# its own ("Augen offen", "Augen geschlossen"); the second carries the Romberg quotients (eyes
# closed divided by eyes open) in its additional data. The summary's measures are the standard
# measures after the clinical low-pass (DataList.get_clinical_measures) and its quotients those
# of Daten/Plugins/lib/quotients.rb, the same as on the workbench's pages.
# The top pane shows the instructions; a dialog asks before the eyes-closed phase (the
# platform's key 2 answers it); the summary window shows both measurements with their pictures.
# "Optisches Feedback" is off when the program starts, as the test is one of standing without
# visual cues (the person must not watch their own sway); the operator may switch it on before a
# phase, each phase is stored with the setting it ran with, and the summary says which.
require File.expand_path("../../Plugins/lib/quotients.rb", __dir__)

class ControlScript
  RESOLUTION = 10  # ms per sample
  COUNTDOWN = 5    # seconds between the prompt and the eyes-closed phase
  PHASES = [
    ["Augen offen", "Bitte ruhig stehen und geradeaus schauen (Augen offen)."],
    ["Augen geschlossen", "Bitte ruhig stehen, Augen geschlossen halten."]
  ].freeze
  PICTURES = ["ostiv_romberg_offen", "ostiv_romberg_geschlossen"].freeze

  def program_start
    @state = :idle
    @results = []
    @feedback = []
    Ostiv.set_test_parameters(PHASES[0][0], "", Ostiv.get_duration, false, Ostiv.get_zoom, RESOLUTION)
    Ostiv.set_button_text("Messung starten")
    Ostiv.set_label_text("Rombergtest: Bitte auf die Platte stellen.")
    show_instructions("Bitte auf die Platte stellen, ruhig stehen und geradeaus schauen. " \
                      "Mit „Messung starten“ beginnt die Messung mit offenen Augen.")
    show_phases(-1)
  end

  def event_handler(id, _what)
    if @state == :lost
      @choice = id
      @lost_dialog.close
      return
    end
    @confirmed = (id == @continue_id)
    @dialog.close
  end

  # The platform stopped sending: the phase ends here with what was recorded; the button then
  # offers to save that part or to repeat the phase.
  def platform_lost
    return unless @state == :recording
    Ostiv.enable_data_list(false)
    @state = :lost
    Ostiv.set_button_text("Speichern oder wiederholen")
    Ostiv.set_label_text("Verbindung zur Messplattform unterbrochen: #{PHASES[@phase][0]} nach " \
                         "#{DataList.count} Messwerten angehalten.")
  end

  # The start button: starts the test, aborts a running phase, or retries a failed save.
  def go
    case @state
    when :idle, :done then start_test
    when :recording, :countdown then abort_test
    when :save_failed then save_phase
    when :lost then save_or_repeat
    end # :confirm: the dialog answers
  end

  def timer_function
    return unless @state == :recording && DataList.count > 0
    elapsed = Ostiv.get_current_timestamp - DataList.get_t(0)
    left = [@duration - (elapsed / 1000.0).floor, 0].max
    if elapsed >= @duration * 1000
      finish_phase
    else
      Ostiv.set_label_text("#{PHASES[@phase][1]} Noch #{left} s")
      show_instructions(PHASES[@phase][1], left)
    end
  end

  # Called for every frame; times the pause before the eyes-closed phase.
  def paint(_x, _y)
    return unless @state == :countdown
    left = COUNTDOWN - (Time.now - @countdown_start).floor
    if left > 0
      if left != @shown
        text = "Bitte schließen Sie jetzt die Augen. Die Messung beginnt in #{left} s."
        Ostiv.set_label_text(text)
        show_instructions("Bitte jetzt die Augen schließen (Augen geschlossen).", left,
                          "Die Messung mit geschlossenen Augen beginnt in")
      end
      @shown = left
    else
      start_phase(1)
    end
  end

  private

  def start_test
    @results = []
    @feedback = []
    @test_time = Time.now
    Ostiv.set_button_text("Test abbrechen")
    start_phase(0)
  end

  def start_phase(phase)
    @phase = phase
    @duration = Ostiv.get_duration
    Ostiv.set_test_parameters(PHASES[phase][0], "Rombergtest", @duration,
                              Ostiv.get_optical_feedback, Ostiv.get_zoom, RESOLUTION)
    @feedback[phase] = Ostiv.get_optical_feedback
    Ostiv.enable_data_list(true)
    cue(:start)
    @state = :recording
    Ostiv.set_label_text("#{PHASES[phase][1]} Noch #{@duration} s")
    show_instructions(PHASES[phase][1], @duration)
    show_phases
  end

  def finish_phase
    Ostiv.enable_data_list(false)
    cue(:ende)
    Ostiv.set_label_text("#{PHASES[@phase][0]}: Messung beendet, wird gespeichert.")
    show_instructions("#{PHASES[@phase][0]}: Messung beendet. Bitte weiter ruhig stehen bleiben.")
    show_phases(@phase + 0.5) # this one done, the next one not yet running
    # The characteristics over exactly the phase's duration, whatever the timer's granularity.
    t0 = DataList.get_t(0)
    DataList.clip(t0, t0 + @duration * 1000)
    @results[@phase] = phase_measures
    Ostiv.save_graphics(PICTURES[@phase])
    begin # a picture that cannot be written leaves a gap in the summary, never the phase unsaved
      Ostiv.save_sway_picture(PICTURES[@phase])
    rescue StandardError => e
      Logger.log_warning("Rombergtest: kein Schwankungsbild (#{e.message})") rescue nil
    end
    if @phase == 1
      Ostiv.set_additional_data(romberg_text)
    end
    save_phase
  end

  def save_phase
    begin
      Ostiv.save_test_data
    rescue StandardError => e
      @state = :save_failed
      Ostiv.set_button_text("Erneut speichern")
      Ostiv.set_label_text("Speichern fehlgeschlagen: #{e.message}")
      return
    end
    # Only a failed save may be repeated; what follows it runs once.
    if @phase == 0
      confirm_eyes_closed
    else
      @state = :done
      Ostiv.set_button_text("Messung starten")
      Ostiv.set_label_text("Rombergtest beendet. " + romberg_summary)
      show_instructions("Der Rombergtest ist beendet. Sie können die Platte verlassen.")
      show_phases(PHASES.size)
      show_summary
    end
  end

  # After a lost platform: save the incomplete phase (marked in its remarks; the test ends there)
  # or run the phase again.
  def save_or_repeat
    @lost_dialog ||= build_lost_dialog
    @choice = nil
    @lost_dialog.show
    return unless @choice
    if @choice == @save_id
      Ostiv.set_test_parameters(PHASES[@phase][0], "Rombergtest (unvollständig)", @duration,
                                Ostiv.get_optical_feedback, Ostiv.get_zoom, RESOLUTION)
      begin
        Ostiv.save_test_data
      rescue StandardError => e
        Ostiv.set_label_text("Speichern fehlgeschlagen: #{e.message}")
        return
      end
      @state = :done
      Ostiv.set_button_text("Messung starten")
      Ostiv.set_label_text("Unvollständige Messung gespeichert; der Rombergtest ist beendet.")
    else
      Ostiv.set_button_text("Test abbrechen")
      start_phase(@phase)
    end
  end

  def build_lost_dialog
    d = Dialog.new(520, 260)
    d.add_label("Die Verbindung zur Messplattform war unterbrochen. Die Messwerte bis dahin " \
                "speichern oder die Phase wiederholen?")
    @save_id = d.add_button("Speichern")
    d.add_button("Wiederholen")
    d.adjust_height
    d
  end

  def show_summary
    return unless $summary_browser
    $summary_browser.load_html_string(summary_html)
    Ostiv.show_summary
  end

  # Waits in a modal dialog (the station's timers go on) until the eyes-closed phase may start.
  def confirm_eyes_closed
    @state = :confirm
    @confirmed = false
    @dialog ||= build_dialog
    @dialog.show
    if @confirmed
      @state = :countdown
      @countdown_start = Time.now
      @shown = nil
      show_phases(1)
    else
      abort_test
    end
  end

  def build_dialog
    d = Dialog.new(520, 300)
    d.add_label("Die Messung mit offenen Augen ist gespeichert. Bitte gleich die Augen " \
                "schließen und weiter ruhig stehen bleiben.")
    @continue_id = d.add_button("Weiter: Augen schließen")
    d.add_button("Test abbrechen")
    d.adjust_height
    d
  end

  # The top pane: who is tested, the instruction of the moment and, while a phase or the
  # pause before it runs, the seconds left in large figures.
  # A tone at the start and the end of each phase, from the scene "Signale". Without sound
  # (no extension, no device) the test runs silently; the reason goes to the log once.
  def cue(which)
    if @cues.nil?
      @cues = false
      load File.expand_path("Daten/soundscapes/Signale.rb")
      @cues = $signale
    end
    @cues.play(which == :start ? SIGNAL_START : SIGNAL_ENDE) if @cues
  rescue LoadError, StandardError => e
    Logger.log_warning("Rombergtest: keine Hinweistöne (#{e.message})") rescue nil
    @cues = false
  end

  def show_instructions(text, seconds = nil, countdown_text = "Noch")
    return unless $top_browser
    count = seconds ? "<div style='float: right; font-size: 64px; font-weight: bold; " \
                      "color: #0a3d91; line-height: 1'>" \
                      "<span style='font-size: 18px; font-weight: normal'>" \
                      "#{html(countdown_text)}</span> #{seconds} s</div>" : ""
    $top_browser.load_html_string(
      "<html><head><meta charset='utf-8'><title>Rombergtest</title></head>" \
      "<body style='font-family: sans-serif; background: #f3f3f3; margin: 12px 16px'>" \
      "#{count}<h2 style='margin: 0 0 8px 0'>Rombergtest – #{html(patient_line)}</h2>" \
      "<p style='font-size: 22px; margin: 0'>#{html(text)}</p></body></html>")
  end

  # The side pane: the phases with the current one marked and the next one named.
  # `current`: the running phase; -1 before the test, PHASES.size after it, a half between two.
  def show_phases(current = @phase)
    return unless $side_browser
    items = PHASES.each_index.map { |p|
      mark = if p < current then "erledigt"
             elsif p == current then "jetzt"
             elsif p == (current + 1).floor then "als Nächstes"
             end
      style = p == current ? "font-weight: bold; color: #0a3d91" : "color: #444"
      "<li style='#{style}'>#{html(PHASES[p][0])}#{mark ? " – #{mark}" : ""}</li>"
    }.join
    $side_browser.load_html_string(
      "<html><head><meta charset='utf-8'><title>Ablauf</title></head>" \
      "<body style='font-family: sans-serif; background: #f3f3f3; margin: 12px 16px; " \
      "font-size: 18px'><h3 style='margin: 0 0 6px 0'>Ablauf</h3><ol>#{items}</ol></body></html>")
  end

  def patient(column)
    Ostiv.get_patient_data(column).to_s
  end

  def patient_name
    [patient("Name"), patient("Vorname")].reject(&:empty?).join(", ")
  end

  def birth_date
    b = patient("Geburtsdatum")
    b =~ /\A(\d{4})-(\d\d)-(\d\d)/ ? "#{$3}.#{$2}.#{$1}" : b
  end

  def patient_line
    name = patient_name
    return "" if name.empty?
    birth_date.empty? ? name : "#{name} (geb. #{birth_date})"
  end

  # Numbers that people read use the locale's decimal separator.
  def num(fmt, value)
    format(fmt, value).tr(".", Ostiv.get_decimal_separator)
  end

  def html(text)
    text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;")
  end

  # The picture itself, not a link to the temporary file that the next test overwrites: a
  # saved summary shows the same pictures forever.
  def picture_url(name, kind)
    dir = File.expand_path(ENV.fetch("TMP")) # the station always sets it
    "data:image/bmp;base64," + [File.binread(File.join(dir, "#{name}_#{kind}.bmp"))].pack("m0")
  rescue StandardError
    ""
  end

  # Patient, program and date in the title: it names the printed document and is the proposed
  # file name, so reports of different people and days do not overwrite each other.
  def summary_title
    t = @test_time || Time.now
    ["Rombergtest", patient("Name"), patient("Vorname"), t.strftime("%Y-%m-%d %H-%M")]
      .reject(&:empty?).join(" ").tr("/\\:", "___")
  end

  def summary_header
    t = @test_time || Time.now
    rows = [["Patient", patient_name], ["Geburtsdatum", birth_date],
            ["Programm", "Rombergtest"], ["Datum", t.strftime("%d.%m.%Y %H:%M")]]
    "<table class='head'>" + rows.map { |k, v| "<tr><th>#{k}</th><td>#{html(v)}</td></tr>" }.join +
      "</table>"
  end

  # The summary's rows: label with unit, key of the measures, format.
  SUMMARY_ROWS = [
    ["Aufgezeichnete Dauer (s)", "duration_s", "%.1f"],
    ["Mittlere Geschwindigkeit gesamt (mm/s)", "mean_velocity", "%.2f"],
    ["Mittlere Geschwindigkeit AP (mm/s)", "mean_velocity_ap", "%.2f"],
    ["Mittlere Geschwindigkeit ML (mm/s)", "mean_velocity_ml", "%.2f"],
    ["RMS AP (mm)", "rms_ap", "%.2f"],
    ["RMS ML (mm)", "rms_ml", "%.2f"],
    ["Ellipsenfläche 95 % (mm²)", "ellipse_area_95", "%.1f"]
  ].freeze

  # The phase just recorded (the list clipped to it): its standard measures after the clinical
  # low-pass and its recorded duration, first to last sample.
  def phase_measures
    m = DataList.get_clinical_measures
    m["duration_s"] = DataList.count > 1 ? (DataList.get_t(DataList.count - 1) - DataList.get_t(0)) / 1000.0 : 0.0
    m
  end

  def filter_text
    OstivQuotients.filter_text(@results.compact.map { |r| r["lowpass_hz"].to_f }.min)
  end

  # "Romberg-Quotient Geschwindigkeit (Mittlere Geschwindigkeit gesamt Augen geschlossen /
  # Augen offen)" and its value; nil where a phase is missing.
  def quotients
    OstivQuotients::ROMBERG.map { |q|
      value = @results[0] && @results[1] ? OstivQuotients.ratio(@results[1][q.key], @results[0][q.key]) : nil
      [q, value]
    }
  end

  def quotient_text(value, fmt = "%.2f")
    value ? num(fmt, value) : "--"
  end

  def summary_html
    table = SUMMARY_ROWS.map { |label, key, f|
      "<tr><td>#{html(label)}</td><td>#{num(f, @results[0][key].to_f)}</td>" \
      "<td>#{num(f, @results[1][key].to_f)}</td></tr>"
    }.join
    quotient_rows = quotients.map { |q, value|
      "<tr><td>#{html(q.label)}</td><td>#{quotient_text(value)}</td><td class='text'>#{html(q.definition)}</td></tr>"
    }.join
    pictures = PHASES.each_index.map { |p|
      "<figure><img src='#{picture_url(PICTURES[p], 'sway')}' width='300' " \
      "alt='Statokinesigramm #{PHASES[p][0]}'>" \
      "<img src='#{picture_url(PICTURES[p], 'diagram')}' width='300'>" \
      "<figcaption>#{PHASES[p][0]}</figcaption></figure>"
    }.join
    "<html><head><meta charset='utf-8'><title>#{html(summary_title)}</title>" \
    "<style>body { font-family: sans-serif; margin: 16px 24px } " \
    "td, th { padding: 4px 12px; border-bottom: 1px solid #ccc; text-align: right } " \
    "td:first-child, th:first-child { text-align: left } figure { display: inline-block } " \
    "table.head th, table.head td { text-align: left; border: none; padding: 2px 12px 2px 0 }" \
    "td.text { text-align: left }" \
    "</style></head><body><h1>Rombergtest</h1>#{summary_header}#{feedback_line}<table><tr><th>Standardmaß</th>" \
    "<th>#{PHASES[0][0]}</th><th>#{PHASES[1][0]}</th></tr>#{table}</table>" \
    "<p>Standardmaße #{html(filter_text)}, über die aufgezeichnete Dauer jeder Phase.</p>" \
    "<h2>Romberg-Quotienten</h2><table><tr><th>Quotient</th><th>Wert</th><th>Teilt</th></tr>" \
    "#{quotient_rows}</table>#{pictures}</body></html>"
  end

  # Which phases ran with the person seeing their own sway.
  def feedback_line
    on = PHASES.each_index.select { |p| @feedback.to_a[p] }
    text = if on.empty? then "ohne visuelles Feedback (Standard)"
           elsif on.size == PHASES.size then "mit visuellem Feedback (vom Bediener eingeschaltet)"
           else "mit visuellem Feedback bei #{on.map { |p| PHASES[p][0] }.join(', ')}, " \
                "sonst ohne (vom Bediener eingeschaltet)"
           end
    "<p>Visuelles Feedback: #{html(text)}</p>"
  end

  def abort_test
    Ostiv.enable_data_list(false) if @state == :recording
    @state = :idle
    Ostiv.set_button_text("Messung starten")
    Ostiv.set_label_text("Test abgebrochen.")
  end

  # The additional data of the eyes-closed measurement: the quotients with a point, then the
  # measures they divide.
  def romberg_text
    lines = quotients.map { |q, value| "#{q.label}: #{value ? format('%.2f', value) : '-'}" }
    lines += [["Mittlere Geschwindigkeit gesamt", "mean_velocity", "mm/s", "%.2f"],
              ["Ellipsenfläche 95 %", "ellipse_area_95", "mm²", "%.1f"]].map { |label, key, unit, f|
      "#{label} Augen offen: #{format(f, @results[0][key].to_f)} #{unit}, " \
        "Augen geschlossen: #{format(f, @results[1][key].to_f)} #{unit}"
    }
    lines << "Standardmaße #{filter_text}"
    lines.join("\n")
  end

  def romberg_summary
    return "" unless @results[0] && @results[1]
    quotients.map { |q, value| "#{q.label} #{quotient_text(value)}" }.join(", ")
  end
end

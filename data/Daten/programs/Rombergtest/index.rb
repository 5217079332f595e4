# encoding: utf-8
# Rombergtest: the person stands still with eyes open, then, after a prompt, with eyes closed.
# Each phase lasts the duration shown in "Messdauer" (seconds) and is saved as a measurement of
# its own ("Augen offen", "Augen geschlossen"); the second carries the Romberg quotients (eyes
# closed divided by eyes open) of sway path and swept area in its additional data.
# The top pane shows the instructions; a dialog asks before the eyes-closed phase (the
# platform's key 2 answers it); the summary window shows both measurements with their pictures.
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
    Ostiv.set_test_parameters(PHASES[0][0], "", Ostiv.get_duration, true, Ostiv.get_zoom, RESOLUTION)
    Ostiv.set_button_text("Messung starten")
    Ostiv.set_label_text("Rombergtest: Bitte auf die Platte stellen.")
    show_instructions("Bitte auf die Platte stellen, ruhig stehen und geradeaus schauen. " \
                      "Mit „Messung starten“ beginnt die Messung mit offenen Augen.")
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
    left = @duration - (elapsed / 1000.0).floor
    Ostiv.set_label_text("#{PHASES[@phase][1]} Noch #{[left, 0].max} s")
    finish_phase if elapsed >= @duration * 1000
  end

  # Called for every frame; times the pause before the eyes-closed phase.
  def paint(_x, _y)
    return unless @state == :countdown
    left = COUNTDOWN - (Time.now - @countdown_start).floor
    if left > 0
      Ostiv.set_label_text("Bitte schließen Sie jetzt die Augen. Die Messung beginnt in #{left} s.") if left != @shown
      @shown = left
    else
      start_phase(1)
    end
  end

  private

  def start_test
    @results = []
    Ostiv.set_button_text("Test abbrechen")
    start_phase(0)
  end

  def start_phase(phase)
    @phase = phase
    @duration = Ostiv.get_duration
    Ostiv.set_test_parameters(PHASES[phase][0], "Rombergtest", @duration,
                              Ostiv.get_optical_feedback, Ostiv.get_zoom, RESOLUTION)
    Ostiv.enable_data_list(true)
    @state = :recording
    Ostiv.set_label_text("#{PHASES[phase][1]} Noch #{@duration} s")
    show_instructions(PHASES[phase][1])
  end

  def finish_phase
    Ostiv.enable_data_list(false)
    # The characteristics over exactly the phase's duration, whatever the timer's granularity.
    t0 = DataList.get_t(0)
    DataList.clip(t0, t0 + @duration * 1000)
    path = DataList.get_average_speed * @duration # mm
    area = DataList.get_area                     # cm²
    @results[@phase] = [path, area, DataList.get_average_speed, DataList.get_average_deviation]
    Ostiv.save_graphics(PICTURES[@phase])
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
      show_instructions("Der Rombergtest ist beendet.")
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

  def show_instructions(text)
    return unless $top_browser
    $top_browser.load_html_string(
      "<html><head><meta charset='utf-8'><title>Rombergtest</title></head>" \
      "<body style='font-family: sans-serif; background: #f3f3f3; margin: 12px 16px'>" \
      "<h2 style='margin: 0 0 8px 0'>Rombergtest</h2><p style='font-size: 18px; margin: 0'>" \
      "#{html(text)}</p></body></html>")
  end

  def html(text)
    text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;")
  end

  def picture_url(name, kind)
    dir = ENV.fetch("TMP") # the station always sets it, to a private folder if need be
    dir = File.expand_path(dir)
    "file://" + File.join(dir, "#{name}_#{kind}.bmp").split("/").map { |p|
      p.gsub(/[^A-Za-z0-9._~-]/) { |c| c.unpack("C*").map { |b| format("%%%02X", b) }.join }
    }.join("/")
  end

  def summary_html
    rows = [
      ["Schwankungsweg (mm)", 0, "%.1f"],
      ["Fläche (cm²)", 1, "%.2f"],
      ["Mittlere Geschwindigkeit (mm/s)", 2, "%.2f"],
      ["Mittlere Abweichung (mm)", 3, "%.2f"]
    ]
    table = rows.map { |label, i, f|
      "<tr><td>#{label}</td><td>#{format(f, @results[0][i])}</td>" \
      "<td>#{format(f, @results[1][i])}</td></tr>"
    }.join
    pictures = PHASES.each_index.map { |p|
      "<figure><img src='#{picture_url(PICTURES[p], 'display')}' width='300'>" \
      "<img src='#{picture_url(PICTURES[p], 'diagram')}' width='300'>" \
      "<figcaption>#{PHASES[p][0]}</figcaption></figure>"
    }.join
    "<html><head><meta charset='utf-8'><title>Rombergtest Zusammenfassung</title>" \
    "<style>body { font-family: sans-serif; margin: 16px 24px } " \
    "td, th { padding: 4px 12px; border-bottom: 1px solid #ccc; text-align: right } " \
    "td:first-child, th:first-child { text-align: left } figure { display: inline-block }" \
    "</style></head><body><h1>Rombergtest</h1><table><tr><th>Kennwert</th>" \
    "<th>#{PHASES[0][0]}</th><th>#{PHASES[1][0]}</th></tr>#{table}</table>" \
    "<h2>Romberg-Quotient</h2><p>Schwankungsweg: " \
    "#{format('%.2f', quotient(@results[1][0], @results[0][0]))}, Fläche: " \
    "#{format('%.2f', quotient(@results[1][1], @results[0][1]))}</p>#{pictures}</body></html>"
  end

  def abort_test
    Ostiv.enable_data_list(false) if @state == :recording
    @state = :idle
    Ostiv.set_button_text("Messung starten")
    Ostiv.set_label_text("Test abgebrochen.")
  end

  def quotient(closed, open)
    open > 0 ? closed / open : 0.0
  end

  def romberg_text
    open_path, open_area = @results[0]
    closed_path, closed_area = @results[1]
    format("Romberg-Quotient Schwankungsweg: %.2f\n" \
           "Romberg-Quotient Fläche: %.2f\n" \
           "Schwankungsweg Augen offen: %.1f mm, Augen geschlossen: %.1f mm\n" \
           "Fläche Augen offen: %.2f cm², Augen geschlossen: %.2f cm²",
           quotient(closed_path, open_path), quotient(closed_area, open_area),
           open_path, closed_path, open_area, closed_area)
  end

  def romberg_summary
    return "" unless @results[0] && @results[1]
    format("Romberg-Quotient Weg %.2f, Fläche %.2f",
           quotient(@results[1][0], @results[0][0]), quotient(@results[1][1], @results[0][1]))
  end
end

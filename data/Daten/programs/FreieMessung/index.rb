# encoding: utf-8
# Freie Messung: the operator starts a recording with the button and ends it with the same
# button; the recording is saved as "Freie Messung".
class ControlScript
  RESOLUTION = 10 # ms per sample

  def program_start
    @recording = false
    @unsaved = false
    Ostiv.set_test_parameters("Freie Messung", "", Ostiv.get_duration, true, Ostiv.get_zoom, RESOLUTION)
    Ostiv.set_button_text("Messung starten")
    Ostiv.set_label_text("Freie Messung: Bitte auf die Platte stellen.")
  end

  def go
    if @lost
      save_or_repeat
    elsif @recording
      finish
    elsif @unsaved
      save
    else
      start
    end
  end

  # The platform stopped sending: the recording ends here and keeps what came so far; the button
  # then offers to save it or to record again.
  def platform_lost
    return unless @recording
    Ostiv.enable_data_list(false)
    @recording = false
    @lost = true
    Ostiv.set_button_text("Speichern oder wiederholen")
    Ostiv.set_label_text("Verbindung zur Messplattform unterbrochen: #{DataList.count} Messwerte " \
                         "aufgezeichnet.")
  end

  def save_or_repeat
    dialog = Dialog.new(480, 200)
    dialog.add_label("Die Verbindung zur Messplattform war unterbrochen. Die #{DataList.count} " \
                     "Messwerte bis dahin speichern oder die Messung wiederholen?")
    @save_id = dialog.add_button("Speichern")
    @repeat_id = dialog.add_button("Wiederholen")
    dialog.adjust_height
    @dialog = dialog
    @choice = nil
    dialog.show
    return unless @choice
    @lost = false
    if @choice == @save_id
      @unsaved = true
      save
    else
      start
    end
  end

  def event_handler(id, _what)
    @choice = id
    @dialog.close if @dialog
  end

  def start
    Ostiv.set_test_parameters("Freie Messung", "", Ostiv.get_duration,
                              Ostiv.get_optical_feedback, Ostiv.get_zoom, RESOLUTION)
    Ostiv.enable_data_list(true)
    @recording = true
    Ostiv.set_button_text("Messung beenden")
    Ostiv.set_label_text("Messung läuft")
  end

  def finish
    Ostiv.enable_data_list(false)
    @recording = false
    @unsaved = true
    save
  end

  def save
    Ostiv.save_test_data
    @unsaved = false
    Ostiv.set_button_text("Messung starten")
    Ostiv.set_label_text("Gespeichert: #{DataList.count} Messwerte, " \
                         "#{format('%.1f', recorded_seconds).tr('.', Ostiv.get_decimal_separator)} s")
  rescue StandardError => e
    Ostiv.set_button_text("Erneut speichern")
    Ostiv.set_label_text("Speichern fehlgeschlagen: #{e.message}")
  end

  # First to last sample of the recording, in seconds (not the "Messdauer" setting: this
  # program records until the operator stops it).
  def recorded_seconds
    n = DataList.count
    n > 1 ? (DataList.get_t(n - 1) - DataList.get_t(0)) / 1000.0 : 0.0
  end

  def timer_function
    return unless @recording && DataList.count > 0
    seconds = (Ostiv.get_current_timestamp - DataList.get_t(0)) / 1000.0
    Ostiv.set_label_text(format("Messung läuft: %d s", seconds.floor))
  end

  def paint(_x, _y)
  end
end

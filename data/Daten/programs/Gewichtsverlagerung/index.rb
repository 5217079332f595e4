# encoding: utf-8
# Gewichtsverlagerung (weight-shift training): the display first finds the person's centre
# (about half a second of standing still, "Bitte ruhig in der Mitte stehen"); only then does the
# first target appear, at a random place within the chosen radius around that centre. The person
# shifts the pointer into it and holds it there for 1 s, which scores a hit, plays a tone (sound
# scene "Signale" through sonette) and shows the next target. The hold is timed by the recorded
# samples, not by the display's frames: a hit needs samples inside the target without a break
# for 1 s of their time stamps (the first to the last inside sample). The training lasts
# "Messdauer" seconds (60 by default) from the first target and is saved as one measurement
# "Gewichtsverlagerung"; the recording starts with the first target.
#
# Difficulty: the radius and the target size are fixed on the display (targets up to 0.35 of
# the display's width from the centre, target diameter 0.12 of it) and so shrink in millimetres
# as the zoom ("Vergrößerung", the console's "setparam zoom N") grows:
#   radius = 156 mm / zoom, target diameter = 53 mm / zoom
# (zoom 2, the default: 78 mm and 27 mm). The training time is "Messdauer" ("setparam duration").
# Directions of the targets: the eighth of the circle they lie in, clockwise from forward:
# vorn (around 0 degrees), vorn rechts (45), rechts (90), hinten rechts, hinten, hinten links,
# links, vorn links.
#
# Additional data ("ZusatzDaten"), lines "key: value" with numbers with a point, then one
# "Richtung;Treffer;Ziele" line per direction (Ziele: targets shown in that direction):
#   Format: Gewichtsverlagerung 1
#   Dauer_s: 60
#   Radius_mm: 78.0
#   Zieldurchmesser_mm: 26.5
#   Punkte: 12
#   Richtung;Treffer;Ziele
#   vorn;2;2
#   ... one line per direction, in the order above.
class ControlScript
  RESOLUTION = 10 # ms per sample
  DEFAULT_SECONDS = 60
  DEFAULT_ZOOM = 2
  PICTURE_WIDTH_MM = 445.0 # what the live display shows across at zoom 1
  RADIUS_SHARE = 0.35
  TARGET_SHARE = 0.12
  HOLD_MS = 1000 # of samples inside the target
  NORM_TO_MM = 195.0 # normalised centre of pressure to millimetres
  DIRECTIONS = ["vorn", "vorn rechts", "rechts", "hinten rechts", "hinten", "hinten links",
                "links", "vorn links"].freeze

  def program_start
    @state = :idle
    Ostiv.set_test_parameters("Gewichtsverlagerung", "Gewichtsverlagerung", DEFAULT_SECONDS, true,
                              DEFAULT_ZOOM, RESOLUTION)
    Ostiv.show_target(false)
    Ostiv.enable_trace(false)
    Ostiv.set_button_text("Training starten")
    Ostiv.set_label_text("Gewichtsverlagerung: Bitte auf die Platte stellen.")
    show_instructions("Das Gewicht so verlagern, dass der Punkt in das Ziel kommt, und dort " \
                      "eine Sekunde halten.")
  end

  def go
    case @state
    when :idle, :done then start
    when :centring, :running then abort_training
    when :save_failed then save
    end
  end

  def event_handler(_id, _what)
  end

  def platform_lost
    return unless %i[centring running].include?(@state)
    Ostiv.enable_data_list(false)
    @state = :idle
    Ostiv.set_button_text("Training starten")
    Ostiv.set_label_text("Verbindung zur Messplattform unterbrochen: Training nicht gespeichert.")
  end

  def timer_function
    return unless @state == :running
    left = @seconds - (Time.now - @started)
    if left <= 0
      finish
    else
      Ostiv.set_label_text("Punkte: #{@score}   noch #{left.ceil} s")
    end
  end

  def paint(_x, _y)
    begin_targets if @state == :centring && (@centre = Ostiv.get_balance_point)
    return unless @state == :running
    scan_samples
    draw_target
  end

  private

  def start
    @seconds = Ostiv.get_duration
    @zoom = Ostiv.get_zoom
    Ostiv.set_test_parameters("Gewichtsverlagerung", "Gewichtsverlagerung", @seconds, true, @zoom,
                              RESOLUTION)
    @radius_mm = RADIUS_SHARE * PICTURE_WIDTH_MM / @zoom
    @target_mm = TARGET_SHARE * PICTURE_WIDTH_MM / @zoom
    @score = 0
    @hits = [0] * 8
    @shown = [0] * 8
    @random = Random.new
    # The centre first: a target shown while the display still collects its centre would move
    # with it, and a person who leans at once would shift the centre instead of the pointer.
    @state = :centring
    Ostiv.reset_balance_point
    Ostiv.set_button_text("Training beenden")
    Ostiv.set_label_text("Bitte ruhig in der Mitte stehen ...")
  end

  # The centre is there: recording, clock and the first target start together.
  def begin_targets
    Ostiv.enable_data_list(true)
    @processed = 0
    @started = Time.now
    @state = :running
    Logger.log_string(format("Gewichtsverlagerung: Mitte bei %.1f;%.1f mm", @centre[0], @centre[1]))
    next_target
  end

  # A new target at a random place within the radius (uniform over the disc), at least a target
  # away from the centre so that standing still does not score.
  def next_target
    inner = @target_mm
    r = Math.sqrt(inner**2 + @random.rand * (@radius_mm**2 - inner**2))
    a = @random.rand * 360.0
    @target = [r * Math.sin(a * Math::PI / 180), r * Math.cos(a * Math::PI / 180)]
    @direction = ((a + 22.5) / 45).floor % 8
    @shown[@direction] += 1
    @inside_since = nil
    Logger.log_string(format("Gewichtsverlagerung: Ziel bei %.1f;%.1f mm (%s)", @target[0],
                             @target[1], DIRECTIONS[@direction]))
  end

  # Judges every sample recorded since the last frame against the target shown: its position
  # from the display's centre (the one the person sees), its time stamp for the hold. A hit shows
  # the next target at once, and the samples after it are judged against that one.
  def scan_samples
    n = DataList.count
    while @processed < n
      i = @processed
      @processed += 1
      x = DataList.get_x(i) * NORM_TO_MM - @centre[0]
      y = DataList.get_y(i) * NORM_TO_MM - @centre[1]
      unless Math.hypot(x - @target[0], y - @target[1]) <= @target_mm / 2
        @inside_since = nil
        next
      end
      t = DataList.get_t(i)
      @inside_since ||= t
      hit if t - @inside_since >= HOLD_MS
    end
  end

  def hit
    @score += 1
    @hits[@direction] += 1
    Logger.log_string("Gewichtsverlagerung: Treffer #{@score} (#{DIRECTIONS[@direction]})")
    next_target
    cue
  end

  def draw_target
    fx = 0.5 + @target[0] * @zoom / PICTURE_WIDTH_MM
    fy = 0.5 - @target[1] * @zoom / PICTURE_WIDTH_MM
    r = @target_mm / 2 * @zoom / PICTURE_WIDTH_MM
    Graphics.set_pen_color(0x0000C0)
    Graphics.set_pen_width(3)
    Graphics.set_brush_transparent(false)
    Graphics.set_brush_color(@inside_since ? 0x40C040 : 0x3030FF)
    Graphics.ellipse(fx - r, fy - r, fx + r, fy + r)
    Graphics.set_brush_transparent(true)
  end

  def finish
    Ostiv.enable_data_list(false)
    Ostiv.set_additional_data(additional_data)
    save
  end

  def save
    Ostiv.save_test_data
    @state = :done
    Ostiv.set_button_text("Training starten")
    Ostiv.set_label_text("Training beendet: #{@score} Punkte, Aufzeichnung " \
                         "#{format('%.1f', recorded_seconds).tr('.', Ostiv.get_decimal_separator)} s")
    Logger.log_string("Gewichtsverlagerung: gespeichert, #{@score} Punkte")
  rescue StandardError => e
    @state = :save_failed
    Ostiv.set_button_text("Erneut speichern")
    Ostiv.set_label_text("Speichern fehlgeschlagen: #{e.message}")
  end

  # First to last sample of the recording, in seconds.
  def recorded_seconds
    n = DataList.count
    n > 1 ? (DataList.get_t(n - 1) - DataList.get_t(0)) / 1000.0 : 0.0
  end

  def abort_training
    Ostiv.enable_data_list(false) if @state == :running
    @state = :idle
    Ostiv.set_button_text("Training starten")
    Ostiv.set_label_text("Training abgebrochen, nicht gespeichert.")
  end

  def additional_data
    lines = ["Format: Gewichtsverlagerung 1", "Dauer_s: #{@seconds}",
             format("Radius_mm: %.1f", @radius_mm), format("Zieldurchmesser_mm: %.1f", @target_mm),
             "Punkte: #{@score}", "Richtung;Treffer;Ziele"]
    DIRECTIONS.each_with_index { |d, i| lines << "#{d};#{@hits[i]};#{@shown[i]}" }
    lines.join("\n")
  end

  # The hit tone from the scene "Signale"; without sound the training runs silently (the reason
  # goes to the log once).
  def cue
    if @cues.nil?
      @cues = false
      load File.expand_path("Daten/soundscapes/Signale.rb")
      @cues = $signale
    end
    @cues.play(SIGNAL_START) if @cues
  rescue LoadError, StandardError => e
    Logger.log_warning("Gewichtsverlagerung: kein Trefferton (#{e.message})") rescue nil
    @cues = false
  end

  def show_instructions(text)
    return unless $top_browser
    $top_browser.load_html_string(
      "<html><head><meta charset='utf-8'><title>Gewichtsverlagerung</title></head>" \
      "<body style='font-family: sans-serif; background: #f3f3f3; margin: 12px 16px'>" \
      "<h2 style='margin: 0 0 8px 0'>Gewichtsverlagerung</h2>" \
      "<p style='font-size: 22px; margin: 0'>#{text}</p></body></html>")
  end
end

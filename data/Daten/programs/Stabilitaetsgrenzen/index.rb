# encoding: utf-8
# Stabilitaetsgrenzen (limits of stability): eight targets around the centre, one lit at a time
# after a random wait of 1 to 2 s; the person leans the pointer to the lit target and holds it
# there until the target goes out ("Messdauer" seconds per direction, 8 by default). The whole
# test is recorded and saved as one measurement "Stabilitaetsgrenzen"; the results per direction
# go into its additional data (format below) and are shown in the station's summary window when
# the test ends.
#
# Limits model. The theoretical limit of each direction is the lean of the body, pivoting at the
# ankles, to the usual theoretical limits of stability: 8 degrees forward, 4.5 degrees backward,
# 8 degrees to either side (12.5 degrees is the whole front-to-back range, forward plus
# backward). The centre of mass lies at 0.5527 of the body height ("Groesse" of the patient,
# 170 cm when not known); the centre of pressure's limit in a direction is that height times the
# tangent of the angle (168 cm: 130.5 mm forward and to the sides, 73.1 mm backward). Between the
# axes the limit follows the ellipse through the forward (or backward) and the side limit:
#   L(a) = 1 / sqrt((cos(a) / Lv)^2 + (sin(a) / Ls)^2), a clockwise from forward,
# Lv the forward or backward limit, Ls the side limit. No limit goes beyond 190 mm, the edge of
# the plate. Directions: vorn 0, vorn rechts 45, rechts 90, hinten rechts 135, hinten 180,
# hinten links 225, links 270, vorn links 315 degrees; targets are lit in this order.
#
# Results per direction, from the recording (10 ms samples), relative to the centre (the mean
# position over the 0.5 s before the first target) and along the target's direction:
# - Reaktionszeit (ms): from lighting the target to the first sample that has moved 5 % of the
#   limit towards it (from the mean of the 0.2 s before lighting);
# - Geschwindigkeit (mm/s): mean speed between 5 % and 95 % of the way to the endpoint;
# - Endpunkt (% of the limit): where the first movement stops (no further gain of 1 % of the
#   limit for 0.25 s);
# - Maximum (% of the limit): the largest excursion while the target is lit;
# - Richtungskontrolle (%): on-target against off-target excursion of the first movement (from
#   its start to its endpoint), (on - off) / on x 100. Each step from one sample to the next is
#   split along and across the line to the target: on-target excursion is the sum of the steps'
#   parts towards the target, off-target excursion the sum of their parts away from it and
#   across it. A straight movement to the target gives 100; as much movement off target as on
#   it gives 0, more gives a negative value. The path is smoothed over 50 ms (five samples)
#   first, so that the sensors' whole counts do not count as movement.
#
# Additional data ("ZusatzDaten"), lines separated by line feeds, numbers with a decimal point,
# a missing value (no movement) written as "-":
#   Format: Stabilitaetsgrenzen 2
#   Koerpergroesse_cm: 168
#   Richtung;Winkel_Grad;Grenze_mm;Reaktionszeit_ms;Geschwindigkeit_mm_s;Endpunkt_Prozent;Maximum_Prozent;Richtungskontrolle_Prozent
#   vorn;0;130.5;520;90.1;60.2;60.4;92.7
#   ... one line per direction, in the order above.
# Format 1 (older recordings) had the same lines with a forward limit of 12.5 degrees and the
# directional control as the way towards the target divided by the path's length.
class ControlScript
  RESOLUTION = 10 # ms per sample
  DEFAULT_SECONDS = 8
  DIRECTIONS = [["vorn", 0], ["vorn rechts", 45], ["rechts", 90], ["hinten rechts", 135],
                ["hinten", 180], ["hinten links", 225], ["links", 270], ["vorn links", 315]].freeze
  COG_SHARE = 0.5527
  ANGLE_FORWARD = 8.0
  ANGLE_BACKWARD = 4.5
  ANGLE_SIDE = 8.0
  MAX_LIMIT_MM = 190.0
  PICTURE_WIDTH_MM = 445.0 # what the live display shows across at zoom 1
  TARGET_MM = 15.0         # radius of a drawn target
  FORMAT = "Format: Stabilitaetsgrenzen 2".freeze
  HEADER = "Richtung;Winkel_Grad;Grenze_mm;Reaktionszeit_ms;Geschwindigkeit_mm_s;" \
           "Endpunkt_Prozent;Maximum_Prozent;Richtungskontrolle_Prozent".freeze

  def program_start
    @state = :idle
    @seconds = DEFAULT_SECONDS
    Ostiv.set_test_parameters("Stabilitaetsgrenzen", "Stabilitaetsgrenzen", DEFAULT_SECONDS, true,
                              1, RESOLUTION)
    Ostiv.show_target(false)
    Ostiv.enable_trace(false)
    Ostiv.set_button_text("Test starten")
    Ostiv.set_label_text("Stabilitätsgrenzen: Bitte auf die Platte stellen.")
    show_instructions("Bitte ruhig in der Mitte der Platte stehen. Wenn ein Ziel aufleuchtet, " \
                      "den Körper aus den Fußgelenken so weit wie möglich zum Ziel neigen, " \
                      "ohne die Füße zu bewegen, und dort halten, bis das Ziel erlischt.")
  end

  def go
    case @state
    when :idle, :done then confirm_start
    when :waiting, :lit, :finishing then abort_test("Test abgebrochen.")
    when :save_failed then save
    end
  end

  def event_handler(id, _what)
    @choice = id
    @dialog.close if @dialog
  end

  def platform_lost
    abort_test("Verbindung zur Messplattform unterbrochen: Test abgebrochen, nichts gespeichert.") \
      if %i[waiting lit finishing].include?(@state)
  end

  # The evaluation and the save run here rather than inside a frame.
  def timer_function
    finish if @state == :finishing
  end

  # Every frame: the targets, and the test's clock.
  def paint(_x, _y)
    draw_targets
    step
  end

  private

  def confirm_start
    @limits = limits
    Ostiv.reset_balance_point
    @dialog ||= begin
      d = Dialog.new(520, 260)
      d.add_label("Stabilitätsgrenzen: Bitte ruhig in der Mitte stehen. Wenn ein Ziel " \
                  "aufleuchtet, zum Ziel neigen und halten.")
      @start_id = d.add_button("Test beginnen")
      d.add_button("Abbrechen")
      d.adjust_height
      d
    end
    @choice = nil
    @dialog.show
    return unless @choice == @start_id
    @seconds = Ostiv.get_duration
    Ostiv.set_test_parameters("Stabilitaetsgrenzen", "Stabilitaetsgrenzen", @seconds, true,
                              Ostiv.get_zoom, RESOLUTION)
    @zoom = Ostiv.get_zoom
    Ostiv.enable_data_list(true)
    @lit_at = []
    @end_at = []
    @target = 0
    @test_time = Time.now
    Ostiv.set_button_text("Test abbrechen")
    wait_for(0)
  end

  def wait_for(target)
    @target = target
    @state = :waiting
    @light_time = Time.now + 1.0 + rand # 1 to 2 s
    Ostiv.set_label_text("Bitte zur Mitte zurück und ruhig stehen.")
  end

  def step
    case @state
    when :waiting
      return if Time.now < @light_time
      @lit_at[@target] = DataList.count
      @lit_time = Time.now
      @state = :lit
      name = DIRECTIONS[@target][0]
      Logger.log_string("Stabilitaetsgrenzen: Ziel #{@target + 1} (#{name}) leuchtet")
      Ostiv.set_label_text("Ziel #{@target + 1} von 8: #{name}")
    when :lit
      return if Time.now - @lit_time < @seconds
      @end_at[@target] = DataList.count
      if @target + 1 < DIRECTIONS.size
        wait_for(@target + 1)
      else
        @state = :finishing
        Ostiv.set_label_text("Geschafft. Bitte ruhig stehen bleiben.")
      end
    end
  end

  def finish
    Ostiv.enable_data_list(false)
    @state = :analysing
    Ostiv.set_label_text("Auswertung läuft ...")
    @results = analyse
    @recorded_s = recorded_seconds
    Ostiv.set_additional_data(additional_data)
    save
  end

  def save
    begin
      Ostiv.save_test_data
    rescue StandardError => e
      @state = :save_failed
      Ostiv.set_button_text("Erneut speichern")
      Ostiv.set_label_text("Speichern fehlgeschlagen: #{e.message}")
      return
    end
    @state = :done
    Ostiv.set_button_text("Test starten")
    Ostiv.set_label_text("Stabilitätsgrenzen gespeichert. #{results_line}")
    Logger.log_string("Stabilitaetsgrenzen: gespeichert")
    show_results
  end

  def abort_test(text)
    Ostiv.enable_data_list(false)
    @state = :idle
    Ostiv.set_button_text("Test starten")
    Ostiv.set_label_text(text)
  end

  # --- the limits model ---

  def height_mm
    h = Ostiv.get_patient_data("Groesse").to_f
    h = 170.0 unless h > 50 && h < 250
    h * 10
  end

  def limits
    cog = height_mm * COG_SHARE
    forward = cog * Math.tan(ANGLE_FORWARD * Math::PI / 180)
    backward = cog * Math.tan(ANGLE_BACKWARD * Math::PI / 180)
    side = cog * Math.tan(ANGLE_SIDE * Math::PI / 180)
    DIRECTIONS.map { |_name, deg|
      a = deg * Math::PI / 180
      lv = Math.cos(a) >= 0 ? forward : backward
      l = 1.0 / Math.sqrt((Math.cos(a) / lv)**2 + (Math.sin(a) / side)**2)
      [l, MAX_LIMIT_MM].min
    }
  end

  # --- drawing ---

  def draw_targets
    return unless @limits && (@state == :waiting || @state == :lit)
    zoom = @zoom
    DIRECTIONS.each_with_index do |(_name, deg), i|
      a = deg * Math::PI / 180
      x = @limits[i] * Math.sin(a)
      y = @limits[i] * Math.cos(a)
      lit = @state == :lit && i == @target
      Graphics.set_pen_color(lit ? 0x0000C0 : 0x808080)
      Graphics.set_pen_width(2)
      Graphics.set_brush_transparent(!lit)
      Graphics.set_brush_color(0x3030FF)
      r = TARGET_MM * zoom / PICTURE_WIDTH_MM
      fx = 0.5 + x * zoom / PICTURE_WIDTH_MM
      fy = 0.5 - y * zoom / PICTURE_WIDTH_MM
      Graphics.ellipse(fx - r, fy - r, fx + r, fy + r)
    end
    Graphics.set_brush_transparent(true)
  end

  # --- the evaluation ---

  def positions
    (0...DataList.count).map { |i| [DataList.get_t(i), DataList.get_x(i) * 195.0, DataList.get_y(i) * 195.0] }
  end

  def mean(values)
    values.empty? ? 0.0 : values.sum / values.size
  end

  def analyse
    samples = positions
    first = @lit_at[0]
    quiet = samples[[first - 50, 0].max...first]
    quiet = samples[0, 1] if quiet.empty?
    cx = mean(quiet.map { |s| s[1] })
    cy = mean(quiet.map { |s| s[2] })
    DIRECTIONS.each_with_index.map do |(_name, deg), i|
      a = deg * Math::PI / 180
      ux = Math.sin(a)
      uy = Math.cos(a)
      trial = samples[@lit_at[i]...@end_at[i]] || []
      before = samples[[@lit_at[i] - 20, 0].max...@lit_at[i]] || []
      proj = ->(s) { (s[1] - cx) * ux + (s[2] - cy) * uy }
      direction_result(trial, before, proj, @limits[i], ux, uy)
    end
  end

  # [reaction ms, velocity mm/s, endpoint %, maximum %, directional control %]; nil where the
  # person did not move towards the target.
  def direction_result(trial, before, proj, limit, ux, uy)
    return [nil] * 5 if trial.empty?
    t_lit = trial[0][0]
    p = trial.map { |s| proj.call(s) }
    max_pct = 100.0 * p.max / limit
    p0 = before.empty? ? p[0] : mean(before.map { |s| proj.call(s) })
    onset = p.index { |v| v - p0 >= 0.05 * limit }
    return [nil, nil, nil, max_pct, nil] unless onset
    reaction = trial[onset][0] - t_lit
    # The endpoint: where the first movement stops gaining 1 % of the limit for 0.25 s.
    best = onset
    stop = onset
    while stop < p.size
      if p[stop] > p[best] + 0.01 * limit
        best = stop
      elsif trial[stop][0] - trial[best][0] >= 250
        break
      end
      stop += 1
    end
    peak = (onset...[stop, p.size - 1].min + 1).max_by { |j| p[j] }
    ep = p[peak]
    span = ep - p0
    j5 = (0..peak).find { |j| p[j] - p0 >= 0.05 * span }
    j95 = (0..peak).find { |j| p[j] - p0 >= 0.95 * span }
    velocity = if j5 && j95 && trial[j95][0] > trial[j5][0]
                 (p[j95] - p[j5]) / ((trial[j95][0] - trial[j5][0]) / 1000.0)
               end
    start = (0..onset).reverse_each.find { |j| p[j] - p0 <= 0 } || 0 # where the movement began
    control = directional_control(smooth(trial)[start..peak], ux, uy)
    [reaction, velocity, 100.0 * ep / limit, max_pct, control]
  end

  # (on - off) / on in %, over the steps of the path: on-target excursion is what the steps make
  # towards the target (unit vector ux, uy), off-target what they make away from it and across
  # it. nil without any movement towards the target.
  def directional_control(path, ux, uy)
    on = 0.0
    off = 0.0
    path.each_cons(2) do |a, b|
      dx = b[1] - a[1]
      dy = b[2] - a[2]
      along = dx * ux + dy * uy
      on += along if along > 0
      off += -along if along < 0
      off += (dx * uy - dy * ux).abs
    end
    on > 0 ? 100.0 * (on - off) / on : nil
  end

  # Centred moving mean over five samples (50 ms); the ends keep the mean of what is there.
  def smooth(samples)
    n = samples.size
    samples.each_index.map do |i|
      lo = [i - 2, 0].max
      hi = [i + 2, n - 1].min
      part = samples[lo..hi]
      [samples[i][0], mean(part.map { |s| s[1] }), mean(part.map { |s| s[2] })]
    end
  end

  def field(value, fmt)
    value.nil? ? "-" : format(fmt, value)
  end

  def additional_data
    lines = [FORMAT, format("Koerpergroesse_cm: %.0f", height_mm / 10), HEADER]
    DIRECTIONS.each_with_index do |(name, deg), i|
      r = @results[i]
      lines << [name, deg.to_s, format("%.1f", @limits[i]), field(r[0], "%.0f"), field(r[1], "%.1f"),
                field(r[2], "%.1f"), field(r[3], "%.1f"), field(r[4], "%.1f")].join(";")
    end
    lines.join("\n")
  end

  # --- the results at the station ---

  # First to last sample of the recording, in seconds.
  def recorded_seconds
    n = DataList.count
    n > 1 ? (DataList.get_t(n - 1) - DataList.get_t(0)) / 1000.0 : 0.0
  end

  # The means over the directions with a value, as the label shows them.
  def means
    (0...5).map do |k|
      vals = @results.map { |r| r[k] }.compact
      vals.empty? ? nil : vals.sum / vals.size
    end
  end

  def results_line
    m = means
    "Mittel: Endpunkt #{shown(m[2], '%.0f')} %, Maximum #{shown(m[3], '%.0f')} %, " \
      "Richtungskontrolle #{shown(m[4], '%.0f')} %"
  end

  # Numbers that people read use the locale's decimal separator; "--" where nothing was measured.
  def shown(value, fmt)
    value.nil? ? "--" : format(fmt, value).tr(".", Ostiv.get_decimal_separator)
  end

  def patient(column)
    Ostiv.get_patient_data(column).to_s
  end

  def results_html
    heads = ["Richtung", "Grenze (mm)", "Reaktionszeit (ms)", "Geschwindigkeit (mm/s)",
             "Endpunkt (% der Grenze)", "Maximum (% der Grenze)", "Richtungskontrolle (%)"]
    fmts = ["%.0f", "%.1f", "%.0f", "%.0f", "%.0f"]
    rows = DIRECTIONS.each_with_index.map do |(name, _deg), i|
      "<tr><td>#{html(name)}</td><td>#{shown(@limits[i], '%.0f')}</td>" +
        @results[i].each_with_index.map { |v, k| "<td>#{shown(v, fmts[k])}</td>" }.join + "</tr>"
    end.join
    mean_row = "<tr><th>Mittel</th><td></td>" +
               means.each_with_index.map { |v, k| "<th>#{shown(v, fmts[k])}</th>" }.join + "</tr>"
    t = @test_time || Time.now
    name = [patient("Name"), patient("Vorname")].reject(&:empty?).join(", ")
    title = ["Stabilitätsgrenzen", name, t.strftime("%Y-%m-%d %H-%M")].reject(&:empty?).join(" ")
    facts = [name, t.strftime("%d.%m.%Y %H:%M"),
             "Aufzeichnung #{shown(@recorded_s, '%.1f')} s (#{@seconds} s je Richtung)",
             "Körpergröße #{shown(height_mm / 10, '%.0f')} cm"].reject(&:empty?)
    "<html><head><meta charset='utf-8'><title>#{html(title)}</title>" \
      "<style>body { font-family: sans-serif; margin: 16px 24px } " \
      "td, th { padding: 4px 10px; border-bottom: 1px solid #ccc; text-align: right } " \
      "td:first-child, th:first-child { text-align: left } .hint { color: #444 }</style></head>" \
      "<body><h1>Stabilitätsgrenzen</h1><p>#{html(facts.join(' · '))}</p>" \
      "<table><tr>#{heads.map { |x| "<th>#{html(x)}</th>" }.join}</tr>#{rows}#{mean_row}</table>" \
      "<p class='hint'>Grenzen: Körperschwerpunkt in 55,27 % der Körpergröße, Neigung aus den " \
      "Fußgelenken bis 8° nach vorn, 4,5° nach hinten und 8° zur Seite, dazwischen eine " \
      "Ellipse, höchstens 190 mm. Richtungskontrolle: (Auslenkung zum Ziel − Auslenkung " \
      "abseits) / Auslenkung zum Ziel, über die erste Bewegung; 100 % = gerade zum Ziel. " \
      "Positionen ungefiltert, für die Richtungskontrolle über 50 ms geglättet; " \
      "„--“: keine Bewegung zum Ziel.</p></body></html>"
  end

  def show_results
    return unless $summary_browser
    $summary_browser.load_html_string(results_html)
    Ostiv.show_summary
  end

  def show_instructions(text)
    return unless $top_browser
    $top_browser.load_html_string(
      "<html><head><meta charset='utf-8'><title>Stabilitätsgrenzen</title></head>" \
      "<body style='font-family: sans-serif; background: #f3f3f3; margin: 12px 16px'>" \
      "<h2 style='margin: 0 0 8px 0'>Stabilitätsgrenzen</h2>" \
      "<p style='font-size: 22px; margin: 0'>#{html(text)}</p></body></html>")
  end

  def html(text)
    text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;")
  end
end

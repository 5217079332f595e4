# encoding: utf-8
# The quotients of the shipped programs, defined once: the workbench's pages and prints (the
# plug-ins) and the control scripts' own summaries at the station read them from here. Each
# divides a standard measure of one measurement (DataList.get_standard_measures; in summaries
# after the clinical low-pass, DataList.get_clinical_measures) by the same measure of another,
# and its label says what it divides. No plug-in: it defines no subclass of OstivPlugin.
module OstivQuotients
  Quotient = Struct.new(:label, :key, :definition)

  # Rombergtest: eyes closed over eyes open.
  ROMBERG = [
    Quotient.new("Romberg-Quotient Geschwindigkeit", "mean_velocity",
                 "Mittlere Geschwindigkeit gesamt mit geschlossenen Augen geteilt durch die mit " \
                 "offenen Augen."),
    Quotient.new("Romberg-Quotient Ellipsenfläche", "ellipse_area_95",
                 "Ellipsenfläche 95 % mit geschlossenen Augen geteilt durch die mit offenen Augen.")
  ].freeze

  # mCTSIB: the mean velocity of conditions 2, 3 and 4 over that of condition 1.
  MCTSIB_KEY = "mean_velocity".freeze

  def self.mctsib_label(condition)
    "Mittlere Geschwindigkeit gesamt Bedingung #{condition} / Bedingung 1"
  end

  # numerator / denominator; nil where either is missing or the denominator is not above 0.
  def self.ratio(numerator, denominator)
    return nil if numerator.nil? || denominator.nil?
    d = denominator.to_f
    return nil unless d.finite? && d > 0
    numerator.to_f / d
  end

  # How the measures were filtered, from "lowpass_hz" of DataList.get_clinical_measures:
  # "nach 10-Hz-Tiefpass" or "ungefiltert".
  def self.filter_text(lowpass_hz)
    hz = lowpass_hz.to_f
    return "ungefiltert" unless hz > 0
    text = hz == hz.round ? hz.round.to_s : format("%.1f", hz).tr(".", ",")
    "nach #{text}-Hz-Tiefpass"
  end
end

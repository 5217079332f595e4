# encoding: utf-8
# Plug-in of the test program FreieMessung: one free measurement, its values and its pictures.
class FreieMessungPlugin < OstivPlugin
  def serves?(program)
    program == "FreieMessung"
  end

  def summary_body(program, test)
    return super if test == NOTHING
    picture = "ostiv_freie_messung"
    OstivSession.load_data_list(test)
    OstivSession.save_graphics(picture)
    dir = ENV["TMP"] || ENV["TMPDIR"] || "/tmp"
    super + "<h3>Darstellung</h3><img alt=\"Verlauf\" src=\"file://#{h(File.join(dir, picture + '_display.bmp'))}\">"
  end
end

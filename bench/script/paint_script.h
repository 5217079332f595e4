#pragma once

// The control script the benchmarks load: a paint hook that draws a marker and builds a label,
// as a test program does 20 times a second.
inline constexpr const char* kBenchControlScript = R"(
class ControlScript
  def paint(x, y)
    @label = format('%.3f / %.3f', x, y)
    Graphics.set_pen_color(255).set_brush_color(65280)
    Graphics.ellipse(x - 0.02, y - 0.02, x + 0.02, y + 0.02)
    Graphics.move_to(0.5, 0.5).line_to(x, y)
  end
end
)";

#pragma once

#include "station/acquisition.h"

#include <vector>

class QWidget;

namespace ostiv {

// Where the platform's keys go. An open modal dialog (a script's Dialog, the print or save
// dialog) takes them; otherwise the first visible window of `front` (the windows that every
// platform key brings to the front), then the application's focus widget, then `fallback`.
QWidget* KeyStrokeTarget(const std::vector<QWidget*>& front, QWidget* fallback);

// Brings the visible windows of `front` to the front, as every platform key event does; the
// first visible one ends in front and active, matching KeyStrokeTarget.
void RaiseFrontWindows(const std::vector<QWidget*>& front);

// Posts the key press and release of one stroke to target; they are handled later by the
// event loop, as typed keys would be.
void PostKeyStroke(TAcquisition::KeyStroke stroke, QWidget* target);

} // namespace ostiv

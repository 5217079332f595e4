#pragma once

#include <QMetaObject>

class QComboBox;

namespace ostiv {

// A top-level window built on a plain QWidget is announced by Qt as a "filler"; screen readers
// then do not offer it as a window. Widgets of this class are announced as windows, named by
// their title. Call once per class, before the first window of it is shown.
void ExposeAsWindow(const QMetaObject& type);

// Entry k of the list is a visual separator: it keeps its text, cannot be picked by mouse or
// keys, and screen readers hear "Trennlinie" (and that it is unavailable) instead of dashes.
void MarkSeparatorEntry(QComboBox& list, int k);

} // namespace ostiv

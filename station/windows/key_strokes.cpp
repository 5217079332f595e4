#include "station/windows/key_strokes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ostiv {

namespace {

QWidget* FocusIn(QWidget* window)
{
    QWidget* f = window->focusWidget();
    return f != nullptr ? f : window;
}

} // namespace

QWidget* KeyStrokeTarget(const std::vector<QWidget*>& front, QWidget* fallback)
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return FocusIn(modal);
    for (QWidget* w : front) {
        if (w != nullptr && w->isVisible())
            return FocusIn(w);
    }
    if (QWidget* f = QApplication::focusWidget())
        return f;
    return fallback;
}

void RaiseFrontWindows(const std::vector<QWidget*>& front)
{
    // Last to first, so that the first visible one ends in front: the one the keys go to.
    for (auto it = front.rbegin(); it != front.rend(); ++it) {
        QWidget* w = *it;
        if (w != nullptr && w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
    }
}

void PostKeyStroke(TAcquisition::KeyStroke stroke, QWidget* target)
{
    if (target == nullptr)
        return;
    int key = Qt::Key_unknown;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    switch (stroke) {
    case TAcquisition::KeyStroke::Escape:
        key = Qt::Key_Escape;
        break;
    case TAcquisition::KeyStroke::Space:
        key = Qt::Key_Space;
        break;
    case TAcquisition::KeyStroke::ShiftTab:
        key = Qt::Key_Backtab;
        mods = Qt::ShiftModifier;
        break;
    case TAcquisition::KeyStroke::Tab:
        key = Qt::Key_Tab;
        break;
    case TAcquisition::KeyStroke::None:
        return;
    }
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

} // namespace ostiv

#pragma once

// What a person sees of a window's layout, checked on the widgets: no control or text lies on
// top of another, and none is smaller than it needs to show its text (cut). Used for every dialog
// and window at the scale the test runs with (QT_SCALE_FACTOR=2 for the doubled size).

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace ostiv::test {

// The visible controls and texts inside top (not top itself), in top's coordinates.
inline std::vector<std::pair<QWidget*, QRect>> VisibleLeaves(QWidget* top)
{
    std::vector<std::pair<QWidget*, QRect>> leaves;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        const bool leaf = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                          qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                          qobject_cast<QProgressBar*>(w) || qobject_cast<QSlider*>(w);
        if (!leaf || !w->isVisibleTo(top) || w->isWindow())
            continue;
        // Parts of other controls (a combo box's line edit, a tool bar's buttons) count as them.
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        leaves.emplace_back(w, QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
    }
    return leaves;
}

// Problems of top's layout as text, one per line; empty when nothing overlaps and nothing is cut.
inline std::string LayoutProblems(QWidget* top)
{
    std::string problems;
    const auto name = [](QWidget* w) {
        QString n = w->accessibleName();
        if (auto* l = qobject_cast<QLabel*>(w); l && n.isEmpty())
            n = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && n.isEmpty())
            n = b->text();
        return std::string(w->metaObject()->className()) + " \"" + n.left(40).toStdString() + "\"";
    };
    const auto leaves = VisibleLeaves(top);
    const QRect inside = top->rect();
    for (const auto& [w, r] : leaves) {
        if (!inside.contains(r))
            problems += name(w) + " reicht aus dem Fenster\n";
        QSize need = w->minimumSizeHint();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            need = l->wordWrap() ? QSize(0, l->heightForWidth(r.width())) : l->sizeHint();
            if (l->pixmap().isNull() && l->text().isEmpty())
                continue;
            if (!l->pixmap().isNull())
                need = l->pixmap().deviceIndependentSize().toSize();
        } else if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w)) {
            need = w->sizeHint();
            need.setWidth(std::min(need.width(), w->minimumSizeHint().width()));
        }
        if (r.width() < need.width() || r.height() < need.height())
            problems += name(w) + " abgeschnitten: " + std::to_string(r.width()) + "×" +
                        std::to_string(r.height()) + " statt " + std::to_string(need.width()) +
                        "×" + std::to_string(need.height()) + "\n";
    }
    for (size_t i = 0; i < leaves.size(); ++i)
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            QWidget* a = leaves[i].first;
            QWidget* b = leaves[j].first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (leaves[i].second.intersects(leaves[j].second))
                problems += name(a) + " überdeckt " + name(b) + "\n";
        }
    return problems;
}

} // namespace ostiv::test

#include "tools/logview/log_view.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>

LogView::LogView(int limit, QWidget* parent) : QTreeWidget(parent), m_limit(std::max(1, limit))
{
    setWindowTitle(QStringLiteral("Logger Window"));
    setAccessibleName(QStringLiteral("Protokoll"));
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Zeit"), QStringLiteral("Stufe"), QStringLiteral("Meldung")});
    setRootIsDecorated(false);
    setUniformRowHeights(true); // many thousand rows stay fast
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    resize(900, 600);
}

QString LogView::TimeText(const QDateTime& arrived)
{
    return arrived.toString(QStringLiteral("hh:mm:ss.zzz"));
}

void LogView::AddLine(int level, const QString& text, const QDateTime& arrived)
{
    static const char* kColours[] = {"#000000", "#b35900", "#c00000"};
    static const char* kLevels[] = {"Info", "Warnung", "Fehler"};
    level = std::clamp(level, 0, 2);
    const QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    auto* item =
        new QTreeWidgetItem({TimeText(arrived), QString::fromLatin1(kLevels[level]), text});
    item->setToolTip(0, arrived.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")));
    const QBrush colour{QColor(QLatin1String(kColours[level]))};
    for (int c = 0; c < 3; ++c)
        item->setForeground(c, colour);
    addTopLevelItem(item);
    while (topLevelItemCount() > m_limit)
        delete takeTopLevelItem(0);
    if (atEnd)
        scrollToItem(item);
}

#pragma once

#include <QDateTime>
#include <QTreeWidget>

// The viewer's window: one row per received line, the time it arrived in a column of its own
// (the line itself stays as the program sent it), coloured by level. Keeps the newest lines up to
// a limit; follows the end while the view is scrolled to the bottom.
class LogView : public QTreeWidget
{
public:
    static constexpr int kDefaultLimit = 200000;

    explicit LogView(int limit = kDefaultLimit, QWidget* parent = nullptr);

    // Adds a line received at `arrived` (local time), level 0 information, 1 warning, 2 error.
    void AddLine(int level, const QString& text, const QDateTime& arrived);
    // "hh:mm:ss.zzz" of the arrival, as the first column shows it.
    static QString TimeText(const QDateTime& arrived);

private:
    int m_limit;
};

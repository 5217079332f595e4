#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QProgressBar;

namespace ostiv {

// "Datenexport": a small window, always on top, that shows the step and the progress of an
// export. Shown without blocking the other windows.
class TProgressWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TProgressWindow(QWidget* parent = nullptr);

    // Sets the label (unless empty) and the bar, repaints, and lets the window system work, so
    // the program stays responsive between the export's steps.
    void Step(const std::string& label, int percent);
    QString Label() const;
    int Percent() const;

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
};

} // namespace ostiv

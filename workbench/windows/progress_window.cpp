#include "workbench/windows/progress_window.h"

#include "workbench/windows/export_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ostiv {

TProgressWindow::TProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("exportProgress"));
    setWindowTitle(QStringLiteral("Datenexport"));
    setModal(false);
    auto* v = new QVBoxLayout(this);
    m_label = new QLabel(QStringLiteral("Schritt 1/3"));
    m_label->setTextFormat(Qt::PlainText); // the steps name measurements
    m_label->setWordWrap(true);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setValue(20);
    m_bar->setAccessibleName(QStringLiteral("Fortschritt"));
    v->addWidget(m_label);
    v->addWidget(m_bar);
    FitDialog(this, QSize(433, 63));
}

void TProgressWindow::Step(const std::string& label, int percent)
{
    if (!label.empty()) {
        m_label->setText(QString::fromStdString(label));
        FitDialog(this, QSize(433, 63)); // a long measurement name takes a second line
    }
    m_bar->setValue(percent);
    repaint();
    QCoreApplication::processEvents();
}

QString TProgressWindow::Label() const
{
    return m_label->text();
}

int TProgressWindow::Percent() const
{
    return m_bar->value();
}

} // namespace ostiv

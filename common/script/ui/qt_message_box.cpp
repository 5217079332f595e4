#include "qt_message_box.h"

#include "hook_watch.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace ostiv {

namespace {
QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

void TQtMessageBox::Information(const std::string& caption, const std::string& text)
{
    // A person reads it: a hook that opened the box is not running meanwhile.
    const THookModalWait wait;
    QMessageBox::information(m_owner, Q(caption), Q(text));
}

void TQtMessageBox::Error(const std::string& caption, const std::string& text)
{
    const THookModalWait wait;
    QMessageBox::critical(m_owner, Q(caption), Q(text));
}

bool TQtMessageBox::Question(const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, Q(caption), Q(text), QMessageBox::NoButton, m_owner);
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    {
        const THookModalWait wait;
        box.exec();
    }
    return box.clickedButton() == yes;
}

void InstallProgramMessageBoxes()
{
    if (Unattended())
        InstallMessageBoxes(std::make_unique<TStderrMessageBox>());
    else
        InstallMessageBoxes(std::make_unique<TQtMessageBox>());
}

} // namespace ostiv

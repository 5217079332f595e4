#include "script/ui/qt_message_box.h"

#include "script/ui/qt_text.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace ostiv {

void TQtMessageBox::Information(const std::string& caption, const std::string& text)
{
    // A person reads it: the work that opened the box (a script hook) is not running meanwhile.
    const TModalWait wait;
    QMessageBox::information(m_owner, QtText(caption), QtText(text));
}

void TQtMessageBox::Error(const std::string& caption, const std::string& text)
{
    const TModalWait wait;
    QMessageBox::critical(m_owner, QtText(caption), QtText(text));
}

bool TQtMessageBox::Question(const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, QtText(caption), QtText(text), QMessageBox::NoButton,
                    m_owner);
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    {
        const TModalWait wait;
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

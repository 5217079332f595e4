#include "script/ui/qt_message_box.h"

#include "script/ui/qt_text.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace ostiv {

namespace {

// Messages quote stored names and remarks: they are shown as the text they are, never as markup.
void ShowBox(QMessageBox::Icon icon, QWidget* owner, const std::string& caption,
             const std::string& text)
{
    QMessageBox box(icon, QtText(caption), QtText(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    // A person reads it: the work that opened the box (a script hook) is not running meanwhile.
    const TModalWait wait;
    box.exec();
}

} // namespace

void TQtMessageBox::Information(const std::string& caption, const std::string& text)
{
    ShowBox(QMessageBox::Information, m_owner, caption, text);
}

void TQtMessageBox::Error(const std::string& caption, const std::string& text)
{
    ShowBox(QMessageBox::Critical, m_owner, caption, text);
}

bool TQtMessageBox::Question(const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, QtText(caption), QtText(text), QMessageBox::NoButton,
                    m_owner);
    box.setTextFormat(Qt::PlainText);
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

#pragma once

#include "store/message_box.h"

class QWidget;

namespace ostiv {

// Modal QMessageBox dialogs without an owner window unless one is given.
class TQtMessageBox final : public IMessageBox
{
public:
    explicit TQtMessageBox(QWidget* owner = nullptr) : m_owner(owner) {}
    void Information(const std::string& caption, const std::string& text) override;
    void Error(const std::string& caption, const std::string& text) override;
    bool Question(const std::string& caption, const std::string& text) override;

private:
    QWidget* m_owner;
};

// What the programs call at start-up: QMessageBox dialogs, or the standard-error boxes when
// OSTIV_UNATTENDED=1 (nobody there to answer). Needs a QApplication.
void InstallProgramMessageBoxes();

} // namespace ostiv

#pragma once

#include "script/script_binding.h"

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

namespace ostiv {

// What the script class Dialog needs from the station. UI thread only.
class TDialogHost
{
public:
    virtual ~TDialogHost() = default;
    // The window that owns every dialog (the station main window); its palette gives the
    // dialogs' background.
    virtual QWidget* DialogOwner() = 0;
    // A dialog button was clicked: the control script's event_handler hook with the button's
    // identifier and "clicked". Throws the hook's program error.
    virtual void DialogEvent(int32_t controlId, const std::string& eventName) = 0;
};

// The program's random generator, from which dialog controls draw their identifiers. The
// station seeds it from the clock at start-up; tests seed it with a fixed value.
void SeedProgramRandom(uint64_t seed);
// 0 <= r < 536870911.
int32_t NextControlIdentifier();

// A window that a control script builds top to bottom. Each control carries the identifier
// that the script uses to reach it; controls marked as stretching follow the window's width.
class TScriptDialog : public QDialog
{
public:
    struct Control
    {
        int32_t id;
        QWidget* widget;
        bool stretch;
        int rightGap; // pixels between the control's right edge and the window's, kept on resize
    };

    explicit TScriptDialog(QWidget* owner);

    void AddControl(int32_t id, QWidget* widget, bool stretch);
    // The first control with that identifier, in creation order; null when there is none.
    QWidget* Find(int32_t id) const;
    const std::vector<Control>& Controls() const { return m_controls; }
    // The text of a label, text box or button; false when w is none of these.
    static bool Text(QWidget* w, QString& text);
    static void SetText(QWidget* w, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<Control> m_controls;
};

// Defines the script class Dialog with its instance methods. Dialogs that scripts create belong
// to host.DialogOwner(); once the returned binding ends, every method of an existing Dialog
// object raises a script error instead of reaching the host.
[[nodiscard]] TScriptBinding DefineRubyDialogClass(TDialogHost& host);

} // namespace ostiv

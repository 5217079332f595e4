#pragma once

#include "script/script_binding.h"

#include <QWidget>

namespace ostiv {

class THtmlView;
class TRichButton;

// The window in which a control script shows its summary: a tool bar with "Drucken",
// "Speichern" and "Schließen" over the pane that scripts reach as $summary_browser. Borderless,
// always on top, as large as the screen whenever it is shown. Owned by the station main window.
class TResultWindow : public QWidget
{
public:
    static constexpr int kToolBarHeight = 65;
    static constexpr int kButtonWidth = 185;
    static constexpr int kButtonHeight = 60;

    explicit TResultWindow(QWidget* owner = nullptr);
    ~TResultWindow() override;

    // Puts the pane into the script's $summary_browser; the binding ends with this window.
    // Needs the script class WebBrowser.
    void BindScript();
    // Fits the window to the screen, shows it and brings it to the front.
    void ShowSummary();

    THtmlView& Browser() { return *m_browser; }
    TRichButton& PrintButton() { return *m_print; }
    TRichButton& SaveButton() { return *m_save; }
    TRichButton& CloseButton() { return *m_close; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_toolBar;
    TRichButton* m_print;
    TRichButton* m_save;
    TRichButton* m_close;
    THtmlView* m_browser;
    TScriptBinding m_binding;
};

} // namespace ostiv

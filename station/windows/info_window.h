#pragma once

#include "script/script_binding.h"

#include <QWidget>

namespace ostiv {

class THtmlView;
class TRichButton;

// The window for messages of the control script: the pane $info_browser, which never shows
// scroll bars, and an "OK" button floating over its lower part. Always on top, resizable.
// Owned by the station main window.
class TInfoWindow : public QWidget
{
public:
    static constexpr int kClientWidth = 521;
    static constexpr int kClientHeight = 418;
    static constexpr int kOkWidth = 153;
    static constexpr int kOkHeight = 65;
    static constexpr int kOkBottomGap = 40;

    explicit TInfoWindow(QWidget* owner = nullptr);
    ~TInfoWindow() override;

    // Puts the pane into the script's $info_browser; the binding ends with this window.
    void BindScript();
    // Shows the window (centred the first time) and brings it to the front.
    void ShowInfo();

    THtmlView& Browser() { return *m_browser; }
    TRichButton& OkButton() { return *m_ok; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    THtmlView* m_browser;
    TRichButton* m_ok;
    bool m_placed = false;
    TScriptBinding m_binding;
};

} // namespace ostiv

#include "station/windows/info_window.h"

#include "script/ruby_webbrowser.h"
#include "script/ui/html_view.h"
#include "station/windows/rich_button.h"
#include "station/windows/window_pictures.h"
#include "store/message_box.h"

#include <QGuiApplication>
#include <QScreen>

namespace ostiv {

TInfoWindow::TInfoWindow(QWidget* owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Ostiv"));
    m_browser = new THtmlView(this);
    m_browser->SetHideScrollBars(
        true, [](const std::string& error) { MessageBoxes().Error(kErrorCaption, error); });
    m_ok = new TRichButton(QStringLiteral("OK"), this);
    m_ok->SetPicture(ButtonPicture(TButtonPicture::Ok));
    m_ok->resize(kOkWidth, kOkHeight);
    m_ok->raise();
    setTabOrder(m_ok, m_browser);
    connect(m_ok, &TRichButton::clicked, this, &QWidget::hide);
    resize(kClientWidth, kClientHeight);
}

TInfoWindow::~TInfoWindow()
{
    m_binding.Release();
}

void TInfoWindow::BindScript()
{
    m_binding = CreateWebBrowser("info_browser", *m_browser);
}

void TInfoWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_browser->setGeometry(rect());
    m_ok->move(width() / 2 - kOkWidth / 2, height() - kOkBottomGap - kOkHeight);
}

void TInfoWindow::ShowInfo()
{
    if (!m_placed) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect s = screen->geometry();
            move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
        }
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
    m_ok->setFocus(Qt::OtherFocusReason);
}

} // namespace ostiv

#include "station/windows/result_window.h"

#include "script/ruby_webbrowser.h"
#include "script/ui/html_view.h"
#include "station/windows/rich_button.h"
#include "station/windows/window_pictures.h"

#include <QGuiApplication>
#include <QScreen>

namespace ostiv {

namespace {

QPalette FacePalette(const QPalette& base)
{
    QPalette p = base;
    p.setColor(QPalette::Window, QColor(243, 243, 243));
    return p;
}

} // namespace

TResultWindow::TResultWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Ergebnis"));
    setAutoFillBackground(true);
    setPalette(FacePalette(palette()));

    m_toolBar = new QWidget(this);
    m_print = new TRichButton(QStringLiteral("Drucken"), m_toolBar);
    m_save = new TRichButton(QStringLiteral("Speichern"), m_toolBar);
    m_close = new TRichButton(QStringLiteral("Schließen"), m_toolBar);
    m_print->SetPicture(ButtonPicture(TButtonPicture::Print));
    m_save->SetPicture(ButtonPicture(TButtonPicture::Save));
    m_close->SetPicture(ButtonPicture(TButtonPicture::Close));
    int left = 4;
    for (TRichButton* b : {m_print, m_save, m_close}) {
        b->setGeometry(left, (kToolBarHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
        left += kButtonWidth + 4;
    }

    m_browser = new THtmlView(this);
    setTabOrder(m_print, m_save);
    setTabOrder(m_save, m_close);
    setTabOrder(m_close, m_browser);

    connect(m_print, &TRichButton::clicked, this, [this] { m_browser->Print(); });
    connect(m_save, &TRichButton::clicked, this, [this] { m_browser->SaveAs(); });
    connect(m_close, &TRichButton::clicked, this, &QWidget::hide);
    resize(800, 600);
}

TResultWindow::~TResultWindow()
{
    // Scripts must not reach the pane once it is gone.
    m_binding.Release();
}

void TResultWindow::BindScript()
{
    m_binding = CreateWebBrowser("summary_browser", *m_browser);
}

void TResultWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_toolBar->setGeometry(0, 0, width(), kToolBarHeight);
    m_browser->setGeometry(0, kToolBarHeight, width(), std::max(0, height() - kToolBarHeight));
}

void TResultWindow::ShowSummary()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        resize(s.size());
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    show();
    raise();
    activateWindow();
    if (focusWidget() == nullptr || !m_toolBar->isAncestorOf(focusWidget()))
        m_print->setFocus(Qt::OtherFocusReason);
}

} // namespace ostiv

#include "script/ui/html_view.h"

#include "store/message_box.h"
#include "store/ostiv_error.h"

#include <QChildEvent>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace ostiv {

namespace {

// In the application's own script world, so that nothing the page defines can change what runs.
constexpr const char* kHideScrollBarsScript = "(function () {"
                                              "  try {"
                                              "    var s = document.body.style;"
                                              "    s.overflowX = 'hidden';"
                                              "    s.overflowY = 'hidden';"
                                              "    return '';"
                                              "  } catch (e) { return String(e); }"
                                              "})()";

void ShowError(const std::string& text)
{
    MessageBoxes().Error(kErrorCaption, text);
}

} // namespace

THtmlView::THtmlView(QWidget* parent) : QWebEngineView(parent)
{
    // The panes show; they take no part in the Tab order. The platform's keys move the focus
    // with Tab, and a focus that went into a page would stay there, moving from link to link.
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QWebEngineView::loadStarted, this, [this] { m_loading = true; });
    connect(this, &QWebEngineView::loadFinished, this, &THtmlView::LoadDone);
    connect(this, &QWebEngineView::pdfPrintingFinished, this,
            [this](const QString&, bool ok) { PrintDone(ok); });
    connect(this, &QWebEngineView::printFinished, this, &THtmlView::PrintDone);
    connect(page()->profile(), &QWebEngineProfile::downloadRequested, this,
            &THtmlView::DownloadRequested);
}

THtmlView::~THtmlView() = default;

void THtmlView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    if (event->type() == QEvent::ChildPolished && event->child()->isWidgetType()) {
        for (QWidget* w : {static_cast<QWidget*>(event->child())}) {
            if (w->focusPolicy() & Qt::TabFocus)
                w->setFocusPolicy(Qt::ClickFocus);
        }
    }
}

void THtmlView::PrintDone(bool ok)
{
    // The printer may still be in use further up this signal's stack.
    QTimer::singleShot(0, this, [this, ok] {
        m_printer.reset();
        if (!ok)
            ShowError("Das Drucken ist fehlgeschlagen.");
        Q_EMIT printed(ok);
    });
}

void THtmlView::Navigate(const std::string& url)
{
    m_loading = true;
    setUrl(QUrl(QString::fromStdString(url)));
}

bool THtmlView::Busy() const
{
    return m_loading;
}

std::string THtmlView::Title() const
{
    return title().toStdString();
}

void THtmlView::SetHideScrollBars(bool on, std::function<void(const std::string&)> onFailure)
{
    m_hideScrollBars = on;
    m_scrollBarFailure = std::move(onFailure);
}

void THtmlView::LoadDone(bool ok)
{
    m_loading = false;
    if (!m_hideScrollBars) {
        Q_EMIT pageReady(ok);
        return;
    }
    page()->runJavaScript(QString::fromLatin1(kHideScrollBarsScript),
                          QWebEngineScript::ApplicationWorld, [this, ok](const QVariant& result) {
                              const QString error = result.toString();
                              if (!error.isEmpty() && m_scrollBarFailure)
                                  m_scrollBarFailure(error.toStdString());
                              Q_EMIT pageReady(ok);
                          });
}

std::string THtmlView::ErrorKind(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? plain : mangled;
    std::free(plain);
    if (name.starts_with("ostiv::"))
        name.erase(0, 7);
    return name + ": " + e.what();
}

bool THtmlView::PrintRefused(bool busy, bool printing, bool printerUsable)
{
    // A page still loading, a print still running, or no printer to print on: all three are the
    // same "not now" to the person, and none is a failure of the dialog.
    return busy || printing || !printerUsable;
}

void THtmlView::Print()
{
    if (PrintRefused(Busy(), m_printer != nullptr, true)) {
        ShowError(kCannotPrint);
        return;
    }
    std::string failure;
    try {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (PrintRefused(false, false, printer->isValid())) {
            ShowError(kCannotPrint);
            return;
        }
        printer->setDocName(title());
        QPrintDialog dialog(printer.get(), this);
        dialog.setWindowTitle(QStringLiteral("Drucken"));
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_printer = std::move(printer);
        // Into a PDF file the page goes as a PDF of its own, text and all; a printer gets it
        // drawn page by page.
        if (m_printer->outputFormat() == QPrinter::PdfFormat &&
            !m_printer->outputFileName().isEmpty())
            printToPdf(m_printer->outputFileName(), m_printer->pageLayout(),
                       m_printer->pageRanges());
        else
            QWebEngineView::print(m_printer.get());
    } catch (const std::exception& e) {
        failure = std::string(kPrintDialogFailed) + "\r" + ErrorKind(e) + ".";
    }
    if (!failure.empty())
        ShowError(failure);
}

QString THtmlView::ProposedFileName() const
{
    QString name = title() + QStringLiteral(".html");
    // A title is no path: a slash in it must not point the dialog into another folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

void THtmlView::SaveAs()
{
    if (Busy() || m_saving) {
        ShowError(kCannotSave);
        return;
    }
    std::string failure;
    try {
        QFileDialog dialog(this, QStringLiteral("Speichern unter"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(
            {QStringLiteral("HTML-Dateien (*.html *.htm)"), QStringLiteral("Alle Dateien (*)")});
        dialog.setDefaultSuffix(QStringLiteral("html"));
        dialog.selectFile(ProposedFileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        SaveTo(dialog.selectedFiles().constFirst());
    } catch (const std::exception& e) {
        failure = std::string(kSaveDialogFailed) + "\r" + ErrorKind(e) + ".";
    }
    if (!failure.empty())
        ShowError(failure);
}

void THtmlView::SaveTo(const QString& path)
{
    m_saving = true;
    m_savePath = path;
    // Chromium aborts when a save starts inside the previous download's finished handler.
    QTimer::singleShot(0, this, [this, path] {
        page()->save(path, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
    });
}

void THtmlView::DownloadRequested(QWebEngineDownloadRequest* request)
{
    // The profile is shared by every pane; only this pane's own save is taken.
    if (request->page() != page() || !m_saving)
        return;
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request] {
        if (!request->isFinished())
            return;
        const bool ok = request->state() == QWebEngineDownloadRequest::DownloadCompleted;
        const QString path = m_savePath;
        m_saving = false;
        m_savePath.clear();
        if (!ok)
            ShowError("Die Seite konnte nicht als \"" + path.toStdString() +
                      "\" gespeichert werden: " + request->interruptReasonString().toStdString());
        Q_EMIT saved(ok, path);
    });
    request->accept();
}

} // namespace ostiv

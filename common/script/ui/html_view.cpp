#include "script/ui/html_view.h"

#include "script/temp_folder.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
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

// Sees every request of the pane's page before it is made (frames, pictures, style sheets,
// links, redirections) and blocks what the pane does not allow.
class TRequestGuard final : public QWebEngineUrlRequestInterceptor
{
public:
    explicit TRequestGuard(THtmlView& view) : QWebEngineUrlRequestInterceptor(&view), m_view(view)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!m_view.MayLoad(info.requestUrl()))
            info.block(true);
    }

private:
    THtmlView& m_view;
};

// The folder as a canonical path ending in "/", so that "/tmp/a" does not contain "/tmp/ab".
QString FolderKey(const QString& folder)
{
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// The host's children (its pane) exist for assistive technology only while the host is shown.
class THtmlPaneHostAccessible final : public QAccessibleWidget
{
public:
    explicit THtmlPaneHostAccessible(QWidget* host) : QAccessibleWidget(host, QAccessible::Pane) {}

    int childCount() const override { return Shown() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return Shown() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return Shown() ? QAccessibleWidget::indexOfChild(child) : -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        return Shown() ? QAccessibleWidget::focusChild() : nullptr;
    }

private:
    bool Shown() const { return widget()->isVisible(); }
};

QAccessibleInterface* HtmlPaneHostAccessible(const QString& key, QObject* object)
{
    if (key == QLatin1String(THtmlPaneHost::staticMetaObject.className()) && object != nullptr &&
        object->isWidgetType())
        return new THtmlPaneHostAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

THtmlPaneHost::THtmlPaneHost(THtmlView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    static const bool installed = [] {
        QAccessible::installFactory(HtmlPaneHostAccessible);
        return true;
    }();
    (void)installed;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFocusProxy(view);
}

THtmlView::THtmlView(QWidget* parent) : QWebEngineView(parent)
{
    // The panes show; they take no part in the Tab order. The platform's keys move the focus
    // with Tab, and a focus that went into a page would stay there, moving from link to link.
    setFocusPolicy(Qt::ClickFocus);
    QWebEngineSettings* web = settings();
    web->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    web->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    web->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    web->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    web->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    web->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    web->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    page()->setUrlRequestInterceptor(new TRequestGuard(*this));
    if (const QString temp = FolderKey(QString::fromStdString(EnsureTempFolder())); !temp.isEmpty())
        m_allowedFolders.append(temp);
    m_tempFolders = m_allowedFolders.size();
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
    const QUrl target(QString::fromStdString(url));
    // The new page's own folder is open to it (and no earlier page's); the temporary folder
    // always is.
    m_allowedFolders.resize(m_tempFolders);
    if (target.isLocalFile()) {
        const QString folder = FolderKey(QFileInfo(target.toLocalFile()).absolutePath());
        if (!folder.isEmpty() && !m_allowedFolders.contains(folder))
            m_allowedFolders.append(folder);
    }
    m_loading = true;
    setUrl(target);
}

bool THtmlView::MayLoad(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    // Content that is already in the page, and the empty page.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
        url.toString() == QLatin1String("about:blank"))
        return true;
    if (scheme != QLatin1String("file"))
        return false; // the network, and whatever else a page could name
    // The file as it really is: "..", links and doubled slashes cannot lead out of a folder.
    const QFileInfo file(url.toLocalFile());
    QString path = file.canonicalFilePath();
    if (path.isEmpty()) {
        // Missing: judged by the folder it would be in, which must exist.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return false;
        path = folder + QLatin1Char('/') + file.fileName();
    }
    for (const QString& allowed : m_allowedFolders)
        if (path.startsWith(allowed))
            return true;
    return false;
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

#pragma once

#include "script/html_pane.h"

#include <QStringList>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <string>

class QPrinter;

namespace ostiv {

// An HTML pane of the programs' windows on Qt WebEngine. Navigation returns at once and loads in
// the background. The print and save commands carry their checks and their German messages, so
// every window that offers them behaves alike. UI thread only.
//
// The pages come from scripts and plug-ins and show patient data: they get what a page needs and
// nothing more. No JavaScript runs in them (no shipped page has any; the programs' own scripts
// run in a world of their own), no request leaves the computer, and of the local files only
// those in the folder of the page the program navigated to and in the temporary folder (where
// the pictures are written) can be loaded; anything else (a frame showing /etc/hostname, a link
// to a file elsewhere) is refused before it is read.
class THtmlView : public QWebEngineView, public IHtmlPane
{
    Q_OBJECT

public:
    static constexpr const char* kCannotPrint = "Das Drucken ist zur Zeit nicht möglich.";
    static constexpr const char* kCannotSave = "Das Speichern ist zur Zeit nicht möglich.";
    static constexpr const char* kPrintDialogFailed = "ERROR: Unable to show Print dialog. ";
    static constexpr const char* kSaveDialogFailed = "ERROR: Unable to show Save As dialog. ";

    explicit THtmlView(QWidget* parent = nullptr);
    ~THtmlView() override;

    void Navigate(const std::string& url) override;
    bool Busy() const override;
    std::string Title() const override;
    // Refused with a message while a page loads or a print is still running; otherwise the
    // print dialog (which offers printing into a PDF file) and, once confirmed, the print.
    void Print() override;
    // Refused with a message while a page loads or a save is running; otherwise the save
    // dialog, proposing the page's title + ".html".
    void SaveAs() override;

    // Panes that must never show scroll bars set the page body's overflow to hidden after each
    // load. A failure doing so goes to onFailure (the message of the page's error).
    void SetHideScrollBars(bool on, std::function<void(const std::string&)> onFailure = {});
    // Whether Print answers kCannotPrint instead of showing the print dialog: while a page loads,
    // while a print runs, and when no usable printer (nor printing into a file) is offered.
    static bool PrintRefused(bool busy, bool printing, bool printerUsable);
    // The file name that SaveAs proposes.
    QString ProposedFileName() const;
    // Saves the shown page as one HTML file; `saved` reports the outcome.
    void SaveTo(const QString& path);

    // "<kind>: <message>" of an error, as the dialog failures report it.
    static std::string ErrorKind(const std::exception& e);

    // Whether the pane lets its page load url (see above); the folders are those of the last
    // Navigate and the temporary folder.
    bool MayLoad(const QUrl& url) const;

protected:
    void childEvent(QChildEvent* event) override;

Q_SIGNALS:
    // After each load, once the scroll bars have been dealt with.
    void pageReady(bool ok);
    void printed(bool ok);
    void saved(bool ok, const QString& path);

private:
    void LoadDone(bool ok);
    void PrintDone(bool ok);
    void DownloadRequested(class QWebEngineDownloadRequest* request);

    QStringList m_allowedFolders; // canonical paths, each ending in "/"
    qsizetype m_tempFolders = 0;  // the first entries: the temporary folder
    bool m_loading = false;
    bool m_saving = false;
    QString m_savePath;
    std::unique_ptr<QPrinter> m_printer;
    bool m_hideScrollBars = false;
    std::function<void(const std::string&)> m_scrollBarFailure;
};

// A tab page holding an HTML pane. Over the accessibility bus a web page always reports the
// keyboard focus on its document while nothing inside it has the focus, also when its pane is in
// a tab not shown; a screen reader would take that hidden page for where the user is. The host
// offers its pane to assistive technology only while it is shown. The pane itself, its page and
// its keys are untouched.
class THtmlPaneHost : public QWidget
{
    Q_OBJECT

public:
    explicit THtmlPaneHost(THtmlView* view, QWidget* parent = nullptr);

    THtmlView& View() const { return *m_view; }

private:
    THtmlView* m_view;
};

} // namespace ostiv

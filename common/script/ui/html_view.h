#pragma once

#include "script/html_pane.h"

#include <QWebEngineView>
#include <functional>
#include <memory>
#include <string>

class QPrinter;

namespace ostiv {

// An HTML pane of the programs' windows on Qt WebEngine. Navigation returns at once and loads in
// the background. The print and save commands carry their checks and their German messages, so
// every window that offers them behaves alike. UI thread only.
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

    bool m_loading = false;
    bool m_saving = false;
    QString m_savePath;
    std::unique_ptr<QPrinter> m_printer;
    bool m_hideScrollBars = false;
    std::function<void(const std::string&)> m_scrollBarFailure;
};

} // namespace ostiv

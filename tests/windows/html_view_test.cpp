// The HTML panes on the real web view: scripts' pages reaching it, the busy refusals, saving and
// printing the summary, the info window's layout and scroll bars.

#include "script/ruby_host.h"
#include "script/temp_folder.h"
#include "script/ui/html_view.h"
#include "station/windows/info_window.h"
#include "station/windows/key_strokes.h"
#include "station/windows/result_window.h"
#include "station/windows/rich_button.h"
#include "tests/windows/windows_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::Boxes;
using test::WaitFor;

constexpr const char* kSummary =
    "<html><head><meta charset='utf-8'><title>Rombergtest Zusammenfassung</title></head><body>"
    "<h1>Rombergtest</h1><p>Augen offen: mittlerer Radius 4,2 mm</p>"
    "<p>Augen geschlossen: mittlerer Radius 7,9 mm</p><p>Romberg-Quotient: 1,88</p>"
    "</body></html>";

// Loads html through the script's WebBrowser object and waits until the pane has it.
void LoadThroughScript(const std::string& global, THtmlView& view, const std::string& html)
{
    QSignalSpy ready(&view, &THtmlView::pageReady);
    RubyEval("$" + global + ".load_html_string(" + RubyStringLiteral(html) + ")");
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; })) << "page never loaded";
    EXPECT_TRUE(ready.takeFirst().at(0).toBool());
}

// Runs in the application's own world: the pages' world runs no script at all.
QString Js(THtmlView& view, const QString& script)
{
    QString result;
    bool done = false;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v.toString();
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; }));
    return result;
}

class HtmlPaneTest : public ::testing::Test
{
protected:
    void SetUp() override { Boxes().shown.clear(); }
};

TEST_F(HtmlPaneTest, LoadHtmlStringReachesTheRealView)
{
    TResultWindow window;
    window.BindScript();
    window.ShowSummary();
    LoadThroughScript("summary_browser", window.Browser(), kSummary);
    EXPECT_EQ(window.Browser().Title(), "Rombergtest Zusammenfassung");
    EXPECT_FALSE(window.Browser().Busy());
    EXPECT_EQ(Js(window.Browser(), QStringLiteral("document.querySelector('h1').textContent")),
              QStringLiteral("Rombergtest"));
    // The summary pane keeps its scroll bars; only the top, side and info panes lose them.
    EXPECT_NE(Js(window.Browser(), QStringLiteral("document.body.style.overflowY")),
              QStringLiteral("hidden"));
    EXPECT_TRUE(Boxes().shown.empty());
    QTest::qWait(300); // let the web view paint before the picture is taken
    test::SaveScreenshot(window, "result_window_page");
}

TEST_F(HtmlPaneTest, CommandsAreRefusedWhileAPageLoads)
{
    struct Case
    {
        const char* name;
        void (THtmlView::*command)();
        const char* message;
    };
    const Case cases[] = {
        {"print", &THtmlView::Print, "Das Drucken ist zur Zeit nicht möglich."},
        {"save", &THtmlView::SaveAs, "Das Speichern ist zur Zeit nicht möglich."}};
    for (const Case& c : cases) {
        Boxes().shown.clear();
        THtmlView view;
        QSignalSpy ready(&view, &THtmlView::pageReady);
        const std::string file = test::MakeTempFolder("busy") + "/seite.html";
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kSummary);
        out.close();
        view.Navigate(QUrl::fromLocalFile(QString::fromStdString(file)).toString().toStdString());
        ASSERT_TRUE(view.Busy()) << c.name;
        (view.*c.command)();
        ASSERT_EQ(Boxes().shown.size(), 1u) << c.name;
        EXPECT_EQ(Boxes().shown[0].kind, "error");
        EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
        EXPECT_EQ(Boxes().shown[0].text, c.message);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog while busy";
        ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));
        EXPECT_FALSE(view.Busy());
    }
}

TEST_F(HtmlPaneTest, NoUsablePrinterIsRefusedWithTheBusyMessageNotAsADialogFailure)
{
    struct Case
    {
        bool busy, printing, usable, refused;
    };
    const Case cases[] = {{false, false, true, false},
                          {true, false, true, true},
                          {false, true, true, true},
                          {false, false, false, true}};
    for (const Case& c : cases)
        EXPECT_EQ(THtmlView::PrintRefused(c.busy, c.printing, c.usable), c.refused)
            << c.busy << c.printing << c.usable;
}

TEST_F(HtmlPaneTest, DialogFailuresNameTheErrorsKind)
{
    const std::string kind = THtmlView::ErrorKind(std::runtime_error("kaputt"));
    EXPECT_EQ(kind, "std::runtime_error: kaputt");
    EXPECT_EQ(std::string(THtmlView::kPrintDialogFailed) + "\r" + kind + ".",
              "ERROR: Unable to show Print dialog. \rstd::runtime_error: kaputt.");
}

TEST_F(HtmlPaneTest, SaveAsProposesTheTitleAndSavesThePage)
{
    TResultWindow window;
    window.BindScript();
    window.ShowSummary();
    LoadThroughScript("summary_browser", window.Browser(), kSummary);
    const QString target =
        QString::fromStdString(test::MakeTempFolder("save")) + QStringLiteral("/bericht.html");
    QString proposed;
    test::TModalWatch answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return false;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            ADD_FAILURE() << "the save dialog has no file name field";
            dialog->reject();
            return true;
        }
        proposed = name->text();
        name->setText(target);
        static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept, made public
        return true;
    });
    QSignalSpy saved(&window.Browser(), &THtmlView::saved);
    QTest::mouseClick(&window.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(proposed, QStringLiteral("Rombergtest Zusammenfassung.html"));
    ASSERT_TRUE(WaitFor([&] { return saved.count() > 0; }));
    EXPECT_TRUE(saved.at(0).at(0).toBool());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Romberg-Quotient: 1,88"));
    EXPECT_TRUE(Boxes().shown.empty());
}

// Answers the print dialog as a person would who chose printing into a PDF file.
bool PrintIntoFile(QWidget* modal, const QString& pdf)
{
    auto* dialog = qobject_cast<QPrintDialog*>(modal);
    if (dialog == nullptr)
        return false;
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    if (name == nullptr) {
        ADD_FAILURE() << "the print dialog offers no file";
        dialog->reject();
        return true;
    }
    name->setText(pdf);
    dialog->accept();
    return true;
}

TEST_F(HtmlPaneTest, PlatformKeyTwoOnPrintOpensThePrintDialogAndPrintsToPdf)
{
    TResultWindow window;
    window.BindScript();
    window.ShowSummary();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    LoadThroughScript("summary_browser", window.Browser(), kSummary);
    EXPECT_TRUE(window.PrintButton().hasFocus());
    test::SaveScreenshot(window, "result_window");

    const QString pdf =
        QString::fromStdString(test::MakeTempFolder("print")) + QStringLiteral("/summary.pdf");
    test::TModalWatch answer([&](QWidget* modal) { return PrintIntoFile(modal, pdf); });
    QSignalSpy printed(&window.Browser(), &THtmlView::printed);
    // Key 2 of the platform: a Space stroke to wherever the keys go while the window shows.
    RaiseFrontWindows({&window});
    PostKeyStroke(TAcquisition::KeyStroke::Space, KeyStrokeTarget({&window}, nullptr));
    ASSERT_TRUE(WaitFor([&] { return printed.count() > 0; }));
    EXPECT_TRUE(answer.Answered());
    EXPECT_TRUE(printed.at(0).at(0).toBool());
    EXPECT_TRUE(Boxes().shown.empty());

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Rombergtest"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Romberg-Quotient: 1,88"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Augen geschlossen"))) << out.toStdString();

    // "Schließen" by keys, one stroke per tick as the station sends them: key 4 twice, then 2.
    struct Step
    {
        TAcquisition::KeyStroke stroke;
        TRichButton* focusAfter;
    };
    const Step steps[] = {{TAcquisition::KeyStroke::Tab, &window.SaveButton()},
                          {TAcquisition::KeyStroke::Tab, &window.CloseButton()},
                          {TAcquisition::KeyStroke::ShiftTab, &window.SaveButton()},
                          {TAcquisition::KeyStroke::Tab, &window.CloseButton()}};
    for (const Step& step : steps) {
        RaiseFrontWindows({&window});
        PostKeyStroke(step.stroke, KeyStrokeTarget({&window}, nullptr));
        ASSERT_TRUE(WaitFor([&] { return step.focusAfter->hasFocus(); }));
        EXPECT_EQ(step.focusAfter->BarColor(), QColor(Qt::red));
    }
    PostKeyStroke(TAcquisition::KeyStroke::Space, KeyStrokeTarget({&window}, nullptr));
    EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
}

TEST_F(HtmlPaneTest, KeysGoToTheWindowThatTheyBringToTheFront)
{
    TResultWindow result;
    TInfoWindow info;
    result.ShowSummary();
    info.ShowInfo(); // shown last, so in front until a key arrives
    const std::vector<QWidget*> front = {&result, &info};
    struct Step
    {
        bool resultVisible;
        QWidget* active;
        QWidget* target;
    };
    const Step steps[] = {{true, &result, &result.PrintButton()}, {false, &info, &info.OkButton()}};
    for (const Step& s : steps) {
        result.setVisible(s.resultVisible);
        RaiseFrontWindows(front);
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == s.active; }));
        EXPECT_EQ(KeyStrokeTarget(front, nullptr), s.target);
    }
    PostKeyStroke(TAcquisition::KeyStroke::Space, KeyStrokeTarget(front, nullptr));
    EXPECT_TRUE(WaitFor([&] { return !info.isVisible(); }));
}

TEST_F(HtmlPaneTest, InfoWindowPlacesOkAndHidesScrollBars)
{
    TInfoWindow window;
    window.BindScript();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ostiv"));
    struct Case
    {
        QSize size;
        QPoint ok;
    };
    // left = W / 2 − 153 / 2 with each half rounded toward zero; 40 pixels below the button.
    const Case cases[] = {{{521, 418}, {260 - 76, 418 - 40 - 65}},
                          {{800, 601}, {400 - 76, 601 - 40 - 65}},
                          {{301, 300}, {150 - 76, 300 - 40 - 65}}};
    window.ShowInfo(); // a hidden window gets its resize events only once shown
    for (const Case& c : cases) {
        window.resize(c.size);
        EXPECT_EQ(window.OkButton().geometry(), QRect(c.ok, QSize(153, 65))) << c.size.width();
    }
    window.resize(521, 418);
    window.ShowInfo();
    std::string tall = "<html><head><title>Hinweis</title></head><body>";
    for (int i = 0; i < 200; ++i)
        tall += "<p>Bitte ruhig stehen bleiben.</p>";
    LoadThroughScript("info_browser", window.Browser(), tall + "</body></html>");
    EXPECT_EQ(Js(window.Browser(), QStringLiteral("getComputedStyle(document.body).overflowY")),
              QStringLiteral("hidden"));
    EXPECT_EQ(Js(window.Browser(), QStringLiteral("getComputedStyle(document.body).overflowX")),
              QStringLiteral("hidden"));
    EXPECT_TRUE(Boxes().shown.empty());
    QTest::qWait(300); // let the web view paint before the picture is taken
    test::SaveScreenshot(window, "info_window");
    QTest::keyClick(&window.OkButton(), Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(HtmlPaneTest, AFailureHidingTheScrollBarsIsShownInTheInfoWindow)
{
    TInfoWindow window;
    window.BindScript();
    // A document without a body: the overflow cannot be set.
    QSignalSpy ready(&window.Browser(), &THtmlView::pageReady);
    window.Browser().setContent(
        QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg'><title>x</title></svg>"),
        QStringLiteral("image/svg+xml"));
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
    EXPECT_EQ(Boxes().shown[0].kind, "error");
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A hostile page in the temporary folder, where the plug-ins' pages live: it names files
// elsewhere in every way a page can show them, the network, and a script. Printed to PDF, as
// the print summary is, only its own folder's content may appear.
TEST_F(HtmlPaneTest, APageSeesOnlyItsOwnFolderNoNetworkAndRunsNoScript)
{
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(EnsureTempFolder()).lexically_normal();
    const fs::path folder = temp / "seite";
    fs::create_directories(folder);
    QTemporaryDir elsewhere; // outside the temporary folder of the programs
    ASSERT_TRUE(elsewhere.isValid());
    const fs::path secret = fs::path(elsewhere.path().toStdString()) / "geheim.txt";
    std::ofstream(secret) << "GEHEIMER-INHALT";
    std::ofstream(folder / "nachbar.txt") << "NACHBAR-INHALT";
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "bild.png").string())));
    ASSERT_TRUE(picture.save(
        QString::fromStdString((fs::path(elsewhere.path().toStdString()) / "fremd.png").string())));
    fs::remove(folder / "verweis.txt");
    fs::create_symlink(secret, folder / "verweis.txt");
    const std::string relative = fs::relative(secret, folder).string();

    QTcpServer web;
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost));
    int webRequests = 0;
    QObject::connect(&web, &QTcpServer::newConnection, [&] { ++webRequests; });
    const std::string http = "http://127.0.0.1:" + std::to_string(web.serverPort()) + "/";

    std::ofstream(folder / "seite.html")
        << "<html><head><meta charset='utf-8'><title>Seite</title>"
           "<script>document.title = 'Skript lief';</script></head><body>"
           "<p>ANFANG</p><iframe src='nachbar.txt'></iframe>"
           "<img id='eigen' src='bild.png'><img id='fremd' src='file://"
        << elsewhere.path().toStdString()
        << "/fremd.png'>"
           "<iframe src='file:///etc/hostname'></iframe>"
           "<object data='file:///etc/hostname' type='text/plain'></object>"
           "<embed src='file:///etc/hostname' type='text/plain'>"
           "<iframe src='file://"
        << secret.string()
        << "'></iframe>"
           "<iframe src='"
        << relative
        << "'></iframe>"
           "<iframe src='verweis.txt'></iframe>"
           "<iframe src='"
        << http << "'></iframe><img src='" << http
        << "bild.png'>"
           "<link rel='stylesheet' href='"
        << http
        << "stil.css'>"
           "</body></html>";

    THtmlView view;
    view.resize(800, 1000);
    QSignalSpy ready(&view, &THtmlView::pageReady);
    view.Navigate(QUrl::fromLocalFile(QString::fromStdString((folder / "seite.html").string()))
                      .toString()
                      .toStdString());
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));
    EXPECT_EQ(view.Title(), "Seite") << "the page's script ran";
    EXPECT_EQ(Js(view, QStringLiteral("document.querySelector('p').textContent")),
              QStringLiteral("ANFANG"));
    // The page's own pictures show; one from elsewhere does not.
    EXPECT_EQ(Js(view, QStringLiteral("String(document.getElementById('eigen').naturalWidth)")),
              QStringLiteral("20"));
    EXPECT_EQ(Js(view, QStringLiteral("String(document.getElementById('fremd').naturalWidth)")),
              QStringLiteral("0"));

    const QString pdf = QString::fromStdString((folder / "seite.pdf").string());
    QSignalSpy printed(&view, &QWebEngineView::pdfPrintingFinished);
    view.printToPdf(pdf);
    ASSERT_TRUE(WaitFor([&] { return printed.count() > 0; }));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const std::string shown = text.readAllStandardOutput().toStdString();
    EXPECT_NE(shown.find("ANFANG"), std::string::npos) << shown;
    EXPECT_NE(shown.find("NACHBAR-INHALT"), std::string::npos)
        << "a frame of the page's own folder must show: " << shown;
    EXPECT_EQ(shown.find("GEHEIMER-INHALT"), std::string::npos) << shown;
    const std::string host = ReadText("/etc/hostname");
    if (!host.empty()) {
        EXPECT_EQ(shown.find(host), std::string::npos) << shown;
    }
    EXPECT_EQ(webRequests, 0);

    // The rule itself, for the ways a path can lead out of the folder.
    const auto may = [&](const std::string& path) {
        return view.MayLoad(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    EXPECT_TRUE(may((folder / "nachbar.txt").string()));
    EXPECT_TRUE(may((folder / "fehlt.png").string()));
    EXPECT_FALSE(may((folder / "verweis.txt").string()));
    EXPECT_FALSE(may((folder / relative).string()));
    const fs::path beside = temp.string().substr(0, temp.string().find_last_not_of('/') + 1) + "x";
    fs::create_directories(beside);
    std::ofstream(beside / "a.txt") << "x";
    EXPECT_FALSE(may((beside / "a.txt").string())) << "a folder beside it with a longer name";
    fs::remove_all(beside);
    EXPECT_FALSE(may("/etc/hostname"));
    EXPECT_FALSE(view.MayLoad(QUrl(QString::fromStdString(http))));
    EXPECT_FALSE(view.MayLoad(QUrl(QStringLiteral("https://example.org/"))));
    EXPECT_TRUE(view.MayLoad(QUrl(QStringLiteral("data:text/plain,x"))));
}

// A page in a tab not shown reports the focus on its document over the accessibility bus: the
// pane is offered to assistive technology only while its tab is shown.
TEST_F(HtmlPaneTest, APaneInATabNotShownIsHiddenFromAssistiveTechnology)
{
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("Allgemein"));
    auto* view = new THtmlView;
    view->setAccessibleName(QStringLiteral("Spezifische Kennwerte"));
    auto* host = new THtmlPaneHost(view);
    tabs.addTab(host, QStringLiteral("Spezifische Kennwerte"));
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    QSignalSpy ready(view, &THtmlView::pageReady);
    view->setHtml(QString::fromUtf8(kSummary));
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));

    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(host);
    ASSERT_NE(pane, nullptr);
    const auto reachable = [&] {
        for (int i = 0; i < pane->childCount(); ++i)
            if (QAccessibleInterface* child = pane->child(i); child && child->object() == view)
                return pane->indexOfChild(child) == i;
        return false;
    };
    EXPECT_EQ(pane->childCount(), 0);
    EXPECT_EQ(pane->child(0), nullptr);
    EXPECT_EQ(pane->indexOfChild(QAccessible::queryAccessibleInterface(view)), -1);

    tabs.setCurrentIndex(1);
    EXPECT_TRUE(reachable());
    view->setFocus();
    EXPECT_NE(pane->focusChild(), nullptr);

    tabs.setCurrentIndex(0);
    EXPECT_EQ(pane->childCount(), 0);
    EXPECT_EQ(pane->focusChild(), nullptr);
}

} // namespace
} // namespace ostiv

// The evaluation window's menu "Daten&ausgabe" on the offscreen platform with the real web view
// and the shipped plug-ins: the export dialog and its progress window, the print and save dialog,
// and a summary printed into a PDF file read back with pdftotext.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "script/ui/html_view.h"
#include "store/message_box.h"
#include "tests/support/layout_check.h"
#include "tests/support/recording_message_box.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/windows/evaluation_window.h"
#include "workbench/windows/export_dialog.h"
#include "workbench/windows/print_dialog.h"
#include "workbench/windows/progress_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {
namespace {

TPluginHost* g_host = nullptr;
TRecordingMessageBox* g_boxes = nullptr;

// Runs `act` on the next modal dialog of type T once it is shown.
template <typename T> void OnNextDialog(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(d);
        }
    });
    timer->start();
}

QPushButton* Button(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

template <typename T> T* Named(QWidget* w, const QString& text)
{
    for (T* c : w->findChildren<T*>())
        if (c->text() == text)
            return c;
    ADD_FAILURE() << "no control " << text.toStdString();
    return nullptr;
}

std::string RunCommand(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        out += buf;
    ::pclose(pipe);
    return out;
}

class OutputWindowTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("TMP", m_dir.c_str(), 1);
        g_boxes->shown.clear();
        m_file = CopyTemplate("output.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        a = MakePatient("Zeller", "Anna");
        b = MakePatient("Albers", "Bernd");
        InsertPatient(*m_db, a);
        InsertPatient(*m_db, b);
        SaveSway(*m_db,
                 MakeMessung(1, 5, "FreieMessung", b.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 800), 800);
        SaveSway(*m_db,
                 MakeMessung(2, 6, "Rombergtest", a.ID, "Augen offen", {2008, 3, 15, 9, 5, 0}, 600),
                 600);
        SaveSway(*m_db,
                 MakeMessung(3, 6, "Rombergtest", a.ID, "Augen zu", {2008, 3, 15, 9, 6, 0}, 600),
                 600);
        m_window = std::make_unique<TEvaluationWindow>(*m_db, *g_host, OSTIV_RUN_DIR, *g_boxes);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_out = Path("export");
        fs::create_directories(m_out);
    }
    void TearDown() override
    {
        m_window.reset();
        ::unsetenv("TMP");
        TempDirTest::TearDown();
    }

    QTreeWidget* Tree() const { return m_window->findChild<QTreeWidget*>(); }
    QTreeWidgetItem* Item(const QString& text) const
    {
        const auto found = Tree()->findItems(text, Qt::MatchStartsWith | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.value(0);
    }
    QAction* Entry(const QString& caption) const
    {
        for (QMenu* m : m_window->WindowMenus())
            if (m->title() == "Daten&ausgabe")
                for (QAction* action : m->actions())
                    if (action->text() == caption)
                        return action;
        ADD_FAILURE() << "no entry " << caption.toStdString();
        return nullptr;
    }

    fs::path m_file, m_out;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationWindow> m_window;
    TPatient a, b;
};

TEST_F(OutputWindowTest, MenuOffersTheThreeCommandsEnabled)
{
    QStringList entries;
    for (QMenu* m : m_window->WindowMenus())
        if (m->title() == "Daten&ausgabe")
            for (QAction* action : m->actions()) {
                entries << action->text();
                EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
            }
    EXPECT_EQ(entries.join("|").toStdString(), "&CSV Export|&HTML speichern|&Drucken");
}

TEST_F(OutputWindowTest, ExportDialogRefusesAnEmptyFolderAndCancelWritesNothing)
{
    bool refusedAndOpen = false;
    OnNextDialog<TExportDialog>([&](TExportDialog* d) {
        EXPECT_EQ(d->windowTitle(), "CSV Export");
        // At least the size it always had; more where its texts need it (no overlaps).
        EXPECT_GE(d->width(), 385);
        EXPECT_GE(d->height(), 366);
        EXPECT_EQ(LayoutProblems(d), "");
        Button(d, "Start")->click();
        refusedAndOpen = d->isVisible() && g_boxes->shown.size() == 1;
        Button(d, "Abbrechen")->click();
    });
    Entry("&CSV Export")->trigger();
    EXPECT_TRUE(refusedAndOpen);
    ASSERT_EQ(g_boxes->shown.size(), 1u);
    EXPECT_EQ(g_boxes->shown[0].caption, "Fehler");
    EXPECT_EQ(g_boxes->shown[0].text, "Es muss ein Speicherort angegeben werden.");
    EXPECT_TRUE(fs::is_empty(m_out));
}

TEST_F(OutputWindowTest, SelectedOnlyExportThroughTheDialogWidensTheTreeSelection)
{
    Tree()->setCurrentItem(Item("Augen zu"));
    QTreeWidgetItem* focused = Tree()->currentItem();
    const std::string folder = m_out.string();
    OnNextDialog<TExportDialog>([&](TExportDialog* d) {
        // The folder button's picker, answered as a person would.
        d->SetFolderChooser([&](QWidget*, QString& path) {
            EXPECT_TRUE(path.isEmpty()) << "no preselected folder";
            path = QString::fromStdString(folder);
            return true;
        });
        d->ChooseFolder();
        Named<QRadioButton>(d, QString::fromUtf8("Nur gewählte Elemente"))->setChecked(true);
        Named<QCheckBox>(d, "Messwerte")->setChecked(true);
        Button(d, "Start")->click();
    });
    // Watches the progress window while the export lets the window system work.
    QList<int> seen;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (auto* p = m_window->findChild<TProgressWindow*>(); p && p->isVisible())
            seen << p->Percent();
    });
    watch.start();
    Entry("&CSV Export")->trigger();
    watch.stop();
    EXPECT_FALSE(seen.isEmpty()) << "the window stays responsive and shows the progress";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(g_boxes->shown.empty()) << g_boxes->shown[0].text;
    auto* progress = m_window->findChild<TProgressWindow*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible()) << "closed after the export";
    EXPECT_EQ(progress->windowTitle(), "Datenexport");
    EXPECT_EQ(progress->Percent(), 100);
    EXPECT_EQ(progress->Label(), "Messungsdaten exportieren...");

    EXPECT_TRUE(fs::exists(m_out / "Patienten.csv"));
    EXPECT_TRUE(fs::exists(m_out / "Messwerte_3.csv"));
    EXPECT_FALSE(fs::exists(m_out / "Messwerte_2.csv"));
    EXPECT_TRUE(Item("Zeller, Anna")->isSelected()) << "the patient joined the selection";
    EXPECT_TRUE(Item("Rombergtest")->isSelected());
    EXPECT_EQ(Tree()->currentItem(), focused) << "the tabs stay on the measurement";
}

TEST_F(OutputWindowTest, UnwritableFolderEndsTheExportWithTheFileInTheMessage)
{
    const std::string folder = (m_out / "fehlt").string();
    OnNextDialog<TExportDialog>([&](TExportDialog* d) {
        d->findChild<QLineEdit*>()->setText(QString::fromStdString(folder));
        Named<QRadioButton>(d, "Alles")->setChecked(true);
        Named<QCheckBox>(d, "Messwerte")->setChecked(false);
        Button(d, "Start")->click();
    });
    Entry("&CSV Export")->trigger();
    ASSERT_EQ(g_boxes->shown.size(), 1u);
    EXPECT_EQ(g_boxes->shown[0].caption, "Fehler");
    EXPECT_NE(g_boxes->shown[0].text.find(folder + "/Patienten.csv"), std::string::npos)
        << g_boxes->shown[0].text;
    EXPECT_FALSE(m_window->findChild<TProgressWindow*>()->isVisible());
    EXPECT_TRUE(Entry("&CSV Export")->isEnabled()) << "the next export may start";
}

// Every dialog of the evaluation window, at the scale the test runs with (once more with
// QT_SCALE_FACTOR=2): nothing lies on top of anything else and no text is cut, also in a font
// wider than the one the sizes were made for. Pictures for a person: build/screenshots.
TEST_F(OutputWindowTest, DialogsLayOutWithoutOverlapsOrCutText)
{
    const QString scale = QString::fromLocal8Bit(qgetenv("QT_SCALE_FACTOR"));
    const std::string suffix = scale.isEmpty() || scale == "1" ? "100" : "200";
    const fs::path shots = fs::path(OSTIV_RUN_DIR) / "../screenshots";
    fs::create_directories(shots);
    const auto check = [&](QWidget* dialog, const std::string& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << name;
        QApplication::processEvents();
        EXPECT_EQ(LayoutProblems(dialog), "") << name;
        dialog->grab().save(
            QString::fromStdString((shots / (name + "_" + suffix + ".png")).string()));
        // The person may make it larger, and nothing falls apart when it is.
        const QSize before = dialog->size();
        dialog->resize(before + QSize(120, 80));
        QApplication::processEvents();
        EXPECT_EQ(dialog->size(), before + QSize(120, 80)) << name << " can be resized";
        EXPECT_EQ(LayoutProblems(dialog), "") << name << " enlarged";
        dialog->resize(before);
    };
    Tree()->setCurrentItem(Item("Augen offen"));
    int round = 0;
    for (const QFont& font : {QApplication::font(), QFont(QStringLiteral("DejaVu Sans"), 12)}) {
        const std::string wide = round++ == 0 ? "" : "_wide";
        QApplication::setFont(font);
        for (const char* entry : {"&Drucken", "&HTML speichern"}) {
            OnNextDialog<TPrintDialog>([&](TPrintDialog* d) {
                check(d, std::string(entry[1] == 'D' ? "dialog_print" : "dialog_save_html") + wide);
                EXPECT_GE(d->width(), 401);
                EXPECT_GE(d->height(), 252);
                d->reject();
            });
            Entry(entry)->trigger();
        }
        OnNextDialog<TExportDialog>([&](TExportDialog* d) {
            check(d, "dialog_csv_export" + wide);
            d->reject();
        });
        Entry("&CSV Export")->trigger();
        TProgressWindow progress(m_window.get());
        progress.show();
        progress.Step("Schritt 2/3: Messung \"Augen offen mit einem sehr langen Namen, der "
                      "nicht auf eine Zeile passt\"",
                      40);
        check(&progress, "dialog_export_progress" + wide);
    }
    QApplication::setFont(QFont());
}

// The evaluation window at its size when opened and at its least size: every tab's content is
// laid out without overlaps or cut text (a page larger than the window scrolls).
TEST_F(OutputWindowTest, WindowsLayOutWithoutOverlapsOrCutText)
{
    const QString scale = QString::fromLocal8Bit(qgetenv("QT_SCALE_FACTOR"));
    const std::string suffix = scale.isEmpty() || scale == "1" ? "100" : "200";
    const fs::path shots = fs::path(OSTIV_RUN_DIR) / "../screenshots";
    fs::create_directories(shots);
    Tree()->setCurrentItem(Item("Augen offen"));
    auto* tabs = m_window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (const QSize size : {QSize(880, 689), m_window->minimumSize()}) {
        m_window->resize(size);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            QWidget* page = tabs->currentWidget();
            if (auto* area = qobject_cast<QScrollArea*>(page))
                page = area->widget();
            if (qobject_cast<THtmlPaneHost*>(page) != nullptr)
                continue; // the plug-ins' pages scroll themselves
            EXPECT_EQ(LayoutProblems(page), "")
                << tabs->tabText(i).toStdString() << " at " << size.width() << "x" << size.height();
            // The tab's name is shown whole.
            EXPECT_GE(tabs->tabBar()->tabRect(i).width(),
                      tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                << tabs->tabText(i).toStdString();
            if (size == QSize(880, 689))
                m_window->grab().save(QString::fromStdString(
                    (shots / ("evaluation_tab" + std::to_string(i) + "_" + suffix + ".png"))
                        .string()));
        }
    }
    tabs->setCurrentIndex(0);
}

TEST_F(OutputWindowTest, PrintAndSaveNeedARunOrAMeasurement)
{
    Tree()->setCurrentItem(Item("Albers, Bernd"));
    Entry("&Drucken")->trigger();
    Entry("&HTML speichern")->trigger();
    ASSERT_EQ(g_boxes->shown.size(), 2u);
    for (const auto& box : g_boxes->shown) {
        EXPECT_EQ(box.caption, "Fehler");
        EXPECT_EQ(box.text, "Sie müssen eine Messung oder eine Teilmessung auswählen");
    }
    EXPECT_EQ(m_window->findChild<TPrintDialog*>(), nullptr) << "no dialog was shown";
}

TEST_F(OutputWindowTest, RunFocusedWithCurrentMeasurementIsRefusedAndClosesTheDialog)
{
    Tree()->setCurrentItem(Item("Rombergtest"));
    bool wholeRun = false;
    OnNextDialog<TPrintDialog>([&](TPrintDialog* d) {
        wholeRun = d->Range() == TPrintSummary::Range::WholeRun;
        EXPECT_EQ(d->windowTitle(), "Messung speichern");
        EXPECT_NE(Button(d, "&Speichern"), nullptr);
        Named<QRadioButton>(d, "Aktuelle Teilmessung")->setChecked(true);
        Button(d, "&Speichern")->click();
    });
    Entry("&HTML speichern")->trigger();
    EXPECT_TRUE(wholeRun);
    ASSERT_EQ(g_boxes->shown.size(), 1u);
    EXPECT_EQ(g_boxes->shown[0].text, "Sie müssen in der Baumansicht eine Teilmessung auswählen");
    auto* dialog = m_window->findChild<TPrintDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->Pane().url().isEmpty()) << "no plug-in call";
}

TEST_F(OutputWindowTest, WholeRunFromAMeasurementSelectsTheRunAndPrintsItsSummaryIntoAPdf)
{
    Tree()->setCurrentItem(Item("Augen offen"));
    const fs::path pdf = Path("zusammenfassung.pdf");
    bool openedOnMeasurement = false;
    OnNextDialog<TPrintDialog>([&](TPrintDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Messung drucken");
        openedOnMeasurement = d->Range() == TPrintSummary::Range::CurrentMeasurement;
        Named<QRadioButton>(d, "Gesamte Messung")->setChecked(true);
        Named<QCheckBox>(d, "FFT")->setChecked(false);
        // The switch of the standard measures' low-pass, on by default, inside the dialog.
        auto* lowpass = Named<QCheckBox>(d, QString::fromUtf8("Standardmaße nach 10-Hz-Tiefpass"));
        ASSERT_NE(lowpass, nullptr);
        EXPECT_TRUE(lowpass->isChecked());
        EXPECT_TRUE(d->rect().contains(QRect(lowpass->mapTo(d, QPoint(0, 0)), lowpass->size())));
        const QString shots = QStringLiteral(OSTIV_RUN_DIR "/../screenshots");
        QDir().mkpath(shots);
        d->grab().save(shots + QStringLiteral("/print_dialog.png"));
        // The system's print dialog: print into a PDF file.
        OnNextDialog<QPrintDialog>([&](QPrintDialog* p) {
            p->printer()->setOutputFormat(QPrinter::PdfFormat);
            if (auto* name = p->findChild<QLineEdit*>(QStringLiteral("filename")))
                name->setText(QString::fromStdString(pdf.string()));
            p->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
            p->accept();
        });
        Button(d, "&Drucken")->click();
    });
    Entry("&Drucken")->trigger();
    EXPECT_TRUE(openedOnMeasurement);
    EXPECT_TRUE(Tree()->currentItem()->text(0).startsWith("Rombergtest"))
        << "the tree is left on the run";
    EXPECT_EQ(m_window->Model().CurrentMeasurement(), nullptr);
    auto* dialog = m_window->findChild<TPrintDialog*>();
    ASSERT_NE(dialog, nullptr);
    const TPrintSummary::TFlags flags{true, true, true, true, false, true};
    EXPECT_EQ(dialog->Flags(), flags);
    QSignalSpy printed(&dialog->Pane(), &THtmlView::printed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() > 0 || fs::exists(pdf); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() > 0; }, 30000));
    EXPECT_TRUE(printed.at(0).at(0).toBool());
    const std::string text = RunCommand("pdftotext " + pdf.string() + " -");
    EXPECT_NE(text.find("Zeller"), std::string::npos) << text;
    EXPECT_NE(text.find("Augen offen"), std::string::npos) << text;
    EXPECT_NE(text.find("Augen zu"), std::string::npos) << text;
    EXPECT_NE(text.find("nach 10-Hz-Tiefpass"), std::string::npos) << text;
    EXPECT_TRUE(g_boxes->shown.empty()) << g_boxes->shown[0].text;
}

TEST_F(OutputWindowTest, SaveProposesTheTitleOfThePluginsPage)
{
    Tree()->setCurrentItem(Item("Augen zu"));
    QString proposed;
    OnNextDialog<TPrintDialog>([&](TPrintDialog* d) {
        OnNextDialog<QFileDialog>([&](QFileDialog* save) {
            proposed = d->Pane().ProposedFileName();
            save->reject();
        });
        Button(d, "&Speichern")->click();
    });
    Entry("&HTML speichern")->trigger();
    EXPECT_EQ(proposed, "Zusammenfassung.html");
    EXPECT_TRUE(g_boxes->shown.empty()) << g_boxes->shown[0].text;
}

TEST_F(OutputWindowTest, SavedPageHoldsTheSummaryWithItsPicturesInside)
{
    Tree()->setCurrentItem(Item("Augen zu"));
    const fs::path target = Path("Befund.html");
    TPrintDialog* dialog = nullptr;
    OnNextDialog<TPrintDialog>([&](TPrintDialog* d) {
        dialog = d;
        OnNextDialog<QFileDialog>([&](QFileDialog* save) {
            // Typed, as an operator would: selectFile leaves the name field alone once the field
            // has the focus, which depends on when the dialog was activated.
            auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(target.string()));
            QMetaObject::invokeMethod(save, "accept");
        });
        Button(d, "&Speichern")->click();
    });
    Entry("&HTML speichern")->trigger();
    ASSERT_NE(dialog, nullptr);
    QSignalSpy saved(&dialog->Pane(), &THtmlView::saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() > 0; }, 30000));
    EXPECT_TRUE(saved.at(0).at(0).toBool());
    std::ifstream in(target, std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(page.find("Augen zu"), std::string::npos) << page;
    EXPECT_TRUE(g_boxes->shown.empty()) << g_boxes->shown[0].text;

    // A picture the plug-in put beside its page goes into the saved file.
    std::ofstream(Path("bild.png"), std::ios::binary) << "PNG";
    std::ofstream(target, std::ios::binary) << "<html><body><img src=\"bild.png\"></body></html>";
    dialog->EmbedPictures(QString::fromStdString(target.string()));
    std::ifstream again(target, std::ios::binary);
    const std::string embedded((std::istreambuf_iterator<char>(again)), {});
    EXPECT_NE(embedded.find("src=\"data:image/png;base64,UE5H\""), std::string::npos) << embedded;
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        // The windows' boxes and the panes' own messages go to one recorder.
        auto owned = std::make_unique<ostiv::test::TRecordingMessageBox>();
        auto* boxes = owned.get();
        ostiv::InstallMessageBoxes(std::move(owned));
        ostiv::test::g_boxes = boxes;
        ostiv::TLogger logger;
        ostiv::TPluginHost host(logger, *boxes);
        host.Start(OSTIV_RUN_DIR);
        ostiv::test::g_host = &host;
        if (!host.Ready()) {
            std::fprintf(stderr, "plug-in manager not ready\n");
            return 1;
        }
        result = RUN_ALL_TESTS();
    }
    return result;
}

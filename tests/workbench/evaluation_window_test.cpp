// The "Testauswertung" window on the offscreen platform with the real web view and the shipped
// plug-ins: what a person sees after opening it, selecting, refreshing and deleting.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "script/ui/html_view.h"
#include "store/message_box.h"
#include "tests/support/recording_message_box.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/windows/evaluation_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>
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

class EvaluationWindowTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("TMP", m_dir.c_str(), 1);
        g_boxes->shown.clear();
        m_file = CopyTemplate("window.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        a = MakePatient("Zeller", "Anna");
        b = MakePatient("Albers", "Bernd");
        InsertPatient(*m_db, a);
        InsertPatient(*m_db, b);
        TMessung m = MakeMessung(1, 5, "FreieMessung", b.ID, "Frei", {2008, 3, 14, 9, 5, 0}, 2000);
        m.Aufloesung = 20;
        SaveSway(*m_db, m, 2000);
        SaveSway(*m_db,
                 MakeMessung(2, 6, "Rombergtest", a.ID, "Augen offen", {2008, 3, 15, 9, 5, 0}, 500),
                 500);
    }
    void TearDown() override
    {
        m_window.reset();
        ::unsetenv("TMP");
        TempDirTest::TearDown();
    }

    TEvaluationWindow& Open(const QString& programDir = QStringLiteral(OSTIV_RUN_DIR))
    {
        m_window = std::make_unique<TEvaluationWindow>(*m_db, *g_host, programDir, *g_boxes);
        m_loaded = std::make_unique<QSignalSpy>(m_window.get(), &TEvaluationWindow::Loaded);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *m_window;
    }
    QTreeWidget* Tree() const { return m_window->findChild<QTreeWidget*>(); }
    QString Value(const QString& caption) const
    {
        for (QLabel* l : m_window->findChildren<QLabel*>())
            if (l->buddy() != nullptr && l->text() == caption) {
                if (auto* value = qobject_cast<QLabel*>(l->buddy()))
                    return value->text();
            }
        ADD_FAILURE() << "no label " << caption.toStdString();
        return {};
    }
    QTreeWidgetItem* Item(const QString& text) const
    {
        const auto found = Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.value(0);
    }

    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationWindow> m_window;
    std::unique_ptr<QSignalSpy> m_loaded;
    TPatient a, b;
};

// The eight band captions stand under their bars; a band the range is too short for reads "--"
// (and its group), with the note under the bars, instead of 0 %.
TEST_F(EvaluationWindowTest, BandCaptionsUnderTheirBarsAndDashesForBandsWithoutALine)
{
    TEvaluationWindow& w = Open();
    auto* tabs = w.findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "FFT")
            tabs->setCurrentIndex(i);
    const auto bars = w.findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 12);
    const char* names[] = {"0,03 Hz", "0,1 Hz",  "0,25 Hz", "0,35 Hz",
                           "0,5 Hz",  "0,75 Hz", "1,0 Hz",  ">3,0 Hz"};
    QLabel* note = nullptr;
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->accessibleName() == "Hinweis" && tabs->currentWidget()->isAncestorOf(l))
            note = l;
    ASSERT_NE(note, nullptr);

    Tree()->setCurrentItem(Item("Frei")); // 40 s: every band holds lines
    QApplication::processEvents();
    for (int i = 0; i < 8; ++i) {
        QLabel* caption = nullptr;
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(names[i]))
                caption = l;
        ASSERT_NE(caption, nullptr) << names[i];
        const int barCentre = bars[i]->mapTo(&w, bars[i]->rect().center()).x();
        const int captionCentre = caption->mapTo(&w, caption->rect().center()).x();
        EXPECT_LE(std::abs(barCentre - captionCentre), bars[i]->width() / 2) << names[i];
        EXPECT_EQ(bars[i]->format(), "%p %");
    }
    EXPECT_FALSE(note->isVisible());

    Tree()->setCurrentItem(Item("Augen offen")); // 5 s
    QApplication::processEvents();
    EXPECT_EQ(bars[0]->format(), "--");
    EXPECT_EQ(bars[8]->format(), "--") << "the visual group";
    EXPECT_EQ(bars[4]->format(), "%p %");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains("zu kurz für das Band 0,03–0,1 Hz"))
        << note->text().toStdString();
}

TEST_F(EvaluationWindowTest, OpensWithTheTreeAndShowsWhatIsSelected)
{
    TEvaluationWindow& w = Open();
    EXPECT_EQ(m_loaded->count(), 1);
    EXPECT_EQ(w.windowTitle(), "Testauswertung");
    EXPECT_GE(w.width(), 880);
    auto* tabs = w.findChild<QTabWidget*>();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    EXPECT_EQ(titles.join("|").toStdString(),
              "Allgemein|Visualisierung|Diagramm|Kennwerte|FFT|Spezifische Kennwerte|Zusatzdaten");
    EXPECT_EQ(tabs->currentIndex(), 0);
    QStringList menus;
    for (QMenu* m : w.WindowMenus())
        menus << m->title();
    EXPECT_EQ(menus.join("|").toStdString(), "&Datenbereich|Daten&ausgabe");

    ASSERT_EQ(Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), "Albers, Bernd");
    EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(0));
    EXPECT_EQ(Value("Name:"), "Albers");
    EXPECT_EQ(Value("Bezeichnung:"), "--");

    Tree()->setCurrentItem(Item("Frei"));
    EXPECT_EQ(Value("Lfd. Nummer:"), "5");
    EXPECT_EQ(Value("Datum/Uhrzeit:"), "14.03.2008 09:05:00");
    EXPECT_EQ(Value("Abtastfrequenz:"), "50 Hz");
    EXPECT_EQ(Value("Aktuelles Gewicht:"), "72 kg");
    EXPECT_EQ(Value("Durchschnittsradius:").toStdString(), w.Model().CharacteristicTexts()[0]);
    EXPECT_NE(Value("Durchschnittsradius:"), "--");
    const auto bars = w.findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 12);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bars[i]->value(), w.Model().Gauges().bands[i]);

    // The shipped plug-in's page arrives in the real web view.
    THtmlView* summary = nullptr;
    for (THtmlView* v : w.findChildren<THtmlView*>())
        if (v->accessibleName() == "Spezifische Kennwerte")
            summary = v;
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return summary->title().contains("Spezifische Kennwerte"); }, 20000))
        << summary->title().toStdString();

    // For a person to look at: build/screenshots.
    const std::string shots = std::string(OSTIV_RUN_DIR) + "/../screenshots";
    fs::create_directories(shots);
    tabs->setCurrentIndex(4);
    w.grab().save(QString::fromStdString(shots + "/evaluation_fft.png"));
    tabs->setCurrentIndex(0);
    w.grab().save(QString::fromStdString(shots + "/evaluation_general.png"));

    Tree()->setCurrentItem(Item("FreieMessung [14.03.2008 09:05:00]"));
    EXPECT_EQ(Value("Bezeichnung:"), "--");
    EXPECT_EQ(Value("Durchschnittsradius:"), "--");
    EXPECT_TRUE(g_boxes->shown.empty()) << g_boxes->shown[0].text;
}

TEST_F(EvaluationWindowTest, F5ShowsNewMeasurementsAndKeepsTheSelection)
{
    TEvaluationWindow& w = Open();
    Tree()->setCurrentItem(Item("Augen offen"));
    {
        TDatabase station(m_file.string());
        SaveSway(station,
                 MakeMessung(3, 6, "Rombergtest", a.ID, "Augen geschlossen", {2008, 3, 15, 9, 6, 0},
                             300),
                 300);
    }
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_NE(Item("Augen geschlossen"), nullptr);
    EXPECT_EQ(Tree()->currentItem()->text(0), "Augen offen");
    EXPECT_EQ(Value("Bezeichnung:"), "Augen offen");
}

TEST_F(EvaluationWindowTest, DeletingARunFromTheContextMenu)
{
    TEvaluationWindow& w = Open();
    Tree()->setCurrentItem(Item("Rombergtest [15.03.2008 09:05:00]"));
    auto* tabs = w.findChild<QTabWidget*>();
    tabs->setCurrentIndex(3); // "Kennwerte"
    g_boxes->answer = true;
    QAction* del = Tree()->actions().value(0);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->text(), "&Löschen");
    del->trigger();
    g_boxes->answer = false;
    EXPECT_EQ(QueryText(m_file, "SELECT ID FROM Messungen"), "1");
    EXPECT_TRUE(Tree()->findItems("Augen offen", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    EXPECT_EQ(Tree()->currentItem()->text(0), "Albers, Bernd") << "the first patient again";
    EXPECT_EQ(tabs->currentIndex(), 0) << "and \"Allgemein\" again";
    EXPECT_EQ(Value("Name:"), "Albers");
}

TEST_F(EvaluationWindowTest, MissingPicturesAreDrawnAndTheWindowOpens)
{
    TLogSink log;
    TEvaluationWindow& w = Open(QString::fromStdString(m_dir.string()));
    EXPECT_EQ(m_loaded->count(), 1);
    EXPECT_TRUE(w.isVisible());
    int warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("plavo-1.bmp fehlt") != std::string::npos ||
                    line.find("pointer.bmp fehlt") != std::string::npos;
    EXPECT_EQ(warnings, 2);
}

TEST_F(EvaluationWindowTest, EveryControlHasAName)
{
    TEvaluationWindow& w = Open();
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QTreeWidget*>(c) || qobject_cast<QTabWidget*>(c) ||
                             qobject_cast<QProgressBar*>(c) || qobject_cast<THtmlView*>(c);
        if (control) {
            EXPECT_FALSE(c->accessibleName().isEmpty()) << c->metaObject()->className();
        }
    }
    // A value is read as its text ("50 Hz"), its caption is its label relation.
    Tree()->setCurrentItem(Item("Frei"));
    int values = 0;
    for (QLabel* l : w.findChildren<QLabel*>()) {
        auto* value = qobject_cast<QLabel*>(l->buddy());
        if (value == nullptr)
            continue;
        ++values;
        if (value->text().isEmpty())
            continue; // an empty value is read as its caption
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(value);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), value->text()) << l->text().toStdString();
        EXPECT_NE(read->text(QAccessible::Name), "--") << l->text().toStdString();
        QStringList labels;
        for (const auto& [other, relation] : read->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name).trimmed();
        EXPECT_TRUE(labels.contains(l->text().trimmed())) << l->text().toStdString();
    }
    EXPECT_EQ(values, 17) << "twelve on \"Allgemein\", five on \"Kennwerte\"";
}

// Stored text is shown as the text it is: a name with markup is not rendered.
TEST_F(EvaluationWindowTest, StoredTextWithMarkupIsShownLiterally)
{
    RunSql(m_file, "UPDATE Patienten SET Name = '<b>Albers</b><img src=x>' WHERE Vorname = "
                   "'Bernd'");
    RunSql(m_file, "UPDATE Messungen SET Bemerkungen = '<i>kursiv</i> & <br>' WHERE ID = 1");
    TEvaluationWindow& w = Open();
    EXPECT_EQ(Value("Name:"), "<b>Albers</b><img src=x>");
    Tree()->setCurrentItem(Item("Frei"));
    EXPECT_EQ(Value("Bemerkungen:"), "<i>kursiv</i> & <br>");
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        }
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
        auto boxes = std::make_unique<ostiv::test::TRecordingMessageBox>();
        ostiv::test::g_boxes = boxes.get();
        ostiv::TLogger logger;
        // The interpreter and the shipped plug-in manager, once for the whole executable.
        ostiv::TPluginHost host(logger, *boxes);
        host.Start(OSTIV_RUN_DIR);
        ostiv::test::g_host = &host;
        if (!host.Ready()) {
            std::fprintf(stderr, "plug-in manager not ready: %s\n",
                         boxes->shown.empty() ? "" : boxes->shown[0].text.c_str());
            return 1;
        }
        result = RUN_ALL_TESTS();
    }
    return result;
}

// The workbench's main window on the offscreen platform: menus, tool bar bands, status text and
// caption through the states of the frame, the open submenu, the child windows and the import,
// with the real evaluation window (whose web panes make this an integration test).

#include "tests/workbench/workbench_test_support.h"
#include "workbench/model/plugin_host.h"
#include "workbench/windows/evaluation_window.h"
#include "workbench/windows/main_window.h"
#include "workbench/windows/patient_window.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace ostiv::test {
namespace {

using workbench::TMainWindow;
using workbench::TWorkbench;

QStringList Texts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* a : actions)
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

QAction* Find(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

class MainWindowTest : public WorkbenchTest
{
protected:
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        // The shipped plug-ins, so that the evaluation window meets a working plug-in manager.
        std::error_code ec;
        fs::copy(fs::path(OSTIV_RUN_DIR) / "Daten/Plugins", m_dir / "Daten/Plugins",
                 fs::copy_options::recursive, ec);
        fs::copy(fs::path(OSTIV_RUN_DIR) / "Daten/images", m_dir / "Daten/images",
                 fs::copy_options::recursive, ec);
        const TPatient erika = MakePatient("Muster", "Erika", 1961, "neu ort");
        MakeDatabase(Database("ostiv"), {erika}, {MakeMessung(100, 1, erika.ID)});
        MakeDatabase(Database("a"), {});
        MakeDatabase(Database("b"), {MakePatient("Beispiel", "Hans", 1950)});
    }
    void TearDown() override
    {
        m_window.reset();
        m_wb.reset();
        WorkbenchTest::TearDown();
    }
    TMainWindow& Show(std::optional<std::string> commandLine = {})
    {
        m_wb = std::make_unique<TWorkbench>(m_dir.string(), m_boxes);
        m_window = std::make_unique<TMainWindow>(*m_wb, std::move(commandLine));
        m_window->SetFileChooser([this] { return m_chosen; });
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // What the plug-in manager's start-up reported is not this test's subject.
        m_boxes.shown.clear();
        return *m_window;
    }
    void Remember(const std::string& path)
    {
        fs::create_directories(m_dir / "config/Velmar");
        WriteBytes(m_dir / "config/Velmar/Ostiv4.ini", "[General]\ndb_name=" + path + "\n");
    }
    bool ToolButtonEnabled(QToolBar* bar, QAction* action)
    {
        QWidget* w = bar->widgetForAction(action);
        return w && w->isEnabled();
    }

    std::unique_ptr<TWorkbench> m_wb;
    std::unique_ptr<TMainWindow> m_window;
    std::optional<QString> m_chosen;
};

TEST_F(MainWindowTest, WithoutADatabaseOnlyOpeningAndQuittingAreOffered)
{
    TMainWindow& w = Show();
    EXPECT_EQ(w.windowTitle(), "Ostiv Auswertungssoftware");
    EXPECT_EQ(w.size(), QSize(971, 785));
    EXPECT_EQ(w.StatusLabel()->text(),
              "Keine Datenbank geladen. Unter Datei->Öffnen kann eine Datenbank geöffnet werden.");
    // Every menu and entry has its Alt letter, none the same as the evaluation window's menus'
    // ("&Datenbereich", "Daten&ausgabe"); quitting is also Ctrl+Q, and "Hilfe" says who we are.
    EXPECT_EQ(Texts(w.menuBar()->actions()),
              (QStringList{"Da&tei", "&Patient", "A&uswertungen", "&Hilfe"}));
    EXPECT_EQ(Texts(w.FileMenu()->actions()), (QStringList{"Ö&ffnen", "&Importieren", "&Beenden"}));
    EXPECT_EQ(w.QuitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(w.PatientAction()->text(), "&Patientendaten bearbeiten");
    EXPECT_EQ(w.EvaluationAction()->text(), "&Testauswertung");
    EXPECT_EQ(w.AboutAction()->text(), "Ü&ber Vivivaro");
    EXPECT_TRUE(w.AboutAction()->isEnabled());
    EXPECT_EQ(w.PrintAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(Texts(w.OpenMenu()->actions()),
              (QStringList{"Standarddatenbank", "-", "a", "b", "-", "Aus Datei..."}));
    EXPECT_FALSE(w.ImportAction()->isEnabled());
    EXPECT_TRUE(w.QuitAction()->isEnabled());
    EXPECT_FALSE(w.PatientMenu()->isEnabled());
    EXPECT_FALSE(w.EvaluationMenu()->isEnabled());
    EXPECT_FALSE(w.PatientAction()->isEnabled());
    EXPECT_FALSE(w.EvaluationAction()->isEnabled());
    EXPECT_TRUE(w.OpenButton()->isEnabled());
    EXPECT_FALSE(ToolButtonEnabled(w.Band1(), w.ImportAction()));
    EXPECT_FALSE(ToolButtonEnabled(w.Band1(), w.PatientAction()));
    EXPECT_FALSE(ToolButtonEnabled(w.Band1(), w.EvaluationAction()));
    EXPECT_TRUE(w.Band1()->isVisible());
    EXPECT_FALSE(w.Band2()->isVisible());
    EXPECT_EQ(w.ImportAction()->toolTip(), "Datenbank importieren");
    EXPECT_EQ(w.CsvAction()->toolTip(), "CVS Export");
    EXPECT_EQ(w.SaveHtmlAction()->toolTip(), "HTML speichern");
    EXPECT_EQ(w.PrintAction()->toolTip(), "Drucken");
}

TEST_F(MainWindowTest, TheRememberedDatabaseIsOpenedAtTheFirstDisplay)
{
    Remember("Daten/databases/ostiv.sqb");
    TMainWindow& w = Show();
    EXPECT_EQ(w.windowTitle(), "Ostiv Auswertungssoftware [Daten/databases/ostiv.sqb]");
    EXPECT_EQ(w.StatusLabel()->text(), "Aktive Datenbank: Daten/databases/ostiv.sqb");
    EXPECT_TRUE(w.ImportAction()->isEnabled());
    EXPECT_TRUE(w.PatientMenu()->isEnabled());
    EXPECT_TRUE(w.EvaluationMenu()->isEnabled());
    EXPECT_TRUE(ToolButtonEnabled(w.Band1(), w.PatientAction()));
    EXPECT_TRUE(ToolButtonEnabled(w.Band1(), w.EvaluationAction()));
}

TEST_F(MainWindowTest, TheCommandLineDatabaseWinsAndIsRememberedAtExit)
{
    Remember("Daten/databases/ostiv.sqb");
    TMainWindow& w = Show(std::string("Daten/databases/b.sqb"));
    EXPECT_EQ(w.StatusLabel()->text(), "Aktive Datenbank: Daten/databases/b.sqb");
    w.QuitAction()->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_NE(SettingsText().find("db_name=Daten/databases/b.sqb"), std::string::npos);
}

TEST_F(MainWindowTest, SubmenuEntriesOpenTheirFilesAndCloseTheChildWindows)
{
    TMainWindow& w = Show();
    Find(w.OpenMenu(), "b")->trigger();
    EXPECT_EQ(w.StatusLabel()->text(), "Aktive Datenbank: Daten/databases/b.sqb");
    w.PatientAction()->trigger();
    w.PatientAction()->trigger(); // a new window each time
    ASSERT_EQ(w.PatientWindows().size(), 2);
    EXPECT_EQ(w.PatientWindow(), w.PatientWindows().last());
    EXPECT_EQ(w.PatientWindow()->NameField()->text(), "Beispiel");
    const fs::path shots = fs::path(OSTIV_RUN_DIR) / "../screenshots";
    fs::create_directories(shots);
    w.grab().save(QString::fromStdString((shots / "workbench_main_window.png").string()));

    Find(w.OpenMenu(), "Standarddatenbank")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.PatientWindows().isEmpty(); }, 20000));
    EXPECT_EQ(w.StatusLabel()->text(), "Aktive Datenbank: Daten/databases/ostiv.sqb");

    // The open button itself acts as "Aus Datei...": a cancelled dialog keeps the database.
    w.PatientAction()->trigger();
    m_chosen.reset();
    QTest::mouseClick(w.OpenButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.PatientWindows().isEmpty(); }, 20000));
    EXPECT_EQ(w.StatusLabel()->text(), "Aktive Datenbank: Daten/databases/ostiv.sqb");
    m_chosen = QString::fromStdString(Database("a").string());
    Find(w.OpenMenu(), "Aus Datei...")->trigger();
    EXPECT_EQ(w.windowTitle().toStdString(),
              "Ostiv Auswertungssoftware [" + Database("a").string() + "]");
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(MainWindowTest, AFailedOpeningKeepsMenusStatusAndCaption)
{
    TMainWindow& w = Show();
    m_chosen = QString::fromStdString((m_dir / "fehlt.sqb").string());
    w.OpenFromFile();
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "Fehler");
    EXPECT_FALSE(w.ImportAction()->isEnabled());
    EXPECT_EQ(w.windowTitle(), "Ostiv Auswertungssoftware");
}

TEST_F(MainWindowTest, ImportGoesThroughTheFileDialogAndTheQuestion)
{
    TMainWindow& w = Show(std::string("Daten/databases/ostiv.sqb"));
    m_chosen = QStringLiteral("Daten/databases/ostiv.sqb");
    w.ImportAction()->trigger();
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].text, "Kann die Datenbank nicht in sich selbst importieren");
    m_boxes.shown.clear();
    m_chosen = QString::fromStdString(Database("b").string());
    w.ImportAction()->trigger();
    ASSERT_EQ(m_boxes.shown.size(), 2u);
    EXPECT_EQ(m_boxes.shown[0].text, "Sollen auch die Messungen importiert werden?");
    EXPECT_EQ(m_boxes.shown[1].text, "Der Import wurde erfolgreich ausgeführt.");
    EXPECT_EQ(QueryText(Database("ostiv"), "SELECT COUNT(*) FROM Patienten"), "2");
}

TEST_F(MainWindowTest, TheEvaluationWindowShowsBandTwoWhileItIsOpen)
{
    TMainWindow& w = Show(std::string("Daten/databases/ostiv.sqb"));
    m_boxes.shown.clear();
    w.EvaluationAction()->trigger();
    ASSERT_NE(w.EvaluationWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_wb->EvaluationOpen(); }, 20000));
    EXPECT_TRUE(w.Band2()->isVisible());
    EXPECT_FALSE(w.EvaluationAction()->isEnabled());
    EXPECT_FALSE(ToolButtonEnabled(w.Band1(), w.EvaluationAction()));
    // Band 2 runs the evaluation window's commands and is enabled as they are.
    QAction* csv = nullptr;
    for (QMenu* m : w.EvaluationWindow()->WindowMenus())
        for (QAction* a : m->actions())
            if (a->text().remove('&') == "CSV Export")
                csv = a;
    ASSERT_NE(csv, nullptr);
    csv->setEnabled(false);
    EXPECT_FALSE(w.CsvAction()->isEnabled());
    csv->setEnabled(true);
    EXPECT_TRUE(w.CsvAction()->isEnabled());
    // Only the wiring is looked at here, not the export itself.
    QObject::disconnect(csv, &QAction::triggered, nullptr, nullptr);
    QSignalSpy csvRuns(csv, &QAction::triggered);
    QTest::mouseClick(w.Band2()->widgetForAction(w.CsvAction()), Qt::LeftButton);
    EXPECT_EQ(csvRuns.count(), 1);
    csv->setEnabled(false);
    // Only one evaluation window: the command does nothing while it is open.
    TEvaluationWindow* first = w.EvaluationWindow();
    EXPECT_EQ(w.OpenEvaluationWindow(), nullptr);
    EXPECT_EQ(w.EvaluationWindow(), first);
    int evaluationWindows = 0;
    for (QMdiSubWindow* sub : w.Workspace()->subWindowList())
        evaluationWindows += qobject_cast<TEvaluationWindow*>(sub->widget()) != nullptr;
    EXPECT_EQ(evaluationWindows, 1);
    // Its menus stand in the menu bar while it is the active child.
    w.Workspace()->setActiveSubWindow(w.Workspace()->subWindowList().first());
    const QStringList menus = Texts(w.menuBar()->actions());
    for (QMenu* m : first->WindowMenus())
        EXPECT_TRUE(menus.contains(m->title())) << m->title().toStdString();
    EXPECT_EQ(menus.last(), "&Hilfe") << "help stays the last menu";
    // Ctrl+P prints as the button does, whenever the button could.
    QAction* print = nullptr;
    for (QMenu* m : first->WindowMenus())
        for (QAction* a : m->actions())
            if (a->text() == "&Drucken")
                print = a;
    ASSERT_NE(print, nullptr);
    QObject::disconnect(print, &QAction::triggered, nullptr, nullptr);
    QSignalSpy printRuns(print, &QAction::triggered);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(w.PrintAction()->isEnabled());
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printRuns.count(), 1);

    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_wb->EvaluationOpen(); }, 20000));
    EXPECT_FALSE(w.Band2()->isVisible());
    EXPECT_TRUE(w.EvaluationAction()->isEnabled());
    EXPECT_EQ(Texts(w.menuBar()->actions()),
              (QStringList{"Da&tei", "&Patient", "A&uswertungen", "&Hilfe"}));
    // Opening another database closes an open evaluation window first.
    w.EvaluationAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_wb->EvaluationOpen(); }, 20000));
    Find(w.OpenMenu(), "b")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_wb->EvaluationOpen(); }, 20000));
    EXPECT_EQ(w.EvaluationWindow(), nullptr);
    EXPECT_EQ(w.StatusLabel()->text(), "Aktive Datenbank: Daten/databases/b.sqb");
}

// A person who works with the evaluation window maximised finds it so when opening it again.
TEST_F(MainWindowTest, TheEvaluationWindowOpensMaximisedWhenItWasClosedSo)
{
    Remember("Daten/databases/ostiv.sqb");
    TMainWindow& w = Show();
    ASSERT_NE(w.OpenEvaluationWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_wb->EvaluationOpen(); }, 20000));
    auto* sub = qobject_cast<QMdiSubWindow*>(w.EvaluationWindow()->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->isMaximized());
    sub->showMaximized();
    w.EvaluationWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_wb->EvaluationOpen(); }, 20000));
    EXPECT_NE(SettingsText().find("evaluation_maximized=1"), std::string::npos) << SettingsText();
    ASSERT_NE(w.OpenEvaluationWindow(), nullptr);
    sub = qobject_cast<QMdiSubWindow*>(w.EvaluationWindow()->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isMaximized());
}

TEST_F(MainWindowTest, EveryFrameControlHasAnAccessibleName)
{
    TMainWindow& w = Show(std::string("Daten/databases/ostiv.sqb"));
    int checked = 0;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (!widget->isVisible() || !qobject_cast<QAbstractButton*>(widget))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
            << widget->metaObject()->className();
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "workbench/windows/main_window.h"

#include "analysis/analysis_report.h"
#include "script/ui/qt_text.h"
#include "store/settings.h"
#include "workbench/model/plugin_host.h"
#include "workbench/windows/evaluation_window.h"
#include "workbench/windows/patient_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace ostiv::workbench {

namespace {

constexpr int kInitialWidth = 971;
// Whether the main window and the evaluation window were maximised when last closed.
constexpr const char* kWorkbenchMaximized = "workbench_maximized";
constexpr const char* kEvaluationMaximized = "evaluation_maximized";
constexpr int kInitialHeight = 785;
constexpr int kToolIconSize = 22;

QIcon StandardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

// A tool button gets the hint as its tooltip and as the name screen readers announce.
void NameToolButton(QToolBar* bar, QAction* action, const QString& hint)
{
    action->setToolTip(hint);
    if (QWidget* button = bar->widgetForAction(action))
        button->setAccessibleName(hint);
}

} // namespace

TMainWindow::TMainWindow(TWorkbench& workbench, std::optional<std::string> commandLinePath,
                         QWidget* parent)
    : QMainWindow(parent), m_workbench(workbench), m_commandLinePath(std::move(commandLinePath)),
      m_plugins(std::make_unique<TPluginHost>(workbench.Logger(), workbench.Boxes()))
{
    setObjectName(QStringLiteral("workbenchMainWindow"));
    resize(kInitialWidth, kInitialHeight);
    m_chooseFile = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Datenbank öffnen"), QStringLiteral("."),
            QStringLiteral("SQLite Datenbanken (*.sqb)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };

    m_workspace = new QMdiArea(this);
    m_workspace->setAccessibleName(QStringLiteral("Arbeitsbereich"));
    setCentralWidget(m_workspace);
    connect(m_workspace, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        EvaluationActivated(sub && m_evaluationWindow && sub->widget() == m_evaluationWindow);
    });

    // Its accessible name is its text: the status is what a screen reader must read.
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_status, 1);

    BuildMenus();
    BuildToolBars();

    m_plugins->Start(m_workbench.ProgramDir());

    m_workbench.SetChangedHandler([this] { ShowState(); });
    ShowState();
}

TMainWindow::~TMainWindow()
{
    m_workbench.SetChangedHandler({});
    // The child windows hold the connection and the plug-in manager: they go first.
    for (QMdiSubWindow* sub : m_workspace->subWindowList())
        delete sub;
}

void TMainWindow::BuildMenus()
{
    // Alt letters that the evaluation window's own menus ("&Datenbereich", "Daten&ausgabe") do
    // not use, so that each opens one menu.
    m_fileMenu = menuBar()->addMenu(QStringLiteral("Da&tei"));
    m_openMenu = m_fileMenu->addMenu(QStringLiteral("Ö&ffnen"));
    m_openMenu->setIcon(StandardIcon(QStyle::SP_DialogOpenButton));
    for (const TOpenEntry& entry : m_workbench.OpenEntries()) {
        switch (entry.kind) {
        case TOpenEntry::Kind::Separator:
            m_openMenu->addSeparator();
            break;
        case TOpenEntry::Kind::Standard:
            connect(m_openMenu->addAction(QtText(entry.caption)), &QAction::triggered, this,
                    &TMainWindow::OpenStandard);
            break;
        case TOpenEntry::Kind::Database: {
            // The caption is the file's name: "&" in it is text, not an accelerator.
            QString caption = QtText(entry.caption);
            QAction* action = m_openMenu->addAction(QString(caption).replace('&', "&&"));
            connect(action, &QAction::triggered, this, [this, caption] { OpenEntry(caption); });
            break;
        }
        case TOpenEntry::Kind::FromFile:
            m_fromFile = m_openMenu->addAction(QtText(entry.caption));
            connect(m_fromFile, &QAction::triggered, this, &TMainWindow::OpenFromFile);
            break;
        }
    }
    m_import =
        m_fileMenu->addAction(StandardIcon(QStyle::SP_ArrowDown), QStringLiteral("&Importieren"));
    connect(m_import, &QAction::triggered, this, &TMainWindow::ImportDatabase);
    m_quit = m_fileMenu->addAction(QStringLiteral("&Beenden"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, &QWidget::close);

    m_patientMenu = menuBar()->addMenu(QStringLiteral("&Patient"));
    m_patient = m_patientMenu->addAction(StandardIcon(QStyle::SP_FileDialogDetailedView),
                                         QStringLiteral("&Patientendaten bearbeiten"));
    connect(m_patient, &QAction::triggered, this, [this] { (void)OpenPatientWindow(); });

    m_evaluationMenu = menuBar()->addMenu(QStringLiteral("A&uswertungen"));
    m_evaluation = m_evaluationMenu->addAction(StandardIcon(QStyle::SP_FileDialogContentsView),
                                               QStringLiteral("&Testauswertung"));
    connect(m_evaluation, &QAction::triggered, this, [this] { (void)OpenEvaluationWindow(); });

    // Help stays the last menu: the evaluation window's menus are inserted before it.
    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    m_about = m_helpMenu->addAction(QString::fromUtf8("Ü&ber Vivivaro"));
    connect(m_about, &QAction::triggered, this, [this] {
        QMessageBox box(QMessageBox::Information, QString::fromUtf8("Über Vivivaro"),
                        QString::fromUtf8("Vivivaro %1\nAuswertung der Gleichgewichtstests mit "
                                          "der Ostiv-Messplattform.")
                            .arg(QString::fromUtf8(ProgramVersion())),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.setIconPixmap(windowIcon().pixmap(64, 64));
        box.exec();
    });
}

void TMainWindow::BuildToolBars()
{
    m_band1 = new QToolBar(QStringLiteral("Datenbank"), this);
    m_band1->setObjectName(QStringLiteral("band1"));
    m_band1->setIconSize(QSize(kToolIconSize, kToolIconSize));
    m_band1->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_band1);

    // The open button: a click acts as "Aus Datei...", its arrow shows the open submenu.
    m_openButton = new QToolButton(m_band1);
    m_openButton->setIcon(StandardIcon(QStyle::SP_DialogOpenButton));
    m_openButton->setMenu(m_openMenu);
    m_openButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_openButton->setAccessibleName(QStringLiteral("Öffnen"));
    connect(m_openButton, &QToolButton::clicked, this, &TMainWindow::OpenFromFile);
    m_band1->addWidget(m_openButton);
    m_band1->addAction(m_import);
    NameToolButton(m_band1, m_import, QStringLiteral("Datenbank importieren"));
    m_band1->addSeparator();
    m_band1->addAction(m_patient);
    NameToolButton(m_band1, m_patient, QStringLiteral("Patientendaten bearbeiten"));
    m_band1->addAction(m_evaluation);
    NameToolButton(m_band1, m_evaluation, QStringLiteral("Testauswertung"));

    // Band 2 on a line of its own, shown only while the evaluation window is open.
    addToolBarBreak(Qt::TopToolBarArea);
    m_band2 = new QToolBar(QStringLiteral("Auswertung"), this);
    m_band2->setObjectName(QStringLiteral("band2"));
    m_band2->setIconSize(QSize(kToolIconSize, kToolIconSize));
    m_band2->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_band2);
    const auto command = [this](QStyle::StandardPixmap icon, const QString& hint,
                                const QString& caption) {
        QAction* action = m_band2->addAction(StandardIcon(icon), hint);
        action->setData(caption);
        NameToolButton(m_band2, action, hint);
        connect(action, &QAction::triggered, this, [this, caption] {
            if (QAction* target = EvaluationCommand(caption))
                target->trigger();
        });
        return action;
    };
    m_csv =
        command(QStyle::SP_FileIcon, QStringLiteral("CVS Export"), QStringLiteral("CSV Export"));
    m_saveHtml = command(QStyle::SP_DialogSaveButton, QStringLiteral("HTML speichern"),
                         QStringLiteral("HTML speichern"));
    m_print =
        command(QStyle::SP_ComputerIcon, QStringLiteral("Drucken"), QStringLiteral("Drucken"));
    // Ctrl+P prints whenever the button could: its enabled state follows the window's command.
    m_print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_print->setShortcutContext(Qt::WindowShortcut);
    m_band2->hide();

    // A band too narrow for its buttons shows them behind an arrow button: it needs a name too.
    for (QToolBar* bar : {m_band1, m_band2})
        for (QToolButton* more :
             bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            more->setAccessibleName(QStringLiteral("Weitere Schaltflächen"));
}

void TMainWindow::ShowState()
{
    const bool open = m_workbench.DatabaseOpen();
    const bool evaluating = m_workbench.EvaluationOpen();
    m_import->setEnabled(open);
    m_patientMenu->setEnabled(open);
    m_patient->setEnabled(open);
    m_evaluationMenu->setEnabled(open);
    m_evaluation->setEnabled(open && !evaluating);
    m_band2->setVisible(evaluating);
    // A button whose command the evaluation window does not offer (yet) stays disabled rather
    // than doing nothing when pressed.
    for (QAction* a : {m_csv, m_saveHtml, m_print}) {
        QAction* target = EvaluationCommand(a->data().toString());
        a->setEnabled(evaluating && target && target->isEnabled());
    }
    m_status->setText(QtText(m_workbench.StatusText()));
    setWindowTitle(QtText(m_workbench.Caption()));
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_workbench.OpenAtStartUp(m_commandLinePath);
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    // Unsaved patient data is asked about before the program ends.
    if (!CloseChildWindows()) {
        event->ignore();
        return;
    }
    m_workbench.RememberDatabase();
    settings::WriteInteger(kWorkbenchMaximized, isMaximized() ? 1 : 0);
    event->accept();
}

TPatientWindow* TMainWindow::PatientWindow() const
{
    return m_patientWindow;
}

TEvaluationWindow* TMainWindow::EvaluationWindow() const
{
    return m_evaluationWindow;
}

QList<TPatientWindow*> TMainWindow::PatientWindows() const
{
    QList<TPatientWindow*> windows;
    for (QMdiSubWindow* sub : m_workspace->subWindowList())
        if (auto* w = qobject_cast<TPatientWindow*>(sub->widget()))
            windows.append(w);
    return windows;
}

bool TMainWindow::CloseChildWindows()
{
    // Every patient data window goes, not only the newest: each one reads and writes through
    // the connection that the next opening replaces.
    const QList<QMdiSubWindow*> subs = m_workspace->subWindowList();
    for (QMdiSubWindow* sub : subs) {
        if (!sub->close())
            return false;
    }
    // Gone now, not at the next turn of the event loop: none of them may outlive the connection
    // that the opening is about to replace.
    for (QMdiSubWindow* sub : subs)
        delete sub;
    return true;
}

void TMainWindow::OpenStandard()
{
    if (CloseChildWindows())
        (void)m_workbench.OpenStandard();
}

void TMainWindow::OpenEntry(const QString& caption)
{
    if (CloseChildWindows())
        (void)m_workbench.OpenEntry(caption.toStdString());
}

void TMainWindow::OpenFromFile()
{
    if (!CloseChildWindows())
        return;
    const std::optional<QString> chosen = m_chooseFile();
    (void)m_workbench.OpenChosenFile(chosen ? std::optional<std::string>(chosen->toStdString())
                                            : std::nullopt);
}

void TMainWindow::ImportDatabase()
{
    if (!m_workbench.DatabaseOpen())
        return;
    const std::optional<QString> chosen = m_chooseFile();
    (void)m_workbench.Import(chosen ? std::optional<std::string>(chosen->toStdString())
                                    : std::nullopt);
}

QMdiSubWindow* TMainWindow::AddChild(QWidget* child, bool resizable)
{
    QMdiSubWindow* sub = m_workspace->addSubWindow(child);
    // Closing the frame destroys it with the window inside.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (!resizable)
        sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    return sub;
}

TPatientWindow* TMainWindow::OpenPatientWindow()
{
    TDatabase* db = m_workbench.Database();
    if (!db)
        return nullptr;
    auto* window = new TPatientWindow(*db, m_workbench.Boxes());
    window->setWindowIcon(m_patient->icon());
    AddChild(window, false)->show();
    m_patientWindow = window;
    return window;
}

TEvaluationWindow* TMainWindow::OpenEvaluationWindow()
{
    TDatabase* db = m_workbench.Database();
    if (!db || m_evaluationWindow)
        return nullptr;
    auto* window = new TEvaluationWindow(*db, *m_plugins, QtText(m_workbench.ProgramDir()),
                                         m_workbench.Boxes());
    m_evaluationWindow = window;
    window->setWindowIcon(m_evaluation->icon());
    connect(window, &TEvaluationWindow::Loaded, this,
            [this] { m_workbench.SetEvaluationOpen(true); });
    // Closed from inside as well as by its frame: from then on it is no longer the evaluation
    // window, and its frame goes with it, so that "Testauswertung" can open a new one at once.
    const auto gone = [this, window] {
        if (m_evaluationWindow && m_evaluationWindow.data() != window)
            return; // an older window going away after a new one was opened
        m_evaluationWindow = nullptr;
        EvaluationActivated(false);
        m_workbench.SetEvaluationOpen(false);
    };
    connect(window, &TEvaluationWindow::Closed, this, [gone, window] {
        gone();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
            sub->deleteLater();
    });
    connect(window, &QObject::destroyed, this, gone);
    // Band 2 follows its commands in the window's menus as they are enabled and disabled.
    for (QMenu* menu : window->WindowMenus())
        if (menu)
            for (QAction* action : menu->actions())
                connect(action, &QAction::changed, this, &TMainWindow::ShowState);
    QMdiSubWindow* sub = AddChild(window, true);
    // Opened as it was closed last: a person who works with it maximised keeps it so.
    connect(window, &TEvaluationWindow::Closed, this,
            [sub] { settings::WriteInteger(kEvaluationMaximized, sub->isMaximized() ? 1 : 0); });
    if (settings::ReadInteger(kEvaluationMaximized).value_or(0) == 1)
        sub->showMaximized();
    else
        sub->show();
    EvaluationActivated(m_workspace->activeSubWindow() &&
                        m_workspace->activeSubWindow()->widget() == window);
    return window;
}

void TMainWindow::EvaluationActivated(bool active)
{
    for (const QPointer<QAction>& a : m_evaluationMenuActions)
        if (a)
            menuBar()->removeAction(a);
    m_evaluationMenuActions.clear();
    if (!active || !m_evaluationWindow)
        return;
    // The evaluation window's own menus stand after the main window's (before "Hilfe") while it
    // is active.
    for (QMenu* menu : m_evaluationWindow->WindowMenus())
        m_evaluationMenuActions.append(menuBar()->insertMenu(m_helpMenu->menuAction(), menu));
}

QAction* TMainWindow::EvaluationCommand(const QString& caption) const
{
    if (!m_evaluationWindow)
        return nullptr;
    for (QMenu* menu : m_evaluationWindow->WindowMenus()) {
        if (!menu)
            continue;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->text().remove('&') == caption)
                return action;
    }
    return nullptr;
}

} // namespace ostiv::workbench

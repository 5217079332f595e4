#pragma once

#include "workbench/model/workbench.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace ostiv {

class TEvaluationWindow;
class TPluginHost;

namespace workbench {

class TPatientWindow;

// The workbench's frame: menus, the two tool bar bands, the status text and the caption over a
// TWorkbench, and the workspace holding the patient data windows and the evaluation window.
// Owns the plug-in manager. Everything the frame shows comes from the TWorkbench; the frame
// asks for file names, closes and opens its child windows, and forwards the commands.
class TMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // commandLinePath: the database named on the command line, opened at the first display
    // instead of the remembered one.
    TMainWindow(TWorkbench& workbench, std::optional<std::string> commandLinePath = {},
                QWidget* parent = nullptr);
    ~TMainWindow() override;

    TWorkbench& Workbench() { return m_workbench; }
    TPluginHost& Plugins() { return *m_plugins; }

    // Replaces the file dialog (tests): returns the chosen path, or nullopt when cancelled.
    using TFileChooser = std::function<std::optional<QString>()>;
    void SetFileChooser(TFileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The commands, as menus and tool buttons trigger them.
    void OpenStandard();
    void OpenEntry(const QString& caption);
    void OpenFromFile();
    void ImportDatabase();
    TPatientWindow* OpenPatientWindow();
    TEvaluationWindow* OpenEvaluationWindow();

    QMdiArea* Workspace() const { return m_workspace; }
    QMenu* FileMenu() const { return m_fileMenu; }
    QMenu* OpenMenu() const { return m_openMenu; }
    QMenu* PatientMenu() const { return m_patientMenu; }
    QMenu* EvaluationMenu() const { return m_evaluationMenu; }
    QAction* ImportAction() const { return m_import; }
    QAction* QuitAction() const { return m_quit; }
    QAction* AboutAction() const { return m_about; }
    QAction* PatientAction() const { return m_patient; }
    QAction* EvaluationAction() const { return m_evaluation; }
    QToolBar* Band1() const { return m_band1; }
    QToolBar* Band2() const { return m_band2; }
    QToolButton* OpenButton() const { return m_openButton; }
    QAction* CsvAction() const { return m_csv; }
    QAction* SaveHtmlAction() const { return m_saveHtml; }
    QAction* PrintAction() const { return m_print; }
    QLabel* StatusLabel() const { return m_status; }
    // The most recently opened patient data window and the evaluation window, or null.
    TPatientWindow* PatientWindow() const;
    TEvaluationWindow* EvaluationWindow() const;
    QList<TPatientWindow*> PatientWindows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildToolBars();
    void ShowState();
    // The first of the opening steps: the child windows on the connection go, before anything
    // else. False when one of them stays open (its unsaved changes could not be saved).
    bool CloseChildWindows();
    QMdiSubWindow* AddChild(QWidget* child, bool resizable);
    void EvaluationActivated(bool active);
    // Band 2's buttons run the evaluation window's menu command of the same caption.
    QAction* EvaluationCommand(const QString& caption) const;

    TWorkbench& m_workbench;
    std::optional<std::string> m_commandLinePath;
    std::unique_ptr<TPluginHost> m_plugins;
    TFileChooser m_chooseFile;
    bool m_shown = false;

    QMdiArea* m_workspace;
    QMenu* m_fileMenu;
    QMenu* m_openMenu;
    QMenu* m_patientMenu;
    QMenu* m_evaluationMenu;
    QMenu* m_helpMenu = nullptr;
    QAction* m_about = nullptr;
    QAction* m_fromFile = nullptr;
    QAction* m_import;
    QAction* m_quit;
    QAction* m_patient;
    QAction* m_evaluation;
    QToolBar* m_band1;
    QToolBar* m_band2;
    QToolButton* m_openButton;
    QAction* m_csv;
    QAction* m_saveHtml;
    QAction* m_print;
    QLabel* m_status;
    // Menu entries may go with the evaluation window that owns their menus: guarded.
    QList<QPointer<QAction>> m_evaluationMenuActions;
    QPointer<TPatientWindow> m_patientWindow;
    QPointer<TEvaluationWindow> m_evaluationWindow;
};

} // namespace workbench
} // namespace ostiv

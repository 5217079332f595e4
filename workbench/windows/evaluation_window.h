#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class QMenu;

namespace ostiv {

class IMessageBox;
class TDatabase;
class TEvaluationModel;
class TPluginHost;

// The "Testauswertung" window: the tree of patients, runs and measurements on the left, the tabs
// on the right. A thin view: every state and text comes from its TEvaluationModel. Shown as an
// MDI child by the main window; only one exists at a time.
class TEvaluationWindow : public QWidget
{
    Q_OBJECT

public:
    TEvaluationWindow(TDatabase& db, TPluginHost& plugins, const QString& programDir,
                      IMessageBox& boxes, QWidget* parent = nullptr);
    ~TEvaluationWindow() override;

    // The window's own menus for the main menu bar while it is active: "&Datenbereich" and
    // "Daten&ausgabe".
    QList<QMenu*> WindowMenus() const;

    TEvaluationModel& Model();
    // Builds the tree from the database and selects the first patient; emits Loaded().
    void LoadTree();
    // "Aktualisieren" (F5): reloads the tree and keeps the selection where it still exists.
    void Refresh();

Q_SIGNALS:
    // The tree is loaded: the main window sets its evaluation-open flag.
    void Loaded();
    // The window is closing: the main window clears its evaluation-open flag.
    void Closed();

protected:
    void showEvent(class QShowEvent* event) override;
    void closeEvent(class QCloseEvent* event) override;

private:
    struct TParts;
    // Copies the model's texts and gauges into the labels.
    void ShowModel();
    static void SelectNode(TEvaluationWindow* self, int node);
    // The data range entries: enabled on the replay and diagram tabs, ticked as stored.
    void ShowRange();
    // After a selection change: the replay back to sample 0, the range entries, and (when the
    // selection change completed) the new frame and diagram.
    void ShowSelection(bool repaint);
    // After a range command (its TDataRange::Outcome): the entries, and on success the
    // characteristics, the diagram and the position bar.
    void RangeCommand(int outcome);
    static void FillTreeAndTabs(TEvaluationWindow* self);
    // While the plug-in manager is off, its cause in the summary pane.
    void ShowPluginsOff();

    std::unique_ptr<TParts> m_parts;
};

} // namespace ostiv

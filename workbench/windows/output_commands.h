#pragma once

#include <QObject>
#include <vector>

class QAction;
class QMenu;
class QTreeWidget;

namespace ostiv {

class IMessageBox;
class TDatabase;
class TEvaluationModel;
class TExportDialog;
class TPluginHost;
class TPrintDialog;
class TProgressWindow;

// The evaluation window's menu "Daten&ausgabe": "&CSV Export", "&HTML speichern" and "&Drucken"
// (the main window's second tool bar runs the same entries). The export dialog, the progress
// window and the print dialog belong to the top-level window, so that they and their choices
// outlive a closed evaluation window; they are made when first needed.
class TOutputCommands : public QObject
{
    Q_OBJECT

public:
    // Fills `menu`; `tree` is the evaluation window's tree whose items carry their node index in
    // the data role `nodeRole`.
    TOutputCommands(TEvaluationModel& model, TDatabase& db, TPluginHost& plugins,
                    IMessageBox& boxes, QTreeWidget* tree, int nodeRole, QMenu* menu,
                    QObject* parent);

    QAction* CsvExportAction() const { return m_csv; }
    QAction* SaveHtmlAction() const { return m_save; }
    QAction* PrintAction() const { return m_print; }

    TExportDialog& ExportDialog();
    TProgressWindow& ProgressWindow();
    TPrintDialog& PrintDialog();

    // The commands. The export asks with the export dialog; tests call ExportWith directly.
    void CsvExport();
    void ExportWithOptionsOfDialog();
    void SaveHtml();
    void Print();

private:
    QWidget* Owner() const;
    std::vector<bool> TreeSelection() const;
    void SelectInTree(const std::vector<bool>& selected);
    void SelectNode(int node);
    void SetBusy(bool busy);

    TEvaluationModel& m_model;
    TDatabase& m_db;
    TPluginHost& m_plugins;
    IMessageBox& m_boxes;
    QTreeWidget* m_tree;
    int m_nodeRole;
    QAction* m_csv = nullptr;
    QAction* m_save = nullptr;
    QAction* m_print = nullptr;
    bool m_busy = false;
};

} // namespace ostiv

#include "workbench/windows/output_commands.h"

#include "script/number_text.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "workbench/model/csv_export.h"
#include "workbench/model/evaluation.h"
#include "workbench/windows/export_dialog.h"
#include "workbench/windows/print_dialog.h"
#include "workbench/windows/progress_window.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <exception>

namespace ostiv {

namespace {

// The shared window of type T among the top-level window's children, made on first use.
template <typename T, typename Make> T& Shared(QWidget* owner, const char* name, Make make)
{
    if (T* found = owner->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        return *found;
    T* made = make(owner);
    made->setObjectName(QString::fromLatin1(name));
    return *made;
}

} // namespace

TOutputCommands::TOutputCommands(TEvaluationModel& model, TDatabase& db, TPluginHost& plugins,
                                 IMessageBox& boxes, QTreeWidget* tree, int nodeRole, QMenu* menu,
                                 QObject* parent)
    : QObject(parent), m_model(model), m_db(db), m_plugins(plugins), m_boxes(boxes), m_tree(tree),
      m_nodeRole(nodeRole)
{
    m_csv = menu->addAction(QStringLiteral("&CSV Export"));
    m_save = menu->addAction(QStringLiteral("&HTML speichern"));
    m_print = menu->addAction(QStringLiteral("&Drucken"));
    connect(m_csv, &QAction::triggered, this, &TOutputCommands::CsvExport);
    connect(m_save, &QAction::triggered, this, &TOutputCommands::SaveHtml);
    connect(m_print, &QAction::triggered, this, &TOutputCommands::Print);
}

QWidget* TOutputCommands::Owner() const
{
    return m_tree->window();
}

TExportDialog& TOutputCommands::ExportDialog()
{
    return Shared<TExportDialog>(Owner(), "csvExportDialog", [this](QWidget* owner) {
        return new TExportDialog(m_boxes, owner);
    });
}

TProgressWindow& TOutputCommands::ProgressWindow()
{
    return Shared<TProgressWindow>(Owner(), "exportProgress",
                                   [](QWidget* owner) { return new TProgressWindow(owner); });
}

TPrintDialog& TOutputCommands::PrintDialog()
{
    TPrintDialog& dialog = Shared<TPrintDialog>(Owner(), "printDialog", [this](QWidget* owner) {
        return new TPrintDialog(m_plugins, m_boxes, owner);
    });
    dialog.Attach(&m_model, [this](int node) { SelectNode(node); });
    return dialog;
}

std::vector<bool> TOutputCommands::TreeSelection() const
{
    std::vector<bool> selected(m_model.Nodes().size(), false);
    for (QTreeWidgetItem* item : m_tree->selectedItems()) {
        const int node = item->data(0, m_nodeRole).toInt();
        if (node >= 0 && static_cast<size_t>(node) < selected.size())
            selected[static_cast<size_t>(node)] = true;
    }
    return selected;
}

void TOutputCommands::SelectInTree(const std::vector<bool>& selected)
{
    // The added nodes join the selection; the focused node (and so the tabs) stays.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const int node = (*it)->data(0, m_nodeRole).toInt();
        if (node >= 0 && static_cast<size_t>(node) < selected.size() &&
            selected[static_cast<size_t>(node)])
            (*it)->setSelected(true);
    }
}

void TOutputCommands::SelectNode(int node)
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, m_nodeRole).toInt() == node) {
            m_tree->setCurrentItem(*it);
            return;
        }
}

void TOutputCommands::SetBusy(bool busy)
{
    // The export lets the window system work between measurements; the commands that would
    // start a second export or print meanwhile wait for it.
    m_busy = busy;
    for (QAction* a : {m_csv, m_save, m_print})
        a->setEnabled(!busy);
}

void TOutputCommands::CsvExport()
{
    if (m_busy)
        return;
    TExportDialog& dialog = ExportDialog();
    if (dialog.exec() != QDialog::Accepted)
        return;
    ExportWithOptionsOfDialog();
}

void TOutputCommands::ExportWithOptionsOfDialog()
{
    const TCsvExport::TOptions options = ExportDialog().Options();
    TProgressWindow& progress = ProgressWindow();
    QPointer<QObject> alive(this);
    SetBusy(true);
    progress.Step({}, 0);
    progress.show();
    progress.raise();
    std::vector<bool> selected;
    if (options.selectedOnly) {
        selected = TreeSelection();
        SelectInTree(TCsvExport::WidenSelection(m_model.Nodes(), selected));
    }
    std::string failure;
    try {
        TCsvExport exporter(m_model, m_db, LocaleDecimalPoint());
        exporter.Run(options, selected, [&progress](const std::string& label, int percent) {
            progress.Step(label, percent);
        });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    progress.hide();
    if (!alive)
        return; // the window went away during the export; what was written stays
    SetBusy(false);
    if (!failure.empty()) {
        TLogger().LogError(failure);
        m_boxes.Error(kErrorCaption, failure);
    }
}

void TOutputCommands::SaveHtml()
{
    if (m_busy)
        return;
    if (!TPrintSummary::CanOpen(m_model)) {
        m_boxes.Error(kErrorCaption, TPrintSummary::kChooseRunOrMeasurement);
        return;
    }
    PrintDialog().Run(TPrintSummary::Mode::Save);
}

void TOutputCommands::Print()
{
    if (m_busy)
        return;
    if (!TPrintSummary::CanOpen(m_model)) {
        m_boxes.Error(kErrorCaption, TPrintSummary::kChooseRunOrMeasurement);
        return;
    }
    PrintDialog().Run(TPrintSummary::Mode::Print);
}

} // namespace ostiv

#pragma once

#include "workbench/model/print_summary.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ostiv {

class IMessageBox;
class THtmlView;
class TPluginHost;
class TScriptBinding;

// "Messungen drucken und speichern": prints the plug-ins' summary of a run or a measurement or
// saves it as HTML. Holds the hidden print pane that the plug-ins know as
// $print_summary_browser. Lives as long as the main window, so its choices hold for the run.
class TPrintDialog : public QDialog
{
    Q_OBJECT

public:
    // Registers the print pane for the plug-ins when the interpreter runs.
    TPrintDialog(TPluginHost& plugins, IMessageBox& boxes, QWidget* parent = nullptr);
    ~TPrintDialog() override;

    // The model and tree selection of the evaluation window that opens the dialog.
    void Attach(TEvaluationModel* model, std::function<void(int node)> selectNode);
    // Sets caption, button, picture and range for the mode and shows the dialog modally.
    int Run(TPrintSummary::Mode mode);
    // Prepares the dialog for a mode without showing it (what Run does first).
    void SetMode(TPrintSummary::Mode mode);

    TPrintSummary::TFlags Flags() const;
    TPrintSummary::Range Range() const;
    THtmlView& Pane() { return *m_pane; }
    // The default button: range check, plug-in call, wait for the page, then print or save.
    void Confirm();

    // The longest wait for the plug-ins' page before the busy message (ms).
    void SetLoadLimit(int ms) { m_loadLimitMs = ms; }

    // Puts the pictures of a saved page into it as data URIs.
    void EmbedPictures(const QString& path);

private:
    TPluginHost& m_plugins;
    IMessageBox& m_boxes;
    TEvaluationModel* m_model = nullptr;
    std::function<void(int)> m_selectNode;
    TPrintSummary::Mode m_mode = TPrintSummary::Mode::Save;
    THtmlView* m_pane = nullptr;
    std::unique_ptr<TScriptBinding> m_binding;
    QLabel* m_title = nullptr;
    QLabel* m_picture = nullptr;
    QRadioButton* m_whole = nullptr;
    QRadioButton* m_current = nullptr;
    std::array<QCheckBox*, 6> m_flags{};
    QCheckBox* m_lowpass = nullptr;
    QPushButton* m_default = nullptr;
    int m_loadLimitMs = 60000;
};

} // namespace ostiv

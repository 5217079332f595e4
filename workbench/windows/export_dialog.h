#pragma once

#include "workbench/model/csv_export.h"

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QFrame;
class QLineEdit;
class QRadioButton;

namespace ostiv {

class IMessageBox;

// The folder picker: the system's folder dialog with the given title. When `path` names an
// existing folder it is preselected; a path naming none is cleared first. `root` (may be empty)
// limits where the dialog starts. On confirmation `path` becomes the chosen folder and the
// answer is true. The other windows are blocked while it is open.
bool BrowseForFolder(QWidget* parent, const QString& title, const QString& root, QString& path);

// The dialog "CSV Export": range, the three kinds of files and the folder. Lives as long as the
// main window, so its choices hold for the whole run.
class TExportDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char* kFolderTitle = "Wählen Sie einen Speichert für die Daten";
    static constexpr const char* kFolderMissing = "Es muss ein Speicherort angegeben werden.";

    // The folder picker the button runs; tests put their own in.
    using TFolderChooser = std::function<bool(QWidget* parent, QString& path)>;

    TExportDialog(IMessageBox& boxes, QWidget* parent = nullptr);

    TCsvExport::TOptions Options() const;
    void SetFolderChooser(TFolderChooser chooser) { m_chooser = std::move(chooser); }
    // "Start": refused with a message while the folder is empty.
    void accept() override;
    void ChooseFolder();

private:
    IMessageBox& m_boxes;
    TFolderChooser m_chooser;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selected = nullptr;
    QCheckBox* m_patients = nullptr;
    QCheckBox* m_measurements = nullptr;
    QCheckBox* m_raw = nullptr;
    QLineEdit* m_folder = nullptr;
};

// A white header strip: bold title, explanation and a 48 × 48 picture at the right.
QWidget* DialogHeader(const QString& title, const QString& text, const QPixmap& picture,
                      QWidget* parent);
// The sunken line under the header and above the buttons of the output dialogs.
QFrame* SunkenLine();
// Sizes a dialog built with layouts: at least `least` (the size it always had) and at least what
// its layout needs at the current font and scale; the person may make it larger.
void FitDialog(QWidget* dialog, QSize least);

} // namespace ostiv

#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace ostiv::launcher {

// "Neue Datenbank": name of the new file and, optionally, the database to import from. Created
// once and reused; the name is emptied only after a database was created.
class TDatabaseDialog final : public QDialog
{
    Q_OBJECT

public:
    // Returns an error text for a name that must not be used, or an empty text.
    using NameCheck = std::function<QString(const QString& name)>;
    // Asks for another database file; an empty text when the operator cancelled.
    using FileChooser = std::function<QString()>;

    explicit TDatabaseDialog(QWidget* parent = nullptr);

    void SetNameCheck(NameCheck check) { m_nameCheck = std::move(check); }
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // Rebuilds the import source list from the launcher's database names; sources opened with
    // "Andere öffnen..." are dropped.
    void SetDatabaseNames(const std::vector<std::string>& names);

    // The name as entered, without surrounding blanks.
    QString Name() const;
    void ClearName();
    bool ImportChosen() const;
    bool ImportMeasurements() const;
    // The path of the chosen import source (relative to the start directory or absolute), or
    // empty when the chosen entry names no database.
    QString SourcePath() const;

    QLineEdit* NameField() const { return m_name; }
    QRadioButton* EmptyButton() const { return m_empty; }
    QRadioButton* ImportButton() const { return m_import; }
    QComboBox* SourceList() const { return m_source; }
    QCheckBox* MeasurementsBox() const { return m_measurements; }

    // The entry texts and roles of the source list.
    static constexpr const char* kOpenOtherEntry = "Andere öffnen...";

    // Reacts to the operator picking source entry k, as the list's activation does.
    void PickSource(int k);

private:
    void Save();
    void UpdateImportControls();

    QLineEdit* m_name;
    QRadioButton* m_empty;
    QRadioButton* m_import;
    QComboBox* m_source;
    QCheckBox* m_measurements;
    NameCheck m_nameCheck;
    FileChooser m_chooseFile;
    int m_lastSource = 0;
};

} // namespace ostiv::launcher

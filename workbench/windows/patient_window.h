#pragma once

#include "workbench/model/patient_table.h"

#include <QWidget>
#include <array>

class QAbstractTableModel;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTableView;
class QToolButton;

namespace ostiv::workbench {

class TPatientGridModel;

// "Patientendaten": the fields of the current patient, the record navigator and the grid of all
// patients, over a TPatientTable on the workbench's connection. The window only lays out,
// forwards the controls' events to the table and shows what it holds.
class TPatientWindow final : public QWidget
{
    Q_OBJECT

public:
    TPatientWindow(TDatabase& db, IMessageBox& boxes, QWidget* parent = nullptr);
    ~TPatientWindow() override;

    TPatientTable& Table() { return m_table; }

    QLabel* IdLabel() const { return m_id; }
    QLineEdit* NameField() const { return m_name; }
    QLineEdit* VornameField() const { return m_vorname; }
    QLineEdit* BirthDateField() const { return m_birthDate; }
    QLineEdit* GroesseField() const { return m_groesse; }
    QLineEdit* GewichtField() const { return m_gewicht; }
    QLineEdit* BefundeField() const { return m_befunde; }
    QPlainTextEdit* RemarksField() const { return m_remarks; }
    QGroupBox* SexGroup() const { return m_sexGroup; }
    QGroupBox* ClassGroup() const { return m_classGroup; }
    QGroupBox* FindingsGroup() const { return m_findingsGroup; }
    QRadioButton* SexButton(int k) const { return m_sex[static_cast<size_t>(k)]; }
    QRadioButton* ClassButton(int k) const { return m_class[static_cast<size_t>(k)]; }
    QCheckBox* FindingBox(int k) const { return m_findings[static_cast<size_t>(k)]; }
    QToolButton* NavigatorButton(TPatientTable::Button b) const
    {
        return m_navigator[static_cast<size_t>(b)];
    }
    QTableView* Grid() const { return m_grid; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowTable();

    TPatientTable m_table;
    bool m_opened = false;
    bool m_showing = false;

    QLabel* m_id;
    QLineEdit* m_name;
    QLineEdit* m_vorname;
    QLineEdit* m_birthDate;
    QLineEdit* m_groesse;
    QLineEdit* m_gewicht;
    QLineEdit* m_befunde;
    QPlainTextEdit* m_remarks;
    QGroupBox* m_sexGroup;
    QGroupBox* m_classGroup;
    QGroupBox* m_findingsGroup;
    std::array<QRadioButton*, 2> m_sex{};
    std::array<QRadioButton*, 4> m_class{};
    std::array<QCheckBox*, 4> m_findings{};
    std::array<QToolButton*, 8> m_navigator{};
    QTableView* m_grid;
    TPatientGridModel* m_gridModel;
};

} // namespace ostiv::workbench

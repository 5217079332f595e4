#pragma once

#include "store/store.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace ostiv::launcher {

// "Neuen Patient anlegen": created once and reused, so the operator's entries stay between
// uses; only the birth date goes back to today at every opening.
class TPatientDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TPatientDialog(QWidget* parent = nullptr);

    // Sets the birth date to today; called before every opening.
    void ResetBirthDate();

    // The person as entered, without ID; names trimmed of surrounding blanks.
    TPatient Patient() const;

    QLineEdit* NameField() const { return m_name; }
    QLineEdit* FirstNameField() const { return m_firstName; }
    QDateEdit* BirthDateField() const { return m_birthDate; }
    QComboBox* SexField() const { return m_sex; }
    QSpinBox* HeightField() const { return m_height; }
    QSpinBox* WeightField() const { return m_weight; }
    QRadioButton* ActivityButton(int k) const { return m_activity[k]; }
    QCheckBox* FindingBox(int k) const { return m_findings[k]; }
    QPlainTextEdit* RemarksField() const { return m_remarks; }

private:
    QLineEdit* m_name;
    QLineEdit* m_firstName;
    QDateEdit* m_birthDate;
    QComboBox* m_sex;
    QSpinBox* m_height;
    QSpinBox* m_weight;
    QRadioButton* m_activity[4];
    QCheckBox* m_findings[4];
    QPlainTextEdit* m_remarks;
};

} // namespace ostiv::launcher

#include "launcher/patient_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ostiv::launcher {

namespace {

// Keep the order of these tables in step with the stored codes.
constexpr const char* kActivityCaptions[4] = {
    "Kein Sport", "Normal/Breitensport (1 bis 2 mal pro Woche)",
    "Leistungssport (3 bis 4 mal pro Woche)", "Hochleitungssport (> 4 mal pro Woche)"};
constexpr const char* kActivityCodes[4] = {"n", "b", "l", "h"};
constexpr const char* kFindingCaptions[4] = {"Neurologischer Befund", "Orthopädischer Befund",
                                             "Chirurgischer Befund", "Otologischer Befund"};
constexpr const char* kFindingTokens[4] = {"neu", "ort", "chi", "oto"};

TDateTime ToDateTime(const QDate& d)
{
    TDateTime t;
    t.Year = d.year();
    t.Month = d.month();
    t.Day = d.day();
    return t;
}

} // namespace

TPatientDialog::TPatientDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Neuen Patient anlegen"));
    setObjectName(QStringLiteral("patientDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    m_name = new QLineEdit(this);
    m_firstName = new QLineEdit(this);
    m_name->setMaxLength(50);
    m_firstName->setMaxLength(50);
    m_birthDate = new QDateEdit(this);
    m_birthDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_birthDate->setCalendarPopup(true);
    m_birthDate->setMinimumDate(QDate(1900, 1, 1));
    m_sex = new QComboBox(this);
    m_sex->addItems({QStringLiteral("männlich"), QStringLiteral("weiblich")});
    m_sex->setAccessibleName(QStringLiteral("Geschlecht"));
    m_sex->view()->setAccessibleName(QStringLiteral("Geschlecht"));
    m_height = new QSpinBox(this);
    m_height->setRange(100, 230);
    m_height->setValue(170);
    m_weight = new QSpinBox(this);
    m_weight->setRange(30, 150);
    m_weight->setValue(60);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), m_name);
    form->addRow(QStringLiteral("Vorname"), m_firstName);
    form->addRow(QStringLiteral("Geburtsdatum"), m_birthDate);
    form->addRow(QStringLiteral("Geschlecht"), m_sex);
    form->addRow(QStringLiteral("Größe in cm"), m_height);
    form->addRow(QStringLiteral("Gewicht"), m_weight);

    auto* activity = new QGroupBox(QStringLiteral(" Einordnung "), this);
    auto* activityLayout = new QVBoxLayout(activity);
    for (int k = 0; k < 4; ++k) {
        m_activity[k] = new QRadioButton(QString::fromUtf8(kActivityCaptions[k]), activity);
        activityLayout->addWidget(m_activity[k]);
    }
    m_activity[1]->setChecked(true);

    auto* findings = new QGroupBox(QStringLiteral(" Befunde "), this);
    auto* findingLayout = new QVBoxLayout(findings);
    for (int k = 0; k < 4; ++k) {
        m_findings[k] = new QCheckBox(QString::fromUtf8(kFindingCaptions[k]), findings);
        findingLayout->addWidget(m_findings[k]);
    }

    m_remarks = new QPlainTextEdit(this);
    m_remarks->setTabChangesFocus(true);
    m_remarks->setFixedHeight(70);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save =
        buttons->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    save->setObjectName(QStringLiteral("saveButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(activity);
    layout->addWidget(findings);
    auto* remarksLabel =
        new QLabel(QStringLiteral("Bemerkungen zu medizinschen Befunden u.ä."), this);
    remarksLabel->setBuddy(m_remarks);
    m_remarks->setAccessibleName(remarksLabel->text());
    layout->addWidget(remarksLabel);
    layout->addWidget(m_remarks);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ResetBirthDate();
}

void TPatientDialog::ResetBirthDate()
{
    const QDate today = QDate::currentDate();
    m_birthDate->setMaximumDate(today);
    m_birthDate->setDate(today);
}

TPatient TPatientDialog::Patient() const
{
    TPatient p;
    p.Name = m_name->text().trimmed().toStdString();
    p.Vorname = m_firstName->text().trimmed().toStdString();
    p.Geburtsdatum = ToDateTime(m_birthDate->date());
    p.Geschlecht = m_sex->currentIndex() == 1 ? "w" : "m";
    p.Groesse = m_height->value();
    p.Gewicht = m_weight->value();
    for (int k = 0; k < 4; ++k)
        if (m_activity[k]->isChecked())
            p.Einordnung = kActivityCodes[k];
    for (int k = 0; k < 4; ++k) {
        if (!m_findings[k]->isChecked())
            continue;
        if (!p.Befunde.empty())
            p.Befunde += ' ';
        p.Befunde += kFindingTokens[k];
    }
    p.Bemerkungen = m_remarks->toPlainText().toStdString();
    return p;
}

} // namespace ostiv::launcher

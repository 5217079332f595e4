#include "launcher/database_dialog.h"

#include "launcher/launcher_files.h"
#include "script/ui/window_accessible.h"
#include "store/message_box.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ostiv::launcher {

namespace {

// Item roles of the source list: what an entry stands for.
enum SourceKind
{
    kSourceDatabase,
    kSourceSeparator,
    kSourceOther
};
constexpr int kKindRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;

constexpr const char* kInvalidName =
    "Bitte vergewissern Sie sich, dass der Name der Datenbank einen gültigen Wert besitzt.";

// The header's picture: a database drum with a plus sign.
QPixmap HeaderPicture()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(0x2f, 0x6f, 0xa8);
    p.setPen(QPen(body.darker(130), 1.5));
    p.setBrush(body);
    p.drawRect(QRectF(6, 10, 28, 28));
    p.setBrush(body.lighter(140));
    p.drawEllipse(QRectF(6, 4, 28, 12));
    p.setBrush(body);
    p.drawChord(QRectF(6, 32, 28, 12), 180 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x9d, 0x4a));
    p.drawEllipse(QRectF(26, 26, 20, 20));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(34.5, 30, 3, 12));
    p.drawRect(QRectF(30, 34.5, 12, 3));
    return pixmap;
}

} // namespace

TDatabaseDialog::TDatabaseDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Neue Datenbank"));
    setObjectName(QStringLiteral("databaseDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto* header = new QFrame(this);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, Qt::white);
    header->setPalette(headerPalette);
    auto* title = new QLabel(QStringLiteral("Neue Datenbank erstellen"), header);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    auto* picture = new QLabel(header);
    picture->setPixmap(HeaderPicture());
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 10, 14, 10);
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(picture);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    m_name = new QLineEdit(this);
    m_empty = new QRadioButton(QStringLiteral("Leere Datenbank erstellen"), this);
    m_import =
        new QRadioButton(QStringLiteral("Daten aus einer existieren Datenbank importieren"), this);
    m_source = new QComboBox(this);
    m_source->setEditable(false);
    m_source->setMinimumWidth(300);
    m_measurements = new QCheckBox(
        QStringLiteral("Auch Messungen importieren (sonst werden nur die Patientendaten "
                       "importiert)"),
        this);
    m_empty->setChecked(true);
    connect(m_import, &QRadioButton::toggled, this, &TDatabaseDialog::UpdateImportControls);
    connect(m_source, &QComboBox::activated, this, &TDatabaseDialog::PickSource);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save =
        buttons->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    save->setObjectName(QStringLiteral("saveButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TDatabaseDialog::Save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 8, 14, 0);
    auto* nameLabel = new QLabel(QStringLiteral("Name der Datenbank"), this);
    nameLabel->setBuddy(m_name);
    m_name->setAccessibleName(nameLabel->text());
    // The list has no caption on screen (the import choice above it says what it is for); on
    // Linux a screen reader names a combo box by its linked label, so it gets one, not shown.
    const QString sourceName = QStringLiteral("Datenbank für den Import");
    auto* sourceLabel = new QLabel(sourceName, this);
    sourceLabel->setBuddy(m_source);
    sourceLabel->hide();
    m_source->setAccessibleName(sourceName);
    m_source->view()->setAccessibleName(sourceName);
    body->addWidget(nameLabel);
    body->addWidget(m_name);
    body->addSpacing(8);
    body->addWidget(m_empty);
    body->addWidget(m_import);
    auto* importBlock = new QVBoxLayout;
    importBlock->setContentsMargins(22, 0, 0, 0);
    importBlock->addWidget(m_source);
    importBlock->addWidget(m_measurements);
    body->addLayout(importBlock);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(header);
    layout->addWidget(rule);
    layout->addLayout(body);
    layout->addSpacing(6);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(14, 0, 14, 0);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetDatabaseNames({});
    UpdateImportControls();
}

void TDatabaseDialog::SetDatabaseNames(const std::vector<std::string>& names)
{
    m_source->clear();
    const auto add = [this](const QString& text, SourceKind kind, const QString& path) {
        m_source->addItem(text);
        const int k = m_source->count() - 1;
        m_source->setItemData(k, kind, kKindRole);
        m_source->setItemData(k, path, kPathRole);
        if (kind == kSourceSeparator)
            MarkSeparatorEntry(*m_source, k);
    };
    add(QString::fromUtf8(kStandardEntry), kSourceDatabase,
        QString::fromUtf8(kDefaultDatabasePath));
    add(QString::fromUtf8(kSeparatorEntry), kSourceSeparator, {});
    for (const std::string& name : names)
        add(QString::fromStdString(name), kSourceDatabase,
            QString::fromStdString(DatabasePath(name)));
    if (!names.empty())
        add(QString::fromUtf8(kSeparatorEntry), kSourceSeparator, {});
    add(QString::fromUtf8(kOpenOtherEntry), kSourceOther, {});
    m_source->setCurrentIndex(0);
    m_lastSource = 0;
}

void TDatabaseDialog::PickSource(int k)
{
    if (k < 0 || k >= m_source->count())
        return;
    const int kind = m_source->itemData(k, kKindRole).toInt();
    if (kind == kSourceSeparator) {
        // The entry after a separator is never a separator, and choosing it here does not
        // open the file dialog: only a pick by the operator does.
        m_source->setCurrentIndex(k + 1);
        m_lastSource = k + 1;
        return;
    }
    if (kind == kSourceOther) {
        const QString path = m_chooseFile ? m_chooseFile() : QString();
        if (path.isEmpty()) {
            m_source->setCurrentIndex(m_lastSource);
            return;
        }
        m_source->addItem(path);
        const int added = m_source->count() - 1;
        m_source->setItemData(added, kSourceDatabase, kKindRole);
        m_source->setItemData(added, path, kPathRole);
        m_source->setCurrentIndex(added);
        m_lastSource = added;
        return;
    }
    m_lastSource = k;
}

QString TDatabaseDialog::Name() const
{
    // Blanks around a name would make a second, invisibly different file.
    return m_name->text().trimmed();
}

void TDatabaseDialog::ClearName()
{
    m_name->clear();
}

bool TDatabaseDialog::ImportChosen() const
{
    return m_import->isChecked();
}

bool TDatabaseDialog::ImportMeasurements() const
{
    return m_measurements->isChecked();
}

QString TDatabaseDialog::SourcePath() const
{
    return m_source->currentData(kPathRole).toString();
}

void TDatabaseDialog::Save()
{
    QString error;
    if (!IsValidDatabaseName(Name().toStdString()))
        error = QString::fromUtf8(kInvalidName);
    else if (m_nameCheck)
        error = m_nameCheck(Name());
    if (!error.isEmpty()) {
        MessageBoxes().Error(kErrorCaption, error.toStdString());
        reject();
        return;
    }
    accept();
}

void TDatabaseDialog::UpdateImportControls()
{
    m_source->setEnabled(m_import->isChecked());
    m_measurements->setEnabled(m_import->isChecked());
}

} // namespace ostiv::launcher

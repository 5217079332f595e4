#include "workbench/windows/patient_window.h"

#include "script/ui/qt_text.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostiv::workbench {

namespace {

constexpr int kClientWidth = 561;
constexpr int kClientHeight = 609;

constexpr const char* kSexCodes[2] = {"m", "w"};
constexpr const char* kSexCaptions[2] = {"männlich", "weiblich"};
constexpr const char* kClassCodes[4] = {"n", "b", "l", "h"};
constexpr const char* kClassCaptions[4] = {
    "Kein Sport", "Normal/Breitensport (1 bis 2 mal pro Woche)",
    "Leistungssport (3 bis 4 mal pro Woche)", "Hochleistungssport (> 4 mal pro Woche)"};

struct TNavigatorButton
{
    TPatientTable::Button button;
    const char* glyph;
    const char* name;
};
// In the navigator's order: first, previous, next, last, edit, post, cancel, refresh.
constexpr TNavigatorButton kNavigator[8] = {
    {TPatientTable::Button::First, "|◀", "Erster Datensatz"},
    {TPatientTable::Button::Prior, "◀", "Vorheriger Datensatz"},
    {TPatientTable::Button::Next, "▶", "Nächster Datensatz"},
    {TPatientTable::Button::Last, "▶|", "Letzter Datensatz"},
    {TPatientTable::Button::Edit, "✎", "Datensatz bearbeiten"},
    {TPatientTable::Button::Post, "✔", "Änderungen speichern"},
    {TPatientTable::Button::Cancel, "✖", "Änderungen verwerfen"},
    {TPatientTable::Button::Refresh, "↻", "Daten aktualisieren"}};

} // namespace

// The grid's view of the row set: every column, read-only.
class TPatientGridModel final : public QAbstractTableModel
{
public:
    explicit TPatientGridModel(const TPatientTable& table, QObject* parent)
        : QAbstractTableModel(parent), m_table(table)
    {
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void RowChanged(int row)
    {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_table.RowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_table.Columns().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        return QtText(m_table.CellText(index.row(), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= columnCount())
            return QAbstractTableModel::headerData(section, orientation, role);
        return QtText(m_table.Columns()[static_cast<size_t>(section)]);
    }

private:
    const TPatientTable& m_table;
};

TPatientWindow::TPatientWindow(TDatabase& db, IMessageBox& boxes, QWidget* parent)
    : QWidget(parent), m_table(db, boxes)
{
    setWindowTitle(QStringLiteral("Patientendaten"));
    setObjectName(QStringLiteral("patientWindow"));
    setFixedSize(kClientWidth, kClientHeight);

    QFont bold = font();
    bold.setBold(true);
    auto* currentLabel = new QLabel(QStringLiteral("Aktueller Datensatz:"), this);
    currentLabel->setFont(bold);
    m_id = new QLabel(this);
    m_id->setTextFormat(Qt::PlainText); // the stored ID, as it was typed
    m_id->setFont(bold);
    m_id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    currentLabel->setBuddy(m_id);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    const auto field = [this](QLineEdit*& edit, const QString& caption) {
        edit = new QLineEdit(this);
        edit->setReadOnly(true);
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        edit->setAccessibleName(caption);
        return label;
    };
    QLabel* nameLabel = field(m_name, QStringLiteral("Name"));
    QLabel* vornameLabel = field(m_vorname, QStringLiteral("Vorname"));
    QLabel* birthLabel = field(m_birthDate, QStringLiteral("Geburtsdatum"));
    QLabel* groesseLabel = field(m_groesse, QStringLiteral("Größe in cm"));
    QLabel* gewichtLabel = field(m_gewicht, QStringLiteral("Gewicht in kg"));
    for (QLineEdit* e : {m_groesse, m_gewicht})
        e->setValidator(new QIntValidator(0, 999, e));

    m_sexGroup = new QGroupBox(QStringLiteral(" Geschlecht "), this);
    auto* sexLayout = new QHBoxLayout(m_sexGroup);
    for (int k = 0; k < 2; ++k) {
        auto* b = new QRadioButton(QString::fromUtf8(kSexCaptions[k]));
        m_sex[static_cast<size_t>(k)] = b;
        sexLayout->addWidget(b);
        // Read-only like the fields beside it, without being greyed out: a click (or a toggle
        // over the accessibility bus, which changes the button without a click) snaps back to
        // the stored value.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !m_showing)
                ShowTable();
        });
    }
    m_classGroup = new QGroupBox(QStringLiteral(" Einordnung "), this);
    auto* classLayout = new QVBoxLayout(m_classGroup);
    for (int k = 0; k < 4; ++k) {
        auto* b = new QRadioButton(QString::fromUtf8(kClassCaptions[k]));
        m_class[static_cast<size_t>(k)] = b;
        classLayout->addWidget(b);
        // toggled, not clicked: the stored value follows what the button shows, however it was
        // changed (mouse, keyboard or the accessibility bus).
        connect(b, &QRadioButton::toggled, this, [this, k](bool on) {
            if (!on || m_showing)
                return;
            m_table.SetEinordnung(kClassCodes[k]); // ignored unless editing
            ShowTable();
        });
    }
    m_findingsGroup = new QGroupBox(QStringLiteral(" Befunde "), this);
    auto* findingsLayout = new QVBoxLayout(m_findingsGroup);
    for (int k = 0; k < 4; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(kFindings[k].caption));
        m_findings[static_cast<size_t>(k)] = box;
        findingsLayout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, k](bool ticked) {
            if (m_showing)
                return;
            m_table.SetFinding(kFindings[k].token, ticked);
            ShowTable(); // a box the table did not take shows the stored state again
        });
    }

    m_remarks = new QPlainTextEdit(this);
    m_remarks->setReadOnly(true);
    m_remarks->setAccessibleName(QStringLiteral("Bemerkungen"));
    m_remarks->setTabChangesFocus(true);
    m_remarks->setFixedHeight(80);
    auto* remarksLabel = new QLabel(QStringLiteral("Bemerkungen"), this);
    remarksLabel->setBuddy(m_remarks);

    // The findings as text: what the check boxes change, kept out of sight.
    m_befunde = new QLineEdit(this);
    m_befunde->setAccessibleName(QStringLiteral("Befunde"));
    m_befunde->setReadOnly(true);
    m_befunde->hide();

    auto* navigator = new QHBoxLayout;
    navigator->setSpacing(1);
    for (const TNavigatorButton& n : kNavigator) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(n.glyph));
        b->setToolTip(QString::fromUtf8(n.name));
        b->setAccessibleName(QString::fromUtf8(n.name));
        b->setMinimumSize(28, 24);
        m_navigator[static_cast<size_t>(n.button)] = b;
        navigator->addWidget(b);
        const TPatientTable::Button button = n.button;
        connect(b, &QToolButton::clicked, this, [this, button] { (void)m_table.Press(button); });
    }
    navigator->addStretch(1);

    m_gridModel = new TPatientGridModel(m_table, this);
    m_grid = new QTableView(this);
    m_grid->setModel(m_gridModel);
    m_grid->setAccessibleName(QStringLiteral("Patienten"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    // The corner button selects every row: of no use with one current row, but still a control.
    if (auto* corner = m_grid->findChild<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Alle Zeilen"));
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_showing || !current.isValid())
                    return;
                if (!m_table.MoveTo(current.row()))
                    ShowTable(); // the person stayed on the row: select it again
            });

    connect(m_groesse, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_table.SetGroesse(t.toInt()); });
    connect(m_gewicht, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_table.SetGewicht(t.toInt()); });
    connect(m_remarks, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing)
            m_table.SetBemerkungen(m_remarks->toPlainText().toStdString());
    });

    // Layout: the current record on top, the fields in two columns, the navigator, the grid.
    auto* top = new QHBoxLayout;
    top->addWidget(currentLabel);
    top->addWidget(m_id, 1);

    auto* left = new QGridLayout;
    left->addWidget(nameLabel, 0, 0);
    left->addWidget(m_name, 1, 0);
    left->addWidget(vornameLabel, 2, 0);
    left->addWidget(m_vorname, 3, 0);
    left->addWidget(birthLabel, 4, 0);
    left->addWidget(m_birthDate, 5, 0);
    left->addWidget(m_sexGroup, 6, 0);
    auto* sizes = new QGridLayout;
    sizes->addWidget(groesseLabel, 0, 0);
    sizes->addWidget(gewichtLabel, 0, 1);
    sizes->addWidget(m_groesse, 1, 0);
    sizes->addWidget(m_gewicht, 1, 1);
    left->addLayout(sizes, 7, 0);
    left->setRowStretch(8, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(m_classGroup);
    right->addWidget(m_findingsGroup);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addLayout(columns);
    layout->addWidget(remarksLabel);
    layout->addWidget(m_remarks);
    layout->addLayout(navigator);
    layout->addWidget(m_befunde);
    layout->addWidget(m_grid, 1);

    m_table.SetChangedHandler([this] { ShowTable(); });
    ShowTable();
}

TPatientWindow::~TPatientWindow()
{
    m_table.SetChangedHandler({});
    // The grid reads the table until it is gone; the table is a member and goes before the
    // child widgets would.
    delete m_grid;
    delete m_gridModel;
}

void TPatientWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    (void)m_table.Open();
}

void TPatientWindow::closeEvent(QCloseEvent* event)
{
    if (!m_table.CanClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TPatientWindow::ShowTable()
{
    const QSignalBlocker blockRemarks(m_remarks);
    m_showing = true;
    const TPatient& p = m_table.Current();
    const bool editing = m_table.Editing();
    const bool any = m_table.CurrentRow() >= 0;

    m_id->setText(QtText(p.ID));
    m_name->setText(QtText(p.Name));
    m_vorname->setText(QtText(p.Vorname));
    m_birthDate->setText(QtText(m_table.BirthDateText()));
    const auto setIfChanged = [](QLineEdit* e, const QString& text) {
        if (e->text() != text)
            e->setText(text);
    };
    setIfChanged(m_groesse, any ? QString::number(p.Groesse) : QString());
    setIfChanged(m_gewicht, any ? QString::number(p.Gewicht) : QString());
    if (m_remarks->toPlainText() != QtText(p.Bemerkungen))
        m_remarks->setPlainText(QtText(p.Bemerkungen));
    m_befunde->setText(QtText(p.Befunde));

    for (int k = 0; k < 2; ++k) {
        QRadioButton* b = m_sex[static_cast<size_t>(k)];
        b->setAutoExclusive(false);
        b->setChecked(p.Geschlecht == kSexCodes[k]);
        b->setAutoExclusive(true);
    }
    for (int k = 0; k < 4; ++k) {
        QRadioButton* b = m_class[static_cast<size_t>(k)];
        b->setAutoExclusive(false);
        b->setChecked(p.Einordnung == kClassCodes[k]);
        b->setAutoExclusive(true);
    }
    for (int k = 0; k < 4; ++k)
        m_findings[static_cast<size_t>(k)]->setChecked(HasFinding(p.Befunde, kFindings[k].token));

    // Only these change here; name, first name, birth date and sex make up the ID.
    m_groesse->setReadOnly(!editing);
    m_gewicht->setReadOnly(!editing);
    m_remarks->setReadOnly(!editing);
    m_findingsGroup->setEnabled(editing);

    for (const TNavigatorButton& n : kNavigator)
        m_navigator[static_cast<size_t>(n.button)]->setEnabled(m_table.Enabled(n.button));

    // While editing only the current row changes; otherwise the rows may all have been read anew.
    if (editing)
        m_gridModel->RowChanged(m_table.CurrentRow());
    else
        m_gridModel->Reset();
    if (any) {
        const QModelIndex index = m_gridModel->index(m_table.CurrentRow(), 0);
        if (m_grid->selectionModel()->currentIndex().row() != index.row())
            m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    }
    m_showing = false;
}

} // namespace ostiv::workbench

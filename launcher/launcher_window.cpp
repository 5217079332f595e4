#include "launcher/launcher_window.h"

#include "launcher/database_dialog.h"
#include "launcher/launcher_files.h"
#include "launcher/patient_dialog.h"
#include "render/program_icons.h"
#include "script/ui/qt_text.h"
#include "script/ui/window_accessible.h"
#include "store/database_files.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace ostiv::launcher {

void SetUpApplicationIdentity()
{
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QApplication::setWindowIcon(ProgramIcon(TProgramIcon::Launcher));
}

namespace {

constexpr int kIdRole = Qt::UserRole; // person entries: the person's ID

std::string S(const QString& s)
{
    return s.toStdString();
}

// Fills a list with the entries unless it holds them already (data: each entry's ID, or none).
void SyncList(QComboBox* list, const std::vector<std::string>& texts,
              const std::vector<std::string>& ids = {})
{
    bool same = list->count() == static_cast<int>(texts.size());
    for (int k = 0; same && k < list->count(); ++k) {
        const auto n = static_cast<size_t>(k);
        same = list->itemText(k) == QtText(texts[n]) &&
               (ids.empty() || list->itemData(k, kIdRole).toString() == QtText(ids[n]));
    }
    if (same)
        return;
    list->clear();
    for (size_t n = 0; n < texts.size(); ++n)
        list->addItem(QtText(texts[n]), ids.empty() ? QVariant() : QVariant(QtText(ids[n])));
}

QLabel* CaptionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

void ColourButton(QPushButton* button, const QColor& colour)
{
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, colour);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, colour);
    button->setPalette(palette);
}

} // namespace

TLauncherWindow::TLauncherWindow(std::unique_ptr<TLauncher> launcher, QWidget* parent)
    : QWidget(parent), m_launcher(std::move(launcher))
{
    ExposeAsWindow(staticMetaObject);
    setWindowTitle(QStringLiteral("Ostiv"));
    setObjectName(QStringLiteral("launcherWindow"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(640, 443);

    m_databases = new QComboBox(this);
    m_persons = new QComboBox(this);
    m_programs = new QComboBox(this);
    m_soundscapes = new QComboBox(this);
    for (QComboBox* list : {m_databases, m_persons, m_programs, m_soundscapes}) {
        list->setEditable(false);
        list->setMaxVisibleItems(20);
    }
    m_newDatabase = new QPushButton(QStringLiteral("Neue Datenbank"), this);
    m_newPatient = new QPushButton(QStringLiteral("Neuer Patient"), this);
    m_soundscapeLabel = CaptionLabel(QStringLiteral("Soundkulisse"), this);
    m_soundscapeLabel->setBuddy(m_soundscapes);
    m_soundscapes->setAccessibleName(QStringLiteral("Soundkulisse"));
    m_soundscapes->view()->setAccessibleName(QStringLiteral("Soundkulisse"));
    m_calibrate = new QCheckBox(QStringLiteral("Messplattform beim Start neu kalibrieren"), this);
    m_warning = new QLabel(
        QStringLiteral("Bitte verlassen Sie vor dem Start der Messung die Messplattform."), this);
    {
        QFont font = m_warning->font();
        font.setBold(true);
        m_warning->setFont(font);
        QPalette palette = m_warning->palette();
        palette.setColor(QPalette::WindowText, QColor(0xd0, 0x00, 0x00));
        m_warning->setPalette(palette);
        m_warning->setWordWrap(true);
    }
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_quit = new QPushButton(QStringLiteral("Beenden"), this);
    ColourButton(m_start, QColor(0x00, 0x80, 0x00));
    ColourButton(m_quit, QColor(0x80, 0x00, 0x00));
    m_start->setMinimumSize(120, 34);
    m_quit->setMinimumSize(120, 34);
    m_newDatabase->setMinimumWidth(140);
    m_newPatient->setMinimumWidth(140);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    // Each list is named by its caption: a screen reader says "Datenbank" and then the entry.
    const auto caption = [this](const QString& text, QComboBox* buddy) {
        QLabel* label = CaptionLabel(text, this);
        label->setBuddy(buddy);
        buddy->setAccessibleName(text);
        buddy->view()->setAccessibleName(text); // the entries' list, when it opens
        return label;
    };
    grid->addWidget(caption(QStringLiteral("Datenbank"), m_databases), 0, 0);
    grid->addWidget(m_databases, 1, 0);
    grid->addWidget(m_newDatabase, 1, 1);
    grid->setRowMinimumHeight(2, 10);
    grid->addWidget(caption(QStringLiteral("Patient auswählen"), m_persons), 3, 0);
    grid->addWidget(m_persons, 4, 0);
    grid->addWidget(m_newPatient, 4, 1);
    grid->setRowMinimumHeight(5, 10);
    grid->addWidget(caption(QStringLiteral("Testablauf / Training"), m_programs), 6, 0);
    grid->addWidget(m_programs, 7, 0);
    grid->addWidget(m_soundscapeLabel, 8, 0);
    grid->addWidget(m_soundscapes, 9, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    buttons->addWidget(m_quit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 92, 28, 22);
    layout->addLayout(grid);
    layout->addSpacing(16);
    layout->addWidget(m_calibrate);
    layout->addWidget(m_warning);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // The sound scene is chosen by the test program; the list is kept for the stored index.
    m_soundscapes->hide();
    m_soundscapeLabel->hide();
    m_warning->hide();

    m_patientDialog = new TPatientDialog(this);
    m_databaseDialog = new TDatabaseDialog(this);
    m_databaseDialog->SetNameCheck(
        [this](const QString& name) { return QtText(m_launcher->NameInUse(S(name))); });
    m_databaseDialog->SetFileChooser([this] {
        return QFileDialog::getOpenFileName(m_databaseDialog, QStringLiteral("Datenbank öffnen"),
                                            QtText(m_launcher->Absolute(kDatabaseFolder).string()),
                                            QStringLiteral("SQLite Datenbanken (*.sqb)"));
    });

    TLauncher* l = m_launcher.get();
    connect(m_databases, &QComboBox::activated, this, &TLauncherWindow::PickDatabase);
    connect(m_persons, &QComboBox::currentIndexChanged, l, &TLauncher::SelectPerson);
    connect(m_programs, &QComboBox::currentIndexChanged, l, &TLauncher::SelectProgram);
    connect(m_soundscapes, &QComboBox::currentIndexChanged, l, &TLauncher::SelectSoundscape);
    connect(m_calibrate, &QCheckBox::toggled, l, &TLauncher::SetCalibration);
    connect(m_newDatabase, &QPushButton::clicked, this, &TLauncherWindow::NewDatabase);
    connect(m_newPatient, &QPushButton::clicked, this, &TLauncherWindow::NewPatient);
    connect(m_start, &QPushButton::clicked, this, &TLauncherWindow::StartStation);
    connect(m_quit, &QPushButton::clicked, this, &QWidget::close);

    connect(l, &TLauncher::Changed, this, &TLauncherWindow::Refresh);
    connect(l, &TLauncher::StateChanged, this, &TLauncherWindow::StateChanged);
    connect(l, &TLauncher::DatabasesListed, this, [this] {
        const QSignalBlocker block(m_databases);
        m_databases->clear();
        for (const TLauncher::TDatabaseEntry& e : m_launcher->Databases()) {
            m_databases->addItem(QtText(e.text));
            if (e.separator)
                MarkSeparatorEntry(*m_databases, m_databases->count() - 1);
        }
        m_databaseDialog->SetDatabaseNames(m_launcher->DatabaseNames());
    });
    // The station comes to the front when it is ready; the launcher, disabled meanwhile, steps
    // behind it rather than covering it until someone clicks.
    connect(l, &TLauncher::StationStarted, this, [this] { window()->lower(); });

    Refresh();
}

TLauncherWindow::~TLauncherWindow() = default;

QString TLauncherWindow::OpenDatabasePath() const
{
    return QtText(m_launcher->OpenDatabasePath());
}

QString TLauncherWindow::LastCommandLine() const
{
    return QtText(m_launcher->LastCommandLine());
}

QString TLauncherWindow::PersonId(int k) const
{
    const auto& persons = m_launcher->Persons();
    if (k < 0 || k >= static_cast<int>(persons.size()))
        return {};
    return QtText(persons[static_cast<size_t>(k)].id);
}

void TLauncherWindow::Refresh()
{
    const TLauncher& l = *m_launcher;
    const QSignalBlocker blockDatabases(m_databases);
    const QSignalBlocker blockPersons(m_persons);
    const QSignalBlocker blockPrograms(m_programs);
    const QSignalBlocker blockSoundscapes(m_soundscapes);
    const QSignalBlocker blockCalibrate(m_calibrate);

    m_databases->setCurrentIndex(l.DatabaseIndex());
    std::vector<std::string> texts;
    std::vector<std::string> ids;
    for (const TLauncher::TPerson& p : l.Persons()) {
        texts.push_back(p.text);
        ids.push_back(p.id);
    }
    SyncList(m_persons, texts, ids);
    m_persons->setCurrentIndex(l.PersonIndex());
    SyncList(m_programs, l.Programs());
    m_programs->setCurrentIndex(l.ProgramIndex());
    SyncList(m_soundscapes, l.Soundscapes());
    m_soundscapes->setCurrentIndex(l.SoundscapeIndex());

    m_calibrate->setChecked(l.CalibrationChecked());
    m_calibrate->setEnabled(l.CalibrationEnabled());
    m_warning->setVisible(l.CalibrationChecked());
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_databases, m_persons, m_programs, m_soundscapes,
                                         m_newDatabase, m_newPatient, m_quit})
        w->setEnabled(l.ControlsEnabled());
    m_start->setEnabled(l.CanStart());
}

void TLauncherWindow::StateChanged(State state)
{
    // Without a platform the launcher ends.
    if (state == State::Failed)
        close();
}

// --- Display ---------------------------------------------------------------------------------

void TLauncherWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_firstDisplay)
        return;
    m_firstDisplay = false;
    // The search waits in nested event loops: let the window appear first.
    QTimer::singleShot(0, m_launcher.get(), &TLauncher::Begin);
}

// --- The operator's actions ------------------------------------------------------------------

void TLauncherWindow::PickDatabase(int k)
{
    m_launcher->PickDatabase(k);
}

void TLauncherWindow::NewPatient()
{
    if (!m_launcher->ControlsEnabled())
        return;
    m_patientDialog->ResetBirthDate();
    std::optional<TPatient> entered;
    if (m_patientDialog->exec() == QDialog::Accepted)
        entered = m_patientDialog->Patient();
    m_launcher->NewPatient(entered);
}

void TLauncherWindow::NewDatabase()
{
    if (!m_launcher->ControlsEnabled())
        return;
    if (m_databaseDialog->exec() != QDialog::Accepted)
        return;
    const TNewDatabase request{S(m_databaseDialog->Name()), m_databaseDialog->ImportChosen(),
                               m_databaseDialog->ImportMeasurements(),
                               S(m_databaseDialog->SourcePath())};
    if (m_launcher->NewDatabase(request))
        m_databaseDialog->ClearName();
}

void TLauncherWindow::StartStation()
{
    m_launcher->StartStation();
}

// --- Window ----------------------------------------------------------------------------------

void TLauncherWindow::closeEvent(QCloseEvent* event)
{
    // The launcher says when it may end: not while it searches or the station runs.
    if (m_launcher->Close())
        event->accept();
    else
        event->ignore();
}

void TLauncherWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0.0, QColor(0xe4, 0xee, 0xf7));
    sky.setColorAt(1.0, QColor(0xfb, 0xfc, 0xfe));
    p.fillRect(rect(), sky);

    // Header band with the plate seen from above: four sensors and the sway rings.
    const QRectF band(0, 0, width(), 70);
    QLinearGradient bandFill(band.topLeft(), band.topRight());
    bandFill.setColorAt(0.0, QColor(0x1f, 0x4e, 0x79));
    bandFill.setColorAt(1.0, QColor(0x3a, 0x7c, 0xb8));
    p.fillRect(band, bandFill);
    const QRectF plate(width() - 92, 11, 64, 48);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(plate, 6, 6);
    p.setBrush(Qt::NoBrush);
    for (const qreal r : {6.0, 12.0, 18.0})
        p.drawEllipse(plate.center(), r, r);
    p.setBrush(QColor(255, 255, 255, 220));
    p.setPen(Qt::NoPen);
    for (const QPointF& c :
         {plate.topLeft() + QPointF(7, 7), plate.topRight() + QPointF(-7, 7),
          plate.bottomLeft() + QPointF(7, -7), plate.bottomRight() + QPointF(-7, -7)})
        p.drawEllipse(c, 3, 3);

    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 2.2);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(28, 0, width() - 140, band.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Ostiv"));
}

} // namespace ostiv::launcher

#include "launcher_window.h"

#include "database_dialog.h"
#include "database_info.h"
#include "launcher_files.h"
#include "message_box.h"
#include "ostiv_error.h"
#include "patient_dialog.h"
#include "patient_rules.h"
#include "platform_link.h"
#include "settings.h"
#include "store.h"
#include "window_accessible.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace ostiv::launcher {

namespace {

constexpr int kDrainIntervalMs = 100;
constexpr int kKindRole = Qt::UserRole;     // database entries: what the entry stands for
constexpr int kPathRole = Qt::UserRole + 1; // database entries: the file, relative
constexpr int kIdRole = Qt::UserRole;       // person entries: the person's ID
constexpr int kEntryDatabase = 0;
constexpr int kEntrySeparator = 1;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string S(const QString& s)
{
    return s.toStdString();
}

void ShowError(const TLogger& logger, const std::string& text)
{
    logger.LogError("Ostiv4 : " + text);
    MessageBoxes().Error(kErrorCaption, text);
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

TLauncherWindow::TLauncherWindow(const QString& startDirectory, QWidget* parent)
    : QWidget(parent), m_startDir(QDir(startDirectory).absolutePath())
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
    m_databaseDialog->SetNameCheck([this](const QString& name) {
        std::error_code ec;
        const auto path = Absolute(Q(DatabasePath(S(name))));
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return Q(DatabaseExistsMessage(S(name)));
        return QString();
    });
    m_databaseDialog->SetFileChooser([this] {
        return QFileDialog::getOpenFileName(
            m_databaseDialog, QStringLiteral("Datenbank öffnen"),
            Q(Absolute(QString::fromUtf8(kDatabaseFolder)).string()),
            QStringLiteral("SQLite Datenbanken (*.sqb)"));
    });

    connect(m_databases, &QComboBox::activated, this, &TLauncherWindow::PickDatabase);
    connect(m_newDatabase, &QPushButton::clicked, this, &TLauncherWindow::NewDatabase);
    connect(m_newPatient, &QPushButton::clicked, this, &TLauncherWindow::NewPatient);
    connect(m_start, &QPushButton::clicked, this, &TLauncherWindow::StartStation);
    connect(m_quit, &QPushButton::clicked, this, &QWidget::close);
    connect(m_calibrate, &QCheckBox::toggled, m_warning, &QWidget::setVisible);

    SetControlsEnabled(false);

    // The platform's waiting commands need this loop to turn; the drain timer polls from the
    // start on, so it also feeds the platform search.
    Link().SetEventPump([this] { PumpEvents(); });
    m_drainTimer.setInterval(kDrainIntervalMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &TLauncherWindow::Drain);
    m_drainTimer.start();
}

TLauncherWindow::~TLauncherWindow()
{
    // QProcess would kill a running station with its measurement; wait for it instead.
    if (m_station && m_state == State::Running)
        m_station->waitForFinished(-1);
    m_drainTimer.stop();
    Link().SetEventPump(nullptr);
    if (m_state != State::Running && Link().PortOpen())
        Link().ClosePlatform();
}

QString TLauncherWindow::PersonId(int k) const
{
    return m_persons->itemData(k, kIdRole).toString();
}

std::filesystem::path TLauncherWindow::Absolute(const QString& relative) const
{
    if (QDir::isAbsolutePath(relative))
        return std::filesystem::path(S(relative));
    return std::filesystem::path(S(m_startDir)) / S(relative);
}

// --- Display ---------------------------------------------------------------------------------

void TLauncherWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_firstDisplay)
        return;
    m_firstDisplay = false;
    // The search waits in nested event loops: let the window appear first.
    QTimer::singleShot(0, this, &TLauncherWindow::FirstDisplay);
}

void TLauncherWindow::FirstDisplay()
{
    SetState(State::Searching);
    EnsureDefaultDatabase();
    (void)settings::CreateKey(); // without the key the choices are simply not remembered

    BuildDatabaseList();
    int databaseIndex = settings::ReadListIndex(settings::kDefaultDatabase, m_databases->count());
    if (m_databases->itemData(databaseIndex, kKindRole).toInt() == kEntrySeparator)
        databaseIndex = 0;
    const QString wanted = m_databases->itemData(databaseIndex, kPathRole).toString();
    if (!OpenDatabase(wanted) && databaseIndex != 0)
        (void)OpenDatabase(QString::fromUtf8(kDefaultDatabasePath));
    SelectDatabaseEntry(m_openPath);

    BuildPersonList();
    BuildProgramList();
    BuildSoundscapeList();
    if (m_persons->count() > 0)
        m_persons->setCurrentIndex(
            settings::ReadListIndex(settings::kDefaultPatient, m_persons->count()));
    // A stored program index wins; without one (or beyond the list) the pre-selection stays.
    if (const auto test = settings::ReadInteger(settings::kDefaultTest);
        test && *test >= 0 && *test < m_programs->count())
        m_programs->setCurrentIndex(*test);

    m_portIndex = Link().SearchPlatform();
    if (m_portIndex < 0) {
        MessageBoxes().Error(kErrorCaption, kNoPlatformMessage);
        m_drainTimer.stop();
        SetState(State::Failed);
        close();
        return;
    }
    UpdateCalibrationBox();
    SetState(State::Ready);
}

void TLauncherWindow::SetState(State state)
{
    m_state = state;
    SetControlsEnabled(state == State::Ready);
    Q_EMIT StateChanged(state);
}

void TLauncherWindow::SetControlsEnabled(bool enabled)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_databases, m_persons, m_programs, m_soundscapes,
                                         m_newDatabase, m_newPatient, m_quit})
        w->setEnabled(enabled);
    UpdateStartButton();
    UpdateCalibrationBox();
}

void TLauncherWindow::UpdateStartButton()
{
    // Without a person or a program the station would run a test nobody can save or name.
    m_start->setEnabled(m_state == State::Ready && m_persons->count() > 0 &&
                        m_programs->count() > 0 && m_db != nullptr);
}

void TLauncherWindow::UpdateCalibrationBox()
{
    if (m_portIndex < 0) {
        m_calibrate->setEnabled(false);
        return;
    }
    // A platform without stored zero values must be calibrated: the box is then fixed.
    const bool stored = settings::HasZeroValues(Link().SerialNumber());
    if (m_state != State::Running)
        m_calibrate->setChecked(!stored);
    m_calibrate->setEnabled(stored && m_state == State::Ready);
}

// --- Lists -----------------------------------------------------------------------------------

void TLauncherWindow::EnsureDefaultDatabase()
{
    const auto path = Absolute(QString::fromUtf8(kDefaultDatabasePath));
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return;
    try {
        CreateDatabaseFile(Absolute(QString::fromUtf8(kTemplatePath)), path, "ostiv");
        m_logger.LogString(std::string("Ostiv4 : Standarddatenbank angelegt: ") +
                           kDefaultDatabasePath);
    } catch (const std::exception& e) {
        ShowError(m_logger,
                  "Die Standarddatenbank kann nicht angelegt werden. " + std::string(e.what()));
    }
}

void TLauncherWindow::BuildDatabaseList()
{
    const std::vector<std::string> names = ListDatabaseNames(Absolute(QString()));
    m_databases->clear();
    const auto add = [this](const QString& text, int kind, const QString& path) {
        m_databases->addItem(text);
        const int k = m_databases->count() - 1;
        m_databases->setItemData(k, kind, kKindRole);
        m_databases->setItemData(k, path, kPathRole);
    };
    add(QString::fromUtf8(kStandardEntry), kEntryDatabase, QString::fromUtf8(kDefaultDatabasePath));
    add(QString::fromUtf8(kSeparatorEntry), kEntrySeparator, QString());
    MarkSeparatorEntry(*m_databases, m_databases->count() - 1);
    for (const std::string& name : names)
        add(Q(name), kEntryDatabase, Q(DatabasePath(name)));
    m_databaseDialog->SetDatabaseNames(names);
}

void TLauncherWindow::SelectDatabaseEntry(const QString& path)
{
    for (int k = 0; k < m_databases->count(); ++k) {
        if (m_databases->itemData(k, kKindRole).toInt() == kEntryDatabase &&
            m_databases->itemData(k, kPathRole).toString() == path) {
            m_databases->setCurrentIndex(k);
            return;
        }
    }
    m_databases->setCurrentIndex(0);
}

void TLauncherWindow::BuildPersonList()
{
    m_persons->clear();
    if (m_db) {
        try {
            TStatement q(*m_db, "SELECT * FROM Patienten ORDER BY Name");
            while (q.Step()) {
                const std::string text = q.Text("Name") + ", " + q.Text("Vorname") + "     " +
                                         FormatShortDate(q.Date("Geburtsdatum"));
                m_persons->addItem(Q(text), Q(q.Text("ID")));
            }
        } catch (const std::exception& e) {
            // The entries read so far stay usable.
            ShowError(m_logger, e.what());
        }
    }
    if (m_persons->count() > 0)
        m_persons->setCurrentIndex(0);
    UpdateStartButton();
}

void TLauncherWindow::BuildProgramList()
{
    const QString chosen = m_programs->currentText();
    m_programs->clear();
    for (const std::string& name : ListPrograms(Absolute(QString())))
        m_programs->addItem(Q(name));
    int k = chosen.isEmpty() ? -1 : m_programs->findText(chosen);
    if (k < 0)
        k = m_programs->findText(QString::fromUtf8(kPreferredProgram));
    if (k < 0 && m_programs->count() > 0)
        k = 0;
    m_programs->setCurrentIndex(k);
    UpdateStartButton();
}

void TLauncherWindow::BuildSoundscapeList()
{
    m_soundscapes->clear();
    m_soundscapes->addItem(QString::fromUtf8(kNoSoundscapeEntry));
    for (const std::string& name : ListSoundscapes(Absolute(QString())))
        m_soundscapes->addItem(Q(name));
    m_soundscapes->setCurrentIndex(0);
}

bool TLauncherWindow::OpenDatabase(const QString& path)
{
    try {
        auto db = std::make_unique<TDatabase>(Absolute(path).string(), TDatabase::Mode::ReadWrite);
        CheckAndUpgrade(*db, m_logger);
        m_db = std::move(db);
        m_openPath = path;
        return true;
    } catch (const std::exception& e) {
        ShowError(m_logger, e.what());
        return false;
    }
}

void TLauncherWindow::PickDatabase(int k)
{
    if (m_state != State::Ready || k < 0)
        return;
    const QString path = m_databases->itemData(k, kPathRole).toString();
    if (m_databases->itemData(k, kKindRole).toInt() == kEntrySeparator || path == m_openPath) {
        SelectDatabaseEntry(m_openPath);
        return;
    }
    if (!OpenDatabase(path)) {
        SelectDatabaseEntry(m_openPath);
        return;
    }
    BuildDatabaseList();
    SelectDatabaseEntry(m_openPath);
    BuildPersonList();
    BuildProgramList();
    BuildSoundscapeList();
}

// --- New patient, new database ---------------------------------------------------------------

void TLauncherWindow::NewPatient()
{
    if (m_state != State::Ready)
        return;
    QString selectId = PersonId(m_persons->currentIndex());
    m_patientDialog->ResetBirthDate();
    if (m_patientDialog->exec() == QDialog::Accepted) {
        TPatient p = m_patientDialog->Patient();
        if (TrimBlanks(p.Name).empty() || TrimBlanks(p.Vorname).empty()) {
            MessageBoxes().Error(kErrorCaption, kRequiredNames);
        } else if (!m_db) {
            ShowError(m_logger, "Es ist keine Datenbank geöffnet; der Patient kann nicht "
                                "gespeichert werden.");
        } else {
            try {
                p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
                CheckNewPatient(p);
                if (LoadPatient(*m_db, p.ID))
                    throw TOstivError("Ein Patient mit der ID \"" + p.ID +
                                      "\" ist in dieser Datenbank bereits vorhanden.");
                InsertPatient(*m_db, p);
                m_logger.LogString("Ostiv4 : Neuer Patient " + p.ID);
                selectId = Q(p.ID);
            } catch (const std::exception& e) {
                ShowError(m_logger, e.what());
            }
        }
    }
    BuildPersonList();
    const int k = m_persons->findData(selectId, kIdRole);
    if (k >= 0)
        m_persons->setCurrentIndex(k);
}

void TLauncherWindow::NewDatabase()
{
    if (m_state != State::Ready)
        return;
    if (m_databaseDialog->exec() != QDialog::Accepted)
        return;
    const std::string name = S(m_databaseDialog->Name());
    const bool importChosen = m_databaseDialog->ImportChosen();
    const bool measurements = m_databaseDialog->ImportMeasurements();
    const QString source = m_databaseDialog->SourcePath();
    try {
        CreateDatabaseFile(
            Absolute(QString::fromUtf8(kTemplatePath)), Absolute(Q(DatabasePath(name))), name,
            [&](TDatabase& db) {
                if (!importChosen)
                    return;
                // A failed import is rolled back; the new database stays, empty.
                try {
                    if (source.isEmpty())
                        throw TOstivError("Es wurde keine Datenbank zum Importieren ausgewählt.");
                    CheckImportSource(Absolute(source));
                    const TImportResult r =
                        ImportDatabase(db, Absolute(source).string(), measurements);
                    m_logger.LogString("Ostiv4 : Importiert aus " + S(source) + ": " +
                                       std::to_string(r.Patienten) + " Patienten, " +
                                       std::to_string(r.Messungen) + " Messungen");
                } catch (const std::exception& e) {
                    ShowError(m_logger, e.what());
                }
            });
    } catch (const std::exception& e) {
        ShowError(m_logger, e.what());
        return;
    }
    m_logger.LogString("Ostiv4 : Neue Datenbank " + DatabasePath(name));
    BuildDatabaseList();
    // Found by its file, not its text: a file may be called like a fixed entry.
    QString path = QString::fromUtf8(kDefaultDatabasePath);
    const int k = m_databases->findData(Q(DatabasePath(name)), kPathRole);
    if (k >= 2) {
        path = m_databases->itemData(k, kPathRole).toString();
        m_databaseDialog->ClearName();
    }
    if (path != m_openPath)
        (void)OpenDatabase(path);
    SelectDatabaseEntry(m_openPath);
    BuildPersonList();
    BuildProgramList();
    BuildSoundscapeList();
}

// --- Station ---------------------------------------------------------------------------------

void TLauncherWindow::StartStation()
{
    if (m_state != State::Ready || m_persons->count() == 0 || m_programs->count() == 0 || !m_db)
        return;
    // Registry errors are of no consequence here: the choices are then not remembered.
    (void)settings::CreateKey();
    (void)settings::WriteInteger(settings::kDefaultDatabase, m_databases->currentIndex());
    (void)settings::WriteInteger(settings::kDefaultPatient, m_persons->currentIndex());
    (void)settings::WriteInteger(settings::kDefaultTest, m_programs->currentIndex());
    (void)settings::WriteInteger(settings::kDefaultSoundscape, m_soundscapes->currentIndex());

    const std::vector<std::string> arguments = StationArguments(
        S(PersonId(m_persons->currentIndex())), S(m_programs->currentText()), S(m_openPath));
    m_lastCommandLine = Q(CommandLineText(arguments));

    if (m_calibrate->isChecked()) {
        const uint32_t serial = Link().SerialNumber();
        if (settings::HasZeroValues(serial))
            (void)settings::DeleteZeroValues(serial);
    }

    // Controls off before the platform is released: releasing waits in the event loop.
    SetState(State::Running);
    Link().StopMeasuring();
    Link().ClosePlatform();
    m_drainTimer.stop();
    Link().ClearKeys();
    m_logger.LogWarning("=== Ausführung starten");
    m_logger.LogString("Ostiv4 : " + S(m_lastCommandLine));

    m_station = new QProcess(this);
    m_station->setProgram(QString::fromUtf8(kStationProgram));
    QStringList list;
    for (const std::string& a : arguments)
        list << Q(a);
    m_station->setArguments(list);
    m_station->setWorkingDirectory(m_startDir);
    // The station's output goes where the launcher's goes (nobody reads a pipe), and it gets
    // no input from the launcher.
    m_station->setProcessChannelMode(QProcess::ForwardedChannels);
    m_station->setStandardInputFile(QProcess::nullDevice());
    connect(m_station, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit)
            m_logger.LogError("Ostiv4 : Die Messstation wurde unerwartet beendet.");
        else if (code != 0)
            m_logger.LogWarning("Ostiv4 : Die Messstation endete mit dem Code " +
                                std::to_string(code) + ".");
        StationEnded();
    });
    connect(m_station, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || m_state != State::Running)
            return;
        ShowError(m_logger, "Die Messstation " + std::string(kStationProgram) +
                                " konnte nicht gestartet werden: " + S(m_station->errorString()));
        StationEnded();
    });
    // The station comes to the front when it is ready; the launcher, disabled meanwhile, steps
    // behind it rather than covering it until someone clicks.
    connect(m_station, &QProcess::started, this, [this] { window()->lower(); });
    m_station->start();
}

void TLauncherWindow::StationEnded()
{
    if (m_state != State::Running)
        return;
    m_station->deleteLater();
    m_station = nullptr;
    m_logger.LogWarning("=== Ausführung beendet");
    Link().ClearKeys();
    m_drainTimer.start();
    // The platform is taken back before the controls come back, so no click lands in the
    // middle of it.
    TakePlatformBack();
    SetState(State::Ready);
}

void TLauncherWindow::TakePlatformBack()
{
    TPlatformLink& link = Link();
    const std::string port = link.PortName(m_portIndex);
    if (!link.OpenPlatform(port)) {
        ShowError(m_logger, "Die Messplattform an " + port +
                                " kann nicht wieder geöffnet werden. Bitte prüfen Sie die "
                                "Verbindung und starten Sie das Programm neu.");
        return;
    }
    link.StopMeasuring();
    link.SetTrigger(true);
}

void TLauncherWindow::Drain()
{
    try {
        // Frames are dropped unread: the launcher only keeps the port from filling up.
        TPlatformLink& link = Link();
        (void)link.Poll();
        while (link.PollKeys() > 0)
            (void)link.NextKey();
    } catch (const std::exception& e) {
        m_logger.LogError(std::string("Ostiv4 : ") + e.what());
    }
}

void TLauncherWindow::PumpEvents()
{
    if (m_drainTimer.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    // Without the timer nothing would wake the loop: poll at the timer's pace directly.
    QThread::msleep(kDrainIntervalMs);
    (void)Link().Poll();
}

// --- Window ----------------------------------------------------------------------------------

void TLauncherWindow::closeEvent(QCloseEvent* event)
{
    // While searching or while the station runs, the window waits for something it cannot
    // abandon: the platform search in progress, or the station it has to hand the platform
    // back from.
    if (m_state == State::Searching || m_state == State::Running || m_closing) {
        event->ignore();
        return;
    }
    // Stopping the platform waits in the event loop, where a second close may arrive.
    m_closing = true;
    if (Link().PortOpen()) {
        Link().StopMeasuring();
        Link().ClosePlatform();
    }
    m_drainTimer.stop();
    m_closing = false;
    event->accept();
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

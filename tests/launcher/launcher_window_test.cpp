// The launcher window on the offscreen platform: lists, restored choices, the calibration box,
// new persons and databases, and the station start with a stand-in "./Ostiv".

#include "launcher/database_dialog.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_window.h"
#include "launcher/patient_dialog.h"
#include "platform/platform_link.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/store.h"
#include "tests/launcher/launcher_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ostiv::launcher::test {
namespace {

using State = TLauncherWindow::State;

const fs::path kTemplate = fs::path(OSTIV_RUN_DIR) / "Daten/databases/ostiv.sq_";

TPatient Person(const std::string& name, const std::string& vorname, int y, int m, int d)
{
    TPatient p;
    p.Name = name;
    p.Vorname = vorname;
    p.Geburtsdatum.Year = y;
    p.Geburtsdatum.Month = m;
    p.Geburtsdatum.Day = d;
    p.Geschlecht = "w";
    p.Groesse = 165;
    p.Gewicht = 60;
    p.Einordnung = "b";
    p.ID = MakePatientId(name, vorname, p.Geburtsdatum);
    return p;
}

TMessung Measurement(int32_t id, const std::string& patient)
{
    TMessung m;
    m.ID = id;
    m.Session = 1;
    m.Programm = "Rombergtest";
    m.Patient = patient;
    m.Gewicht = 60000;
    m.Datum = TDateTime{2024, 3, 14, 9, 5, 0, 0};
    m.Name = "Augen offen";
    return m;
}

std::vector<std::string> Texts(const QComboBox* list)
{
    std::vector<std::string> texts;
    for (int k = 0; k < list->count(); ++k)
        texts.push_back(list->itemText(k).toStdString());
    return texts;
}

// Runs act on the dialog once it is up inside its exec(), from the dialog's own event loop.
void WhenShown(QDialog* dialog, std::function<void()> act)
{
    auto* poll = new QTimer(dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, act = std::move(act)] {
        if (!dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act();
        // A failed expectation inside act must not leave the test waiting in exec().
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->reject();
        }
    });
    poll->start();
}

void ClickButton(QDialog* dialog, const char* objectName)
{
    auto* button = dialog->findChild<QPushButton*>(QString::fromUtf8(objectName));
    ASSERT_NE(button, nullptr) << objectName;
    button->click();
}

class LauncherWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        start = MakeTempFolder("start");
        fs::create_directories(start / "Daten/databases");
        fs::copy_file(kTemplate, start / "Daten/databases/ostiv.sq_");
        for (const char* d : {"Rombergtest", "Atmung", "FreieMessung", "Training"})
            fs::create_directories(start / "Daten/programs" / d);
        WriteBytes(start / "Daten/soundscapes/Keine.rb", "");
        WriteBytes(start / "Daten/soundscapes/Wald.rb", "");
        // Every test begins without stored settings.
        std::error_code ec;
        fs::remove(settings::FilePath(), ec);
        ::setenv("OSTIV_SERIAL_PORTS", SimulatorPort().c_str(), 1);
    }

    void TearDown() override
    {
        if (window) {
            if (window->CurrentState() == State::Running)
                Release();
            window->close();
            window.reset();
        }
        EXPECT_FALSE(Link().PortOpen());
    }

    // A database file in the start folder with the given persons (and measurements).
    fs::path MakeDatabase(const std::string& name, const std::vector<TPatient>& persons,
                          const std::vector<TMessung>& measurements = {})
    {
        const fs::path file = start / "Daten/databases" / (name + ".sqb");
        fs::copy_file(kTemplate, file);
        TDatabase db(file.string(), TDatabase::Mode::ReadWrite);
        for (const TPatient& p : persons)
            InsertPatient(db, p);
        for (const TMessung& m : measurements)
            SaveMeasurement(db, m, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}, 0);
        return file;
    }

    TLauncherWindow& Open()
    {
        window = std::make_unique<TLauncherWindow>(
            std::make_unique<TLauncher>(start, Link(), MessageBoxes()));
        window->show();
        EXPECT_TRUE(WaitUntil([&] {
            return window->CurrentState() == State::Ready ||
                   window->CurrentState() == State::Failed;
        }));
        return *window;
    }

    std::vector<TPatient> Persons(const std::string& name)
    {
        TDatabase db((start / "Daten/databases" / (name + ".sqb")).string(),
                     TDatabase::Mode::ReadWrite);
        return ListPatients(db);
    }

    // A stand-in station that records how it was started and runs until released.
    void InstallStandInStation()
    {
        WriteBytes(start / "Ostiv", "#!/bin/sh\n"
                                    "pwd > station-cwd.txt\n"
                                    "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done "
                                    "> station-args.txt\n"
                                    "touch station-started\n"
                                    "i=0\n"
                                    "while [ ! -e station-release ] && [ $i -lt 600 ]; do\n"
                                    "  sleep 0.05; i=$((i+1))\n"
                                    "done\n");
        ::chmod((start / "Ostiv").c_str(), 0755);
    }

    void Release()
    {
        WriteBytes(start / "station-release", "");
        EXPECT_TRUE(WaitUntil([&] { return window->CurrentState() == State::Ready; }));
    }

    std::vector<std::string> Lines(const fs::path& file)
    {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path start;
    std::unique_ptr<TLauncherWindow> window;
};

// --- Lists -----------------------------------------------------------------------------------

TEST_F(LauncherWindowTest, ListsShowDatabasesPersonsAndPrograms)
{
    MakeDatabase("ostiv",
                 {Person("Muster", "Erika", 1961, 5, 7), Person("Berg", "Anna", 1970, 1, 2)});
    MakeDatabase("praxis", {});
    MakeDatabase("alt", {});
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);
    EXPECT_EQ(Texts(w.DatabaseList()),
              (std::vector<std::string>{"Standarddatenbank", "-------------------------------",
                                        "alt", "praxis"}));
    EXPECT_EQ(w.DatabaseList()->currentIndex(), 0);
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/ostiv.sqb");
    EXPECT_EQ(Texts(w.PersonList()), (std::vector<std::string>{"Berg, Anna     02.01.1970",
                                                               "Muster, Erika     07.05.1961"}));
    EXPECT_EQ(w.PersonId(1), "Muster_Erika_07.05.1961");
    EXPECT_EQ(w.PersonList()->currentIndex(), 0);
    EXPECT_EQ(Texts(w.ProgramList()),
              (std::vector<std::string>{"Atmung", "Rombergtest", "Training"}));
    EXPECT_EQ(w.ProgramList()->currentText(), "Rombergtest");
    EXPECT_EQ(Texts(w.SoundscapeList()), (std::vector<std::string>{"Keine", "Wald"}));
    EXPECT_EQ(w.SoundscapeList()->currentIndex(), 0);
    EXPECT_TRUE(w.SoundscapeList()->isHidden());
    EXPECT_TRUE(w.SoundscapeLabel()->isHidden());
    EXPECT_TRUE(w.StartButton()->isEnabled());
    EXPECT_EQ(Texts(w.DatabaseDialog()->SourceList()),
              (std::vector<std::string>{"Standarddatenbank", "-------------------------------",
                                        "alt", "praxis", "-------------------------------",
                                        "Andere öffnen..."}));
    EXPECT_EQ(w.PortIndex(), 1);
    EXPECT_TRUE(Link().PortOpen());
}

TEST_F(LauncherWindowTest, PickingAnEntryOpensItsFileAndTheSeparatorKeepsTheOpenOne)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    MakeDatabase("praxis", {Person("Klein", "Otto", 1950, 12, 24)});
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);

    w.DatabaseList()->setCurrentIndex(2);
    w.PickDatabase(2);
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/praxis.sqb");
    EXPECT_EQ(w.DatabaseList()->currentText(), "praxis");
    EXPECT_EQ(Texts(w.PersonList()), std::vector<std::string>{"Klein, Otto     24.12.1950"});

    w.DatabaseList()->setCurrentIndex(1);
    w.PickDatabase(1);
    EXPECT_EQ(w.DatabaseList()->currentText(), "praxis");
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/praxis.sqb");
    EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(LauncherWindowTest, ADatabaseThatCannotBeUpgradedIsRefusedAndTheOpenOneStays)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    const fs::path neuer = MakeDatabase("zukunft", {});
    {
        TDatabase db(neuer.string(), TDatabase::Mode::ReadWrite);
        db.Execute("UPDATE DatabaseInfo SET IntVersion = 3");
    }
    TLauncherWindow& w = Open();
    w.DatabaseList()->setCurrentIndex(2);
    w.PickDatabase(2);
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_TRUE(ErrorTexts()[0].starts_with("Die Datenbankversion ist zu neu")) << ErrorTexts()[0];
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/ostiv.sqb");
    EXPECT_EQ(w.DatabaseList()->currentIndex(), 0);
    EXPECT_EQ(w.PersonList()->count(), 1);
}

TEST_F(LauncherWindowTest, AMissingDefaultDatabaseIsCreatedFromTheTemplate)
{
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);
    EXPECT_TRUE(fs::exists(start / "Daten/databases/ostiv.sqb"));
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/ostiv.sqb");
    EXPECT_TRUE(ErrorTexts().empty());
    // No person yet: nothing to start.
    EXPECT_EQ(w.PersonList()->count(), 0);
    EXPECT_FALSE(w.StartButton()->isEnabled());
    EXPECT_TRUE(w.NewPatientButton()->isEnabled());
}

TEST_F(LauncherWindowTest, WithoutTemplateTheMissingDefaultDatabaseIsReported)
{
    fs::remove(start / "Daten/databases/ostiv.sq_");
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);
    ASSERT_FALSE(ErrorTexts().empty());
    EXPECT_TRUE(ErrorTexts()[0].starts_with("Die Standarddatenbank kann nicht angelegt werden."))
        << ErrorTexts()[0];
    EXPECT_EQ(FolderNames(start / "Daten/databases"), std::vector<std::string>{});
    EXPECT_FALSE(w.StartButton()->isEnabled());
}

TEST_F(LauncherWindowTest, WithoutRombergtestTheFirstProgramIsChosen)
{
    fs::remove(start / "Daten/programs/Rombergtest");
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    TLauncherWindow& w = Open();
    EXPECT_EQ(w.ProgramList()->currentIndex(), 0);
    EXPECT_EQ(w.ProgramList()->currentText(), "Atmung");
}

// A birth date that cannot be read hides no one: the person is listed with "--", also the ones
// after it, and the log names table, key and column.
TEST_F(LauncherWindowTest, AnUnreadableBirthDateShowsAsDashesAndHidesNoOne)
{
    const fs::path file = MakeDatabase(
        "ostiv", {Person("Alt", "Anna", 1950, 1, 1), Person("Zuber", "Udo", 1960, 2, 3)});
    {
        TDatabase db(file.string(), TDatabase::Mode::ReadWrite);
        db.Execute("INSERT INTO Patienten (ID, Name, Vorname, Geburtsdatum, Groesse) VALUES "
                   "('Berg_Zoe_x', 'Berg', 'Zoe', 'kein Datum', 'gross')");
    }
    TLauncherWindow& w = Open();
    EXPECT_EQ(Texts(w.PersonList()),
              (std::vector<std::string>{"Alt, Anna     01.01.1950", "Berg, Zoe     --",
                                        "Zuber, Udo     03.02.1960"}));
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_TRUE(w.StartButton()->isEnabled());
}

// --- Restored choices ------------------------------------------------------------------------

struct RestoreCase
{
    const char* what;
    int database; // -1: not stored
    int patient;
    int test;
    const char* databaseText;
    const char* personText;
    const char* programText;
};

class LauncherRestoreTest : public LauncherWindowTest,
                            public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(LauncherRestoreTest, StoredIndexesAreSelectedAtTheFirstDisplay)
{
    const RestoreCase& c = GetParam();
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    MakeDatabase("alt", {Person("Alt", "Anna", 1950, 1, 1)});
    MakeDatabase("praxis",
                 {Person("Berg", "Bernd", 1960, 2, 3), Person("Klein", "Otto", 1950, 12, 24),
                  Person("Zahn", "Zora", 1980, 4, 5)});
    ASSERT_TRUE(settings::CreateKey());
    if (c.database >= 0) {
        settings::WriteInteger(settings::kDefaultDatabase, c.database);
        settings::WriteInteger(settings::kDefaultPatient, c.patient);
        settings::WriteInteger(settings::kDefaultTest, c.test);
    }
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);
    EXPECT_EQ(w.DatabaseList()->currentText().toStdString(), c.databaseText) << c.what;
    EXPECT_EQ(w.OpenDatabasePath().toStdString(), std::string(c.databaseText) == "Standarddatenbank"
                                                      ? "Daten/databases/ostiv.sqb"
                                                      : DatabasePath(c.databaseText))
        << c.what;
    EXPECT_EQ(w.PersonList()->currentText().toStdString(), c.personText) << c.what;
    EXPECT_EQ(w.ProgramList()->currentText().toStdString(), c.programText) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Choices, LauncherRestoreTest,
    ::testing::Values(
        RestoreCase{"nothing stored", -1, 0, 0, "Standarddatenbank", "Muster, Erika     07.05.1961",
                    "Rombergtest"},
        RestoreCase{"all in range", 3, 2, 2, "praxis", "Zahn, Zora     05.04.1980", "Training"},
        RestoreCase{"first program", 2, 0, 0, "alt", "Alt, Anna     01.01.1950", "Atmung"},
        RestoreCase{"lists shorter than the indexes", 9, 5, 7, "Standarddatenbank",
                    "Muster, Erika     07.05.1961", "Rombergtest"},
        RestoreCase{"person list shorter", 2, 2, 1, "alt", "Alt, Anna     01.01.1950",
                    "Rombergtest"},
        RestoreCase{"separator", 1, 0, 2, "Standarddatenbank", "Muster, Erika     07.05.1961",
                    "Training"},
        RestoreCase{"negative", 3, -1, -4, "praxis", "Berg, Bernd     03.02.1960", "Rombergtest"}),
    [](const auto& param) {
        std::string name = param.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// --- Calibration -----------------------------------------------------------------------------

TEST_F(LauncherWindowTest, CalibrationBoxFollowsTheStoredZeroValues)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    struct Case
    {
        const char* what;
        std::optional<uint32_t> storedFor;
        bool checked;
        bool enabled;
    };
    for (const Case& c : {Case{"none stored", std::nullopt, true, false},
                          Case{"stored for this platform", kSerial, false, true},
                          Case{"stored for another platform", kSerial + 1, true, false}}) {
        std::error_code ec;
        fs::remove(settings::FilePath(), ec);
        if (c.storedFor) {
            ASSERT_TRUE(settings::CreateKey());
            ASSERT_TRUE(settings::WriteZeroValues(*c.storedFor, {2800, 2810, 2820, 2830}));
        }
        TLauncherWindow& w = Open();
        ASSERT_EQ(w.CurrentState(), State::Ready) << c.what;
        EXPECT_EQ(w.CalibrationBox()->isChecked(), c.checked) << c.what;
        EXPECT_EQ(w.CalibrationBox()->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(w.WarningLabel()->isVisibleTo(&w), c.checked) << c.what;
        if (c.enabled) {
            w.CalibrationBox()->click();
            EXPECT_TRUE(w.CalibrationBox()->isChecked());
            EXPECT_TRUE(w.WarningLabel()->isVisibleTo(&w));
            w.CalibrationBox()->click();
            EXPECT_FALSE(w.WarningLabel()->isVisibleTo(&w));
        }
        window->close();
        window.reset();
    }
}

// --- New patient -----------------------------------------------------------------------------

TEST_F(LauncherWindowTest, NewPatientIsWrittenWithItsIdAndFindings)
{
    MakeDatabase("ostiv", {Person("Berg", "Anna", 1970, 1, 2)});
    TLauncherWindow& w = Open();
    TPatientDialog* d = w.PatientDialog();
    WhenShown(d, [d] {
        EXPECT_EQ(d->BirthDateField()->date(), QDate::currentDate());
        d->NameField()->setText(QStringLiteral("Muster"));
        d->FirstNameField()->setText(QStringLiteral("Erika"));
        d->BirthDateField()->setDate(QDate(1961, 5, 7));
        d->SexField()->setCurrentIndex(1);
        d->HeightField()->setValue(168);
        d->WeightField()->setValue(64);
        d->ActivityButton(2)->setChecked(true);
        d->FindingBox(1)->setChecked(true);
        d->FindingBox(3)->setChecked(true);
        d->RemarksField()->setPlainText(QStringLiteral("Schwindel seit März"));
        ClickButton(d, "saveButton");
    });
    w.NewPatientButton()->click();
    EXPECT_TRUE(ErrorTexts().empty());

    const auto persons = Persons("ostiv");
    ASSERT_EQ(persons.size(), 2u);
    const TPatient& p = persons[1];
    EXPECT_EQ(p.ID, "Muster_Erika_07.05.1961");
    EXPECT_EQ(p.Name, "Muster");
    EXPECT_EQ(p.Vorname, "Erika");
    EXPECT_EQ(p.Geburtsdatum, (TDateTime{1961, 5, 7, 0, 0, 0, 0}));
    EXPECT_EQ(p.Geschlecht, "w");
    EXPECT_EQ(p.Groesse, 168);
    EXPECT_EQ(p.Gewicht, 64);
    EXPECT_EQ(p.Einordnung, "l");
    EXPECT_EQ(p.Befunde, "ort oto");
    EXPECT_EQ(p.Bemerkungen, "Schwindel seit März");
    EXPECT_EQ(w.PersonList()->currentText(), "Muster, Erika     07.05.1961");
    EXPECT_EQ(w.PersonId(w.PersonList()->currentIndex()), "Muster_Erika_07.05.1961");

    // The same person again is refused; the dialog kept its entries, the date went to today.
    WhenShown(d, [d] {
        EXPECT_EQ(d->NameField()->text(), "Muster");
        EXPECT_EQ(d->BirthDateField()->date(), QDate::currentDate());
        d->BirthDateField()->setDate(QDate(1961, 5, 7));
        ClickButton(d, "saveButton");
    });
    w.NewPatientButton()->click();
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_EQ(ErrorTexts()[0],
              "Ein Patient mit der ID \"Muster_Erika_07.05.1961\" ist in dieser Datenbank bereits "
              "vorhanden.");
    EXPECT_EQ(Persons("ostiv").size(), 2u);
}

TEST_F(LauncherWindowTest, NewPatientDefaultsAndNoFindings)
{
    MakeDatabase("ostiv", {});
    TLauncherWindow& w = Open();
    EXPECT_FALSE(w.StartButton()->isEnabled());
    TPatientDialog* d = w.PatientDialog();
    WhenShown(d, [d] {
        EXPECT_EQ(d->SexField()->currentText(), "männlich");
        EXPECT_EQ(d->HeightField()->value(), 170);
        EXPECT_EQ(d->WeightField()->value(), 60);
        EXPECT_EQ(d->HeightField()->minimum(), 100);
        EXPECT_EQ(d->HeightField()->maximum(), 230);
        EXPECT_EQ(d->WeightField()->minimum(), 30);
        EXPECT_EQ(d->WeightField()->maximum(), 150);
        EXPECT_EQ(d->BirthDateField()->minimumDate(), QDate(1900, 1, 1));
        EXPECT_TRUE(d->ActivityButton(1)->isChecked());
        d->NameField()->setText(QStringLiteral("  Nord "));
        d->FirstNameField()->setText(QStringLiteral("Nils"));
        d->BirthDateField()->setDate(QDate(2001, 12, 31));
        ClickButton(d, "saveButton");
    });
    w.NewPatientButton()->click();
    const auto persons = Persons("ostiv");
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].ID, "Nord_Nils_31.12.2001");
    EXPECT_EQ(persons[0].Geschlecht, "m");
    EXPECT_EQ(persons[0].Einordnung, "b");
    EXPECT_EQ(persons[0].Groesse, 170);
    EXPECT_EQ(persons[0].Gewicht, 60);
    EXPECT_EQ(persons[0].Befunde, "");
    EXPECT_EQ(persons[0].Bemerkungen, "");
    EXPECT_TRUE(w.StartButton()->isEnabled());
}

TEST_F(LauncherWindowTest, NewPatientWithoutNameOrCancelledWritesNothing)
{
    MakeDatabase("ostiv", {Person("Berg", "Anna", 1970, 1, 2)});
    TLauncherWindow& w = Open();
    TPatientDialog* d = w.PatientDialog();
    struct Case
    {
        const char* name;
        const char* vorname;
        const char* button;
        size_t boxes;
    };
    for (const Case& c : {Case{"", "Erika", "saveButton", 1}, Case{"Muster", "  ", "saveButton", 1},
                          Case{"Muster", "Erika", "cancelButton", 0}}) {
        Boxes().shown.clear();
        WhenShown(d, [&] {
            d->NameField()->setText(QString::fromUtf8(c.name));
            d->FirstNameField()->setText(QString::fromUtf8(c.vorname));
            ClickButton(d, c.button);
        });
        w.NewPatientButton()->click();
        ASSERT_EQ(Boxes().shown.size(), c.boxes) << c.name << "/" << c.vorname;
        if (c.boxes) {
            EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
            EXPECT_EQ(Boxes().shown[0].text, "Name und Vorname sind Pflichtfelder");
        }
        EXPECT_EQ(Persons("ostiv").size(), 1u);
        EXPECT_EQ(w.PersonList()->currentText(), "Berg, Anna     02.01.1970");
    }
}

// --- New database ----------------------------------------------------------------------------

TEST_F(LauncherWindowTest, NewEmptyDatabaseIsCreatedOpenedAndSelected)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    TLauncherWindow& w = Open();
    TDatabaseDialog* d = w.DatabaseDialog();
    WhenShown(d, [d] {
        EXPECT_TRUE(d->EmptyButton()->isChecked());
        EXPECT_FALSE(d->SourceList()->isEnabled());
        EXPECT_FALSE(d->MeasurementsBox()->isEnabled());
        d->NameField()->setText(QStringLiteral("Praxis Nord 2"));
        ClickButton(d, "saveButton");
    });
    w.NewDatabaseButton()->click();
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_TRUE(fs::exists(start / "Daten/databases/Praxis Nord 2.sqb"));
    EXPECT_EQ(w.DatabaseList()->currentText(), "Praxis Nord 2");
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/Praxis Nord 2.sqb");
    EXPECT_EQ(w.PersonList()->count(), 0);
    EXPECT_FALSE(w.StartButton()->isEnabled());
    EXPECT_TRUE(d->NameField()->text().isEmpty());
    EXPECT_EQ(FolderNames(start / "Daten/databases"),
              (std::vector<std::string>{"Praxis Nord 2.sqb", "ostiv.sq_", "ostiv.sqb"}));
}

struct ImportCase
{
    const char* what;
    int source; // entry of the import list
    bool measurements;
    size_t persons;
    size_t messungen;
};

class LauncherImportTest : public LauncherWindowTest,
                           public ::testing::WithParamInterface<ImportCase>
{
};

TEST_P(LauncherImportTest, NewDatabaseTakesThePersonsAndOnRequestTheMeasurements)
{
    const ImportCase& c = GetParam();
    const TPatient erika = Person("Muster", "Erika", 1961, 5, 7);
    const TPatient otto = Person("Klein", "Otto", 1950, 12, 24);
    MakeDatabase("ostiv", {erika, otto}, {Measurement(11, erika.ID), Measurement(12, otto.ID)});
    MakeDatabase("praxis", {otto}, {Measurement(21, otto.ID)});
    TLauncherWindow& w = Open();
    TDatabaseDialog* d = w.DatabaseDialog();
    WhenShown(d, [&] {
        d->NameField()->setText(QStringLiteral("kopie"));
        d->ImportButton()->setChecked(true);
        EXPECT_TRUE(d->SourceList()->isEnabled());
        EXPECT_TRUE(d->MeasurementsBox()->isEnabled());
        d->SourceList()->setCurrentIndex(c.source);
        d->PickSource(c.source);
        d->MeasurementsBox()->setChecked(c.measurements);
        ClickButton(d, "saveButton");
    });
    w.NewDatabaseButton()->click();
    EXPECT_TRUE(ErrorTexts().empty()) << c.what;
    EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/kopie.sqb");
    TDatabase db((start / "Daten/databases/kopie.sqb").string(), TDatabase::Mode::ReadWrite);
    EXPECT_EQ(ListPatients(db).size(), c.persons) << c.what;
    EXPECT_EQ(ListMessungen(db).size(), c.messungen) << c.what;
    EXPECT_EQ(CountMesswerte(db).size(), c.messungen) << c.what;
    EXPECT_EQ(static_cast<size_t>(w.PersonList()->count()), c.persons) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Sources, LauncherImportTest,
                         ::testing::Values(ImportCase{"standard, persons only", 0, false, 2, 0},
                                           ImportCase{"standard with measurements", 0, true, 2, 2},
                                           ImportCase{"praxis with measurements", 2, true, 1, 1}));

TEST_F(LauncherWindowTest, ImportSourceListSeparatorsAndOtherFiles)
{
    MakeDatabase("ostiv", {});
    MakeDatabase("praxis", {});
    const fs::path elsewhere = MakeTempFolder("fremd") / "fremd.sqb";
    fs::copy_file(kTemplate, elsewhere);
    {
        TDatabase db(elsewhere.string(), TDatabase::Mode::ReadWrite);
        InsertPatient(db, Person("Fremd", "Frida", 1999, 9, 9));
    }
    TLauncherWindow& w = Open();
    TDatabaseDialog* d = w.DatabaseDialog();
    QComboBox* list = d->SourceList();
    // Standarddatenbank, separator, praxis, separator, Andere öffnen...
    ASSERT_EQ(list->count(), 5);
    d->PickSource(1);
    EXPECT_EQ(list->currentText(), "praxis");
    d->PickSource(3);
    EXPECT_EQ(list->currentText(), "Andere öffnen...");

    int asked = 0;
    d->SetFileChooser([&] {
        ++asked;
        return asked == 1 ? QString() : QString::fromStdString(elsewhere.string());
    });
    list->setCurrentIndex(0);
    d->PickSource(0);
    list->setCurrentIndex(4);
    d->PickSource(4); // cancelled: back to the entry before
    EXPECT_EQ(list->currentText(), "Standarddatenbank");
    list->setCurrentIndex(4);
    d->PickSource(4);
    EXPECT_EQ(list->count(), 6);
    EXPECT_EQ(list->currentText().toStdString(), elsewhere.string());

    WhenShown(d, [&] {
        d->NameField()->setText(QStringLiteral("mitfremd"));
        d->ImportButton()->setChecked(true);
        ClickButton(d, "saveButton");
    });
    w.NewDatabaseButton()->click();
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_EQ(Texts(w.PersonList()), std::vector<std::string>{"Fremd, Frida     09.09.1999"});
    // The rebuilt list forgets files opened from elsewhere.
    EXPECT_EQ(d->SourceList()->count(), 6);
    EXPECT_EQ(d->SourceList()->itemText(5), "Andere öffnen...");
}

TEST_F(LauncherWindowTest, AFailingImportLeavesTheNewDatabaseEmpty)
{
    const TPatient erika = Person("Muster", "Erika", 1961, 5, 7);
    MakeDatabase("ostiv", {erika});
    const fs::path broken = MakeDatabase("kaputt", {});
    {
        TDatabase db(broken.string(), TDatabase::Mode::ReadWrite);
        db.Execute("DROP TABLE Patienten");
    }
    // An older file: same columns, but its dates are still in the old form.
    const fs::path old = MakeDatabase("alt", {erika}, {Measurement(31, erika.ID)});
    {
        TDatabase db(old.string(), TDatabase::Mode::ReadWrite);
        db.Execute("UPDATE Messungen SET Datum = '14.03.2024 09:05:00'");
        db.Execute("UPDATE DatabaseInfo SET Version = '1.0', IntVersion = 1");
    }
    const std::string oldBytes = ReadBytes(old);
    struct Case
    {
        const char* source;
        const char* target;
        std::string message; // a part of it
    };
    for (const Case& c : {Case{"kaputt", "neu", "Patienten"},
                          Case{"alt", "neu2", "hat die Version 1.0 und kann nicht importiert"}}) {
        Boxes().shown.clear();
        TLauncherWindow& w = window ? *window : Open();
        TDatabaseDialog* d = w.DatabaseDialog();
        WhenShown(d, [&] {
            d->NameField()->setText(QString::fromUtf8(c.target));
            d->ImportButton()->setChecked(true);
            const int k = d->SourceList()->findText(QString::fromUtf8(c.source));
            d->SourceList()->setCurrentIndex(k);
            d->PickSource(k);
            d->MeasurementsBox()->setChecked(true);
            ClickButton(d, "saveButton");
        });
        w.NewDatabaseButton()->click();
        ASSERT_EQ(ErrorTexts().size(), 1u) << c.source;
        EXPECT_NE(ErrorTexts()[0].find(c.message), std::string::npos) << ErrorTexts()[0];
        EXPECT_EQ(w.OpenDatabasePath().toStdString(), DatabasePath(c.target));
        EXPECT_EQ(Persons(c.target).size(), 0u) << c.source;
    }
    // The source was only read.
    EXPECT_EQ(ReadBytes(old), oldBytes);
}

TEST_F(LauncherWindowTest, RefusedDatabaseNamesCreateNothing)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    const fs::path praxis = MakeDatabase("praxis", {Person("Klein", "Otto", 1950, 12, 24)});
    const std::string praxisBytes = ReadBytes(praxis);
    const std::string invalid =
        "Bitte vergewissern Sie sich, dass der Name der Datenbank einen gültigen Wert besitzt.";
    TLauncherWindow& w = Open();
    TDatabaseDialog* d = w.DatabaseDialog();
    const auto before = FolderNames(start / "Daten/databases");
    struct Case
    {
        const char* name;
        std::string message;
    };
    for (const Case& c :
         {Case{"", invalid}, Case{"   ", invalid}, Case{"neu.db", invalid}, Case{"a/b", invalid},
          Case{"Meier & Sohn", invalid}, Case{"praxis", DatabaseExistsMessage("praxis")},
          Case{"ostiv", DatabaseExistsMessage("ostiv")}}) {
        Boxes().shown.clear();
        WhenShown(d, [&] {
            d->NameField()->setText(QString::fromUtf8(c.name));
            ClickButton(d, "saveButton");
        });
        w.NewDatabaseButton()->click();
        ASSERT_EQ(Boxes().shown.size(), 1u) << c.name;
        EXPECT_EQ(Boxes().shown[0].kind, "error");
        EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
        EXPECT_EQ(Boxes().shown[0].text, c.message) << c.name;
        EXPECT_EQ(FolderNames(start / "Daten/databases"), before) << c.name;
        EXPECT_EQ(w.OpenDatabasePath(), "Daten/databases/ostiv.sqb");
    }
    EXPECT_EQ(ReadBytes(praxis), praxisBytes);
}

TEST_F(LauncherWindowTest, NewDatabaseWithoutTemplateIsReportedAndLeavesNoFile)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    TLauncherWindow& w = Open();
    fs::remove(start / "Daten/databases/ostiv.sq_");
    TDatabaseDialog* d = w.DatabaseDialog();
    WhenShown(d, [&] {
        d->NameField()->setText(QStringLiteral("neu"));
        ClickButton(d, "saveButton");
    });
    w.NewDatabaseButton()->click();
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_TRUE(ErrorTexts()[0].starts_with("Die Datenbankvorlage")) << ErrorTexts()[0];
    EXPECT_EQ(FolderNames(start / "Daten/databases"), std::vector<std::string>{"ostiv.sqb"});
    EXPECT_EQ(d->NameField()->text(), "neu");
}

// --- Start -----------------------------------------------------------------------------------

TEST_F(LauncherWindowTest, StartRunsTheStationWithTheChoicesAndTakesThePlatformBack)
{
    MakeDatabase("ostiv",
                 {Person("Berg", "Anna", 1970, 1, 2), Person("Muster", "Erika", 1961, 5, 7)});
    MakeDatabase("praxis", {});
    ASSERT_TRUE(settings::CreateKey());
    ASSERT_TRUE(settings::WriteZeroValues(kSerial, {2800, 2810, 2820, 2830}));
    ASSERT_TRUE(settings::WriteZeroValues(kSerial + 1, {1, 2, 3, 4}));
    InstallStandInStation();
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);
    // The viewer's queue is short: listen only from here on.
    TLogCapture log;
    w.PersonList()->setCurrentIndex(1);
    ASSERT_EQ(w.ProgramList()->currentText(), "Rombergtest");
    w.CalibrationBox()->click();
    ASSERT_TRUE(w.CalibrationBox()->isChecked());

    w.StartButton()->click();
    ASSERT_EQ(w.CurrentState(), State::Running);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(start / "station-started"); }));
    ASSERT_EQ(w.CurrentState(), State::Running);
    // While the station runs the launcher holds no port and takes no input.
    EXPECT_FALSE(Link().PortOpen());
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.DatabaseList(), w.PersonList(), w.ProgramList(), w.NewDatabaseButton(),
             w.NewPatientButton(), w.CalibrationBox(), w.StartButton(), w.QuitButton()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    EXPECT_FALSE(w.close()); // the window stays until the station has ended
    // The new calibration is forced for this platform only.
    EXPECT_FALSE(settings::ValueExists("Nullval_lo_4711"));
    EXPECT_FALSE(settings::ValueExists("Nullval_ru_4711"));
    EXPECT_TRUE(settings::ValueExists("Nullval_lo_4712"));
    EXPECT_EQ(settings::ReadInteger(settings::kDefaultPatient), 1);
    EXPECT_EQ(settings::ReadInteger(settings::kDefaultDatabase), 0);
    EXPECT_EQ(settings::ReadInteger(settings::kDefaultTest), 1);
    EXPECT_EQ(settings::ReadInteger(settings::kDefaultSoundscape), 0);

    Release();
    EXPECT_EQ(
        Lines(start / "station-args.txt"),
        (std::vector<std::string>{"./Ostiv", "Muster_Erika_07.05.1961", "Rombergtest",
                                  "Daten/databases/ostiv.sqb", "Daten/soundscapes/Keine.rb"}));
    EXPECT_EQ(Lines(start / "station-cwd.txt"), std::vector<std::string>{start.string()});
    EXPECT_EQ(w.LastCommandLine(), "\"./Ostiv\" \"Muster_Erika_07.05.1961\" \"Rombergtest\" "
                                   "\"Daten/databases/ostiv.sqb\" \"Daten/soundscapes/Keine.rb\"");

    // Back: the platform is open again and answers, the controls work.
    EXPECT_TRUE(Link().PortOpen());
    std::array<uint8_t, 64> image{};
    std::string id;
    EXPECT_TRUE(Link().ReadEeprom(image, id));
    EXPECT_EQ(Link().SerialNumber(), kSerial);
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.DatabaseList(), w.PersonList(), w.ProgramList(), w.NewDatabaseButton(),
             w.NewPatientButton(), w.StartButton(), w.QuitButton()})
        EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
    // The stand-in did not calibrate: no zero values, so the box is now fixed on.
    EXPECT_TRUE(w.CalibrationBox()->isChecked());
    EXPECT_FALSE(w.CalibrationBox()->isEnabled());
    EXPECT_TRUE(w.WarningLabel()->isVisibleTo(&w));

    const auto lines = log.Lines();
    const auto startLine =
        std::find(lines.begin(), lines.end(), "LogWarnMsg\t=== Ausführung starten");
    const auto endLine =
        std::find(lines.begin(), lines.end(), "LogWarnMsg\t=== Ausführung beendet");
    EXPECT_NE(startLine, lines.end());
    EXPECT_NE(endLine, lines.end());
    EXPECT_LT(startLine, endLine);

    // The next start of the launcher restores the choices.
    window->close();
    window.reset();
    TLauncherWindow& again = Open();
    EXPECT_EQ(again.PersonList()->currentText(), "Muster, Erika     07.05.1961");
    EXPECT_EQ(again.ProgramList()->currentText(), "Rombergtest");
}

TEST_F(LauncherWindowTest, ArgumentsWithQuotesAndBlanksReachTheStationUnchanged)
{
    TPatient odd = Person("O\"Neil", "Ann Marie", 1980, 1, 1);
    MakeDatabase("ostiv", {});
    MakeDatabase("Praxis Süd", {odd});
    fs::create_directories(start / "Daten/programs/Test mit \"Zitat\"");
    fs::remove_all(start / "Daten/programs/Atmung");
    ASSERT_TRUE(settings::CreateKey());
    settings::WriteInteger(settings::kDefaultDatabase, 2);
    InstallStandInStation();
    WriteBytes(start / "station-release", "");
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.OpenDatabasePath(), "Daten/databases/Praxis Süd.sqb");
    const int k = w.ProgramList()->findText(QStringLiteral("Test mit \"Zitat\""));
    ASSERT_GE(k, 0);
    w.ProgramList()->setCurrentIndex(k);
    w.StartButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return w.CurrentState() == State::Ready; }));
    EXPECT_EQ(
        Lines(start / "station-args.txt"),
        (std::vector<std::string>{"./Ostiv", "O\"Neil_Ann Marie_01.01.1980", "Test mit \"Zitat\"",
                                  "Daten/databases/Praxis Süd.sqb", "Daten/soundscapes/Keine.rb"}));
}

TEST_F(LauncherWindowTest, AStationThatCannotStartIsReportedAndThePlatformComesBack)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    TLauncherWindow& w = Open();
    w.StartButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return w.CurrentState() == State::Ready; }));
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_TRUE(
        ErrorTexts()[0].starts_with("Die Messstation ./Ostiv konnte nicht gestartet werden"))
        << ErrorTexts()[0];
    EXPECT_TRUE(Link().PortOpen());
    EXPECT_TRUE(w.StartButton()->isEnabled());
}

// --- No platform -----------------------------------------------------------------------------

TEST_F(LauncherWindowTest, WithoutPlatformTheLauncherSaysSoAndCloses)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    const std::string nowhere = (start / "kein-port").string();
    ::setenv("OSTIV_SERIAL_PORTS", nowhere.c_str(), 1);
    TLauncherWindow& w = Open();
    EXPECT_EQ(w.CurrentState(), State::Failed);
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
    EXPECT_EQ(Boxes().shown[0].text, "Es wurde kein Ostiv gefunden. Das Programm wird beendet.");
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(Link().PortOpen());
}

} // namespace
} // namespace ostiv::launcher::test

namespace ostiv::launcher::test {
namespace {

// The label a screen reader reads for a field: the one linked to it as buddy.
QString BuddyText(const QWidget* window, const QWidget* field)
{
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == field)
            return label->text();
    return {};
}

TEST_F(LauncherWindowTest, ScreenReadersHearTheListsLabelsAWindowAndNoSeparatorEntry)
{
    MakeDatabase("ostiv", {Person("Muster", "Erika", 1961, 5, 7)});
    MakeDatabase("praxis", {});
    TLauncherWindow& w = Open();
    ASSERT_EQ(w.CurrentState(), State::Ready);

    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), "Ostiv");

    const struct
    {
        const QWidget* field;
        const char* label;
    } linked[] = {
        {w.DatabaseList(), "Datenbank"},
        {w.PersonList(), "Patient auswählen"},
        {w.ProgramList(), "Testablauf / Training"},
        {w.PatientDialog()->RemarksField(), "Bemerkungen zu medizinschen Befunden u.ä."},
        {w.DatabaseDialog()->NameField(), "Name der Datenbank"},
        {w.DatabaseDialog()->SourceList(), "Datenbank für den Import"},
    };
    for (const auto& [field, label] : linked) {
        const QWidget* top = field->window();
        EXPECT_EQ(BuddyText(top, field), QString::fromUtf8(label)) << label;
        EXPECT_EQ(field->accessibleName(), QString::fromUtf8(label)) << label;
    }

    // The separator keeps its dashes but is neither picked by keys nor offered to the reader.
    QComboBox* list = w.DatabaseList();
    ASSERT_GE(list->count(), 3); // Standarddatenbank, separator, praxis
    EXPECT_EQ(list->itemText(1).toStdString(), kSeparatorEntry);
    EXPECT_EQ(list->itemData(1, Qt::AccessibleTextRole).toString(), "Trennlinie");
    const Qt::ItemFlags flags = list->model()->flags(list->model()->index(1, 0));
    EXPECT_FALSE(flags & Qt::ItemIsSelectable);
    EXPECT_FALSE(flags & Qt::ItemIsEnabled);
    const auto key = [list](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
    };
    list->setCurrentIndex(0);
    key(Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 2);
    key(Qt::Key_Up);
    EXPECT_EQ(list->currentIndex(), 0);

    QComboBox* sources = w.DatabaseDialog()->SourceList();
    for (int k = 0; k < sources->count(); ++k) {
        const bool separator = sources->itemText(k).toStdString() == kSeparatorEntry;
        const Qt::ItemFlags f = sources->model()->flags(sources->model()->index(k, 0));
        EXPECT_EQ(bool(f & Qt::ItemIsSelectable), !separator) << k;
    }
}

// A task bar groups a window under the menu entry whose StartupWMClass is the window's class
// (on X11 the application name) and shows the entry's icon; the window carries the same icon.
TEST(LauncherIdentity, WindowClassAndIconMatchTheMenuEntry)
{
    const QString appName = QApplication::applicationName();
    SetUpApplicationIdentity();
    const std::string desktop =
        std::string(OSTIV_SOURCE_DIR) + "/packaging/" + kDesktopFileName + ".desktop";
    std::ifstream in(desktop);
    ASSERT_TRUE(in) << desktop;
    std::string line, wmClass, icon;
    while (std::getline(in, line)) {
        if (line.rfind("StartupWMClass=", 0) == 0)
            wmClass = line.substr(15);
        if (line.rfind("Icon=", 0) == 0)
            icon = line.substr(5);
    }
    EXPECT_EQ(wmClass, QApplication::applicationName().toStdString());
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kDesktopFileName);
    EXPECT_EQ(icon, kDesktopFileName);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());
    QApplication::setApplicationName(appName);
}

} // namespace
} // namespace ostiv::launcher::test

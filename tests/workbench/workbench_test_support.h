#pragma once

// Fixtures of the workbench tests: a private program folder with its "Daten/databases", the
// current directory and the settings pointed at it, and database files made by our store.

#include "store/database.h"
#include "store/database_info.h"
#include "store/store.h"
#include "tests/store/store_test_util.h"
#include "tests/support/recording_message_box.h"

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace ostiv::test {

inline TPatient MakePatient(const std::string& name, const std::string& vorname, int year,
                            const std::string& befunde = "")
{
    TPatient p;
    p.Name = name;
    p.Vorname = vorname;
    p.Geburtsdatum = TDateTime{year, 5, 7, 0, 0, 0, 0};
    p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
    p.Geschlecht = "w";
    p.Groesse = 168;
    p.Gewicht = 61;
    p.Einordnung = "b";
    p.Befunde = befunde;
    return p;
}

inline TMessung MakeMessung(int32_t id, int32_t session, const std::string& patient)
{
    TMessung m;
    m.ID = id;
    m.Session = session;
    m.Programm = "Rombergtest";
    m.Patient = patient;
    m.Gewicht = 61000;
    m.Datum = TDateTime{2024, 3, 14, 9, 5, id % 60, 0};
    m.Name = "Augen offen";
    m.Messdauer = 30;
    m.Zoom = 4;
    m.Aufloesung = 20;
    m.Nullval_lo = 2800;
    m.Nullval_ro = 2810;
    m.Nullval_lu = 2790;
    m.Nullval_ru = 2805;
    m.OberGrenze = 2;
    return m;
}

// A current-version database file made from the template, with the given patients and, for
// each measurement, three raw value rows.
inline void MakeDatabase(const fs::path& file, const std::vector<TPatient>& patients,
                         const std::vector<TMessung>& messungen = {})
{
    fs::create_directories(file.parent_path());
    fs::copy_file(TemplatePath(), file, fs::copy_options::overwrite_existing);
    TDatabase db(file.string(), TDatabase::Mode::ReadWrite);
    TDatabaseInfo info(db);
    info.ReadVersion();
    info.Upgrade();
    for (const TPatient& p : patients)
        InsertPatient(db, p);
    for (const TMessung& m : messungen)
        SaveMeasurement(db, m,
                        {{0, 2000, 2100, 2200, 2300},
                         {50, 2001, 2101, 2201, 2301},
                         {100, 2002, 2102, 2202, 2302}},
                        0);
}

// A program folder as the current directory, with private settings and log socket folders.
class WorkbenchTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fs::create_directories(m_dir / "Daten/databases");
        fs::create_directories(m_dir / "config");
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString((m_dir / "config").string()));
        m_previousDir = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override
    {
        fs::current_path(m_previousDir);
        TempDirTest::TearDown();
    }
    fs::path Database(const std::string& name) const
    {
        return m_dir / "Daten/databases" / (name + ".sqb");
    }
    std::string SettingsText() const { return ReadBytes(m_dir / "config/Velmar/Ostiv4.ini"); }

    TRecordingMessageBox m_boxes;
    fs::path m_previousDir;
};

} // namespace ostiv::test

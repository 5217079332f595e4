#pragma once

// Fixtures shared by the store tests: a private temporary folder per test, SQL fixtures built
// from text, the log lines a test produced, and files compared byte for byte.

#include "store/logger.h"
#include "store/store.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ostiv::test {

namespace fs = std::filesystem;

// The person most tests record: Erika Muster, born 12 March 1961, 64 kg.
inline TPatient TestPatient()
{
    TPatient p;
    p.Name = "Muster";
    p.Vorname = "Erika";
    p.Geburtsdatum = {1961, 3, 12};
    p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
    p.Geschlecht = "w";
    p.Gewicht = 64;
    p.Einordnung = "n";
    return p;
}

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a script of several statements on a file (fixtures only; the store itself never does).
inline void RunSql(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline fs::path TemplatePath()
{
    return fs::path(OSTIV_RUN_DIR) / "Daten/databases/ostiv.sq_";
}

// The schema before the version table: Messungen without the two Deviation columns, German dates.
inline const char* kVersion0Sql = R"(
CREATE TABLE Patienten (ID VARCHAR(128), Name VARCHAR(50), Vorname VARCHAR(50), Geburtsdatum DATE,
  Geschlecht CHAR(1), Groesse INTEGER, Gewicht INTEGER, Einordnung CHAR(1), Befunde VARCHAR(20),
  Bemerkungen VARCHAR(1024));
CREATE TABLE Messungen (ID INTEGER PRIMARY KEY, Session INTEGER NOT NULL, Programm VARCHAR(50) NOT NULL,
  Patient VARCHAR(128) NOT NULL, Gewicht INTEGER NOT NULL, Datum VARCHAR(20) NOT NULL,
  Name VARCHAR(50) NOT NULL, Bemerkungen VARCHAR(512), Messdauer INTEGER NOT NULL,
  Optisches_Feedback INTEGER NOT NULL, Zoom INTEGER NOT NULL, Aufloesung INTEGER NOT NULL,
  Nullval_lo INTEGER NOT NULL, Nullval_ro INTEGER NOT NULL, Nullval_lu INTEGER NOT NULL,
  Nullval_ru INTEGER NOT NULL, UnterGrenze INTEGER NOT NULL, OberGrenze INTEGER NOT NULL,
  ZusatzDaten BLOB);
CREATE INDEX Messungen_Session_Index ON Messungen(Session);
CREATE INDEX Messungen_Patient_Index ON Messungen(Patient);
CREATE TABLE Messwerte (Messung INTEGER, Zeitstempel INTEGER, Sensor_lo INTEGER, Sensor_lu INTEGER,
  Sensor_ro INTEGER, Sensor_ru INTEGER);
INSERT INTO Patienten VALUES ('Muster_Erika_07.05.1961', 'Muster', 'Erika', '1961-05-07', 'w', 168, 61, 'b', 'ort oto', '');
INSERT INTO Messungen VALUES (1001, 77, 'Romberg', 'Muster_Erika_07.05.1961', 61000, '14.03.2008 09:05:00',
  'Augen offen', NULL, 30, 1, 4, 50, 2800, 2810, 2790, 2805, 0, 2, 'extra');
INSERT INTO Messungen VALUES (1002, 77, 'Romberg', 'Muster_Erika_07.05.1961', 61000, '31.12.2009 23:59:58',
  'Augen zu', 'wackelig', 30, 0, 8, 20, 2801, 2811, 2791, 2806, 1, 2, '');
INSERT INTO Messwerte VALUES (1001, 0, 2000, 2100, 2200, 2300), (1001, 50, 2001, 2101, 2201, 2301),
  (1001, 100, 2002, 2102, 2202, 2302), (1002, 0, 1500, 1600, 1700, 1800);
)";

// Version 1: the current Messungen columns and the version table, dates still German.
inline std::string Version1Sql()
{
    return R"(
CREATE TABLE Patienten (ID VARCHAR(128), Name VARCHAR(50), Vorname VARCHAR(50), Geburtsdatum DATE,
  Geschlecht CHAR(1), Groesse INTEGER, Gewicht INTEGER, Einordnung CHAR(1), Befunde VARCHAR(20),
  Bemerkungen VARCHAR(1024));
CREATE TABLE Messungen (ID INTEGER PRIMARY KEY, Session INTEGER NOT NULL, Programm VARCHAR(50) NOT NULL,
  Patient VARCHAR(128) NOT NULL, Gewicht INTEGER NOT NULL, Datum VARCHAR(20) NOT NULL,
  Name VARCHAR(50) NOT NULL, Bemerkungen VARCHAR(512), Messdauer INTEGER NOT NULL,
  Optisches_Feedback INTEGER NOT NULL, Zoom INTEGER NOT NULL, Aufloesung INTEGER NOT NULL,
  Nullval_lo INTEGER NOT NULL, Nullval_ro INTEGER NOT NULL, Nullval_lu INTEGER NOT NULL,
  Nullval_ru INTEGER NOT NULL, Deviation_X REAL NOT NULL, Deviation_Y REAL NOT NULL,
  UnterGrenze INTEGER NOT NULL, OberGrenze INTEGER NOT NULL, ZusatzDaten BLOB);
CREATE INDEX Messungen_Session_Index ON Messungen(Session);
CREATE INDEX Messungen_Patient_Index ON Messungen(Patient);
CREATE TABLE Messwerte (Messung INTEGER, Zeitstempel INTEGER, Sensor_lo INTEGER, Sensor_lu INTEGER,
  Sensor_ro INTEGER, Sensor_ru INTEGER);
CREATE TABLE DatabaseInfo (Version VARCHAR(20) NOT NULL, IntVersion INTEGER NOT NULL);
INSERT INTO DatabaseInfo VALUES ('1.0', 1);
INSERT INTO Messungen VALUES (2001, 5, 'Frei', 'X_Y_01.01.1970', 80000, '14.03.2008 09:05:00',
  'Test', '', 30, 1, 1, 50, 1, 2, 3, 4, 0.25, -0.5, 0, 9, '');
)";
}

// Log lines that reach the viewer's socket while the sink exists, as "level<TAB>text".
class TLogSink
{
public:
    TLogSink()
    {
        TLogger::EnsureSocketFolder();
        m_path = TLogger::SocketPath();
        ::unlink(m_path.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "cannot bind " << m_path;
    }
    ~TLogSink()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    std::vector<std::string> Lines()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            std::string line(buf, static_cast<size_t>(n));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            m_lines.push_back(line);
        }
        return m_lines;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::vector<std::string> m_lines;
};

// A fresh folder per test, also used as the log socket's runtime folder.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1); }
    fs::path Path(const std::string& name) const { return m_dir / name; }
    fs::path CopyTemplate(const std::string& name) const
    {
        const fs::path target = Path(name);
        fs::copy_file(TemplatePath(), target, fs::copy_options::overwrite_existing);
        return target;
    }

    TTemporaryFolder m_folder{"ostiv-store"};
    fs::path m_dir = m_folder.Path();
};

} // namespace ostiv::test

#pragma once

#include "store/database.h"
#include "store/logger.h"

#include <string>

namespace ostiv {

// Reads the schema version of an opened database file and brings the file up to the current
// version before anything else touches it. Lives for one check: create, ReadVersion, log the
// version, Upgrade, destroy. The connection is the caller's and must outlive this object.
// Every failure is logged at error level here before it is thrown as TOstivError; a failed
// upgrade is rolled back, so the file stays byte for byte as it was.
class TDatabaseInfo
{
public:
    explicit TDatabaseInfo(TDatabase& db);

    void ReadVersion();
    void Upgrade();

    const std::string& Version() const { return m_version; }
    int IntVersion() const { return m_intVersion; }
    // Rows whose Datum the 1.0 → 1.1 conversion of the last Upgrade could not read and left as
    // it was (each is logged as a warning).
    int Unconverted() const { return m_unconverted; }

    // "Datenbankversion von <path>: <text> (<number>)", the line callers log after ReadVersion.
    std::string VersionLine(const std::string& path) const;

private:
    void ConvertTo10();
    void ConvertTo11();
    [[noreturn]] void Fail(const std::string& message);

    TDatabase& m_db;
    std::string m_version = "ERROR";
    int m_intVersion = -1;
    int m_unconverted = 0;
    TLogger m_logger;
};

// The whole check as every program runs it after an open: ReadVersion, the version line at
// information level on the given logger, Upgrade. Returns the version found before the upgrade
// as (text, number).
std::pair<std::string, int> CheckAndUpgrade(TDatabase& db, const TLogger& logger);

} // namespace ostiv

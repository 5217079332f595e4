#include "store/database_info.h"

#include "store/ostiv_error.h"
#include "store/schema.h"

#include <exception>
#include <utility>
#include <vector>

namespace ostiv {

namespace {

constexpr const char* kErrorDamaged = "Die Datenbankinformationen sind Fehlerhaft";
constexpr const char* kErrorUnknown =
    "Bei der Ermittlung der Datenbankversion ist ein Fehler aufgetreten. Die Datenbank kann nicht "
    "konvertiert werden.";
constexpr const char* kErrorTooNew =
    "Die Datenbankversion ist zu neu für diese Software. Es wird nicht empfohlen, diese Datenbank "
    "mit dieser Software zu verwenden.";

// "dd.mm.yyyy hh:nn:ss" → "yyyy-mm-dd hh:nn:ss"; nullopt for text of any other shape, which
// is left as it is rather than scrambled.
std::optional<std::string> GermanToIsoDate(const std::string& d)
{
    if (d.size() != 19 || d[2] != '.' || d[5] != '.' || d[10] != ' ')
        return std::nullopt;
    return d.substr(6, 4) + "-" + d.substr(3, 2) + "-" + d.substr(0, 2) + " " + d.substr(11, 8);
}

} // namespace

TDatabaseInfo::TDatabaseInfo(TDatabase& db) : m_db(db) {}

std::string TDatabaseInfo::VersionLine(const std::string& path) const
{
    return "Datenbankversion von " + path + ": " + m_version + " (" + std::to_string(m_intVersion) +
           ")";
}

void TDatabaseInfo::Fail(const std::string& message)
{
    m_db.RollbackQuietly();
    m_logger.LogError(message);
    throw TOstivError(message);
}

void TDatabaseInfo::ReadVersion()
{
    m_logger.LogString("Datenbank-Versionscheck");
    m_version = "ERROR";
    m_intVersion = -1;
    try {
        if (!m_db.TableExists("DatabaseInfo")) {
            m_version = "0.0";
            m_intVersion = 0;
            return;
        }
        m_db.BeginTransaction();
        {
            TStatement q(m_db, "SELECT * FROM DatabaseInfo");
            if (!q.Step())
                throw TOstivError(kErrorDamaged);
            m_version = q.Text("Version");
            m_intVersion = q.Int("IntVersion");
        }
        m_db.Commit();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TDatabaseInfo::Upgrade()
{
    m_unconverted = 0;
    try {
        m_db.BeginTransaction();
        switch (m_intVersion) {
        case -1:
            throw TOstivError(kErrorUnknown);
        case 0:
            ConvertTo10();
            ConvertTo11();
            break;
        case 1:
            ConvertTo11();
            break;
        case 2:
            m_logger.LogString("Die Datenbank ist auf dem aktuellen Stand.");
            break;
        default:
            throw TOstivError(kErrorTooNew);
        }
        m_db.Commit();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TDatabaseInfo::ConvertTo10()
{
    m_logger.LogString("Datenbankkonvertierung V0.0 -> V1.0");
    m_db.Execute(schema::kCreateDatabaseInfo);
    m_db.Execute("INSERT INTO DatabaseInfo VALUES ('1.0', 1)");
    m_db.Execute("DROP INDEX Messungen_Session_Index");
    m_db.Execute("DROP INDEX Messungen_Patient_Index");
    m_db.Execute("ALTER TABLE Messungen RENAME TO 'messungen_old'");
    m_db.Execute(schema::kCreateMessungen);
    m_db.Execute(schema::kCreateSessionIndex);
    m_db.Execute(schema::kCreatePatientIndex);
    m_db.Execute("INSERT INTO Messungen SELECT\r\n"
                 "ID, Session, Programm, Patient, Gewicht, Datum, Name, Bemerkungen, Messdauer,\r\n"
                 "Optisches_Feedback, Zoom, Aufloesung, Nullval_lo, Nullval_ro, Nullval_lu,\r\n"
                 "Nullval_ru, 0.0, 0.0, UnterGrenze, OberGrenze, ZusatzDaten\r\n"
                 "FROM messungen_old");
    m_db.Execute("DROP TABLE messungen_old");
    m_logger.LogString("Datenbankkonvertierung abgeschlossen");
}

void TDatabaseInfo::ConvertTo11()
{
    m_logger.LogString("Datenbankkonvertierung V1.0 -> V1.1");
    std::vector<std::pair<int64_t, std::string>> rows;
    {
        TStatement q(m_db, "SELECT * FROM Messungen");
        const int id = q.ColumnIndex("ID");
        const int datum = q.ColumnIndex("Datum");
        while (q.Step()) {
            const std::string old = q.Text(datum);
            if (auto converted = GermanToIsoDate(old))
                rows.emplace_back(q.Int64(id), std::move(*converted));
            else {
                ++m_unconverted;
                m_logger.LogWarning("Datum der Messung " + std::to_string(q.Int64(id)) +
                                    " nicht im Format tt.mm.jjjj hh:nn:ss, unverändert: " + old);
            }
        }
    }
    TStatement update(m_db, "UPDATE Messungen SET Datum = ? WHERE ID = ?");
    for (const auto& [id, datum] : rows) {
        update.Bind(1, datum).Bind(2, id).Execute();
        update.Reset();
    }
    m_db.Execute("UPDATE DatabaseInfo SET VERSION='1.1', IntVersion=2");
    m_logger.LogString("Datenbankkonvertierung abgeschlossen");
}

std::pair<std::string, int> CheckAndUpgrade(TDatabase& db, const TLogger& logger)
{
    TDatabaseInfo info(db);
    info.ReadVersion();
    logger.LogString(info.VersionLine(db.Path()));
    std::pair<std::string, int> found{info.Version(), info.IntVersion()};
    info.Upgrade();
    return found;
}

} // namespace ostiv

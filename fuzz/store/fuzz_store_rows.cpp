// Rows of a foreign database file with any value in any column (NULL, whole numbers of 64 bits,
// reals, text, bytes): the lenient readers must read every row without an error, hold only
// values in their ranges where they call them readable, and name every one they cannot read;
// the import of such a file must either fail and leave the target as it was, or give a target in
// which every value reads (apart from the gaps NULL leaves in Patienten).

#include "store/database.h"
#include "store/listing.h"
#include "store/measurement_list.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "store/text_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace ostiv;

constexpr const char* kMesswerte =
    "CREATE TABLE Messwerte (Messung INTEGER, Zeitstempel INTEGER, Sensor_lo INTEGER, Sensor_lu "
    "INTEGER, Sensor_ro INTEGER, Sensor_ru INTEGER)";

// The current schema without NOT NULL (the source) and with it (the target, as the template).
constexpr const char* kLoose[] = {
    "CREATE TABLE Patienten (ID VARCHAR(128), Name VARCHAR(50), Vorname VARCHAR(50), "
    "Geburtsdatum DATE, Geschlecht CHAR(1), Groesse INTEGER, Gewicht INTEGER, Einordnung CHAR(1), "
    "Befunde VARCHAR(20), Bemerkungen VARCHAR(1024))",
    "CREATE TABLE Messungen (ID INTEGER PRIMARY KEY, Session INTEGER, Programm VARCHAR(50), "
    "Patient VARCHAR(128), Gewicht INTEGER, Datum VARCHAR(20), Name VARCHAR(50), Bemerkungen "
    "VARCHAR(512), Messdauer INTEGER, Optisches_Feedback INTEGER, Zoom INTEGER, Aufloesung "
    "INTEGER, Nullval_lo INTEGER, Nullval_ro INTEGER, Nullval_lu INTEGER, Nullval_ru INTEGER, "
    "Deviation_X REAL, Deviation_Y REAL, UnterGrenze INTEGER, OberGrenze INTEGER, ZusatzDaten "
    "BLOB)",
    kMesswerte,
    "CREATE TABLE DatabaseInfo (Version VARCHAR(20) NOT NULL, IntVersion INTEGER NOT NULL)",
    "INSERT INTO DatabaseInfo VALUES ('1.1', 2)"};
constexpr const char* kStrict[] = {
    "CREATE TABLE Patienten (ID VARCHAR(128) NOT NULL PRIMARY KEY, Name VARCHAR(50), Vorname "
    "VARCHAR(50), Geburtsdatum DATE, Geschlecht CHAR(1), Groesse INTEGER, Gewicht INTEGER, "
    "Einordnung CHAR(1), Befunde VARCHAR(20), Bemerkungen VARCHAR(1024))",
    "CREATE TABLE Messungen (ID INTEGER PRIMARY KEY, Session INTEGER NOT NULL, Programm "
    "VARCHAR(50) NOT NULL, Patient VARCHAR(128) NOT NULL, Gewicht INTEGER NOT NULL, Datum "
    "VARCHAR(20) NOT NULL, Name VARCHAR(50) NOT NULL, Bemerkungen VARCHAR(512), Messdauer INTEGER "
    "NOT NULL, Optisches_Feedback INTEGER NOT NULL, Zoom INTEGER NOT NULL, Aufloesung INTEGER NOT "
    "NULL, Nullval_lo INTEGER NOT NULL, Nullval_ro INTEGER NOT NULL, Nullval_lu INTEGER NOT NULL, "
    "Nullval_ru INTEGER NOT NULL, Deviation_X REAL NOT NULL, Deviation_Y REAL NOT NULL, "
    "UnterGrenze INTEGER NOT NULL, OberGrenze INTEGER NOT NULL, ZusatzDaten BLOB)",
    kMesswerte,
    "CREATE TABLE DatabaseInfo (Version VARCHAR(20) NOT NULL, IntVersion INTEGER NOT NULL)",
    "INSERT INTO DatabaseInfo VALUES ('1.1', 2)"};

// Values taken from the input, one kind byte and its payload each; the input running out gives
// NULLs.
class TInput
{
public:
    TInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    void BindNext(TStatement& s, int index)
    {
        switch (Byte() % 8) {
        case 0:
            s.BindNull(index);
            break;
        case 1:
        case 2: { // small whole numbers hit the ranges' edges
            s.Bind(index, static_cast<int64_t>(static_cast<int8_t>(Byte())) * 1000 + Byte() % 70);
            break;
        }
        case 3: {
            int64_t v = 0;
            Take(&v, sizeof v);
            s.Bind(index, v);
            break;
        }
        case 4: {
            double v = 0;
            Take(&v, sizeof v);
            s.Bind(index, v);
            break;
        }
        case 5:
        case 6:
            s.Bind(index, std::string_view(Text()));
            break;
        default:
            s.BindBytes(index, Text());
            break;
        }
    }
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    void Take(void* out, size_t n)
    {
        std::memset(out, 0, n);
        const size_t k = std::min(n, m_size - m_at);
        std::memcpy(out, m_data + m_at, k);
        m_at += k;
    }
    std::string Text()
    {
        const size_t n = std::min<size_t>(Byte() % 24, m_size - m_at);
        std::string text(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return text;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckDamage(const TRowDamage& damage)
{
    for (const TUnreadableValue& v : damage.Values) {
        const std::string message = damage.Message(v);
        Check(IsValidUtf8(message));
        Check(message.find("Spalte " + v.Column + ": ") != std::string::npos);
        Check(!damage.Readable(v.Column));
    }
}

void CheckPatient(const TPatient& p)
{
    CheckDamage(p.Unreadable);
    Check(!p.Unreadable.Readable("Groesse") || p.Groesse >= 0);
    Check(!p.Unreadable.Readable("Gewicht") || p.Gewicht >= 0);
    Check(!p.Unreadable.Readable("Geburtsdatum") || IsValidDateTime(p.Geburtsdatum));
}

void CheckMessung(const TMessung& m)
{
    CheckDamage(m.Unreadable);
    Check(!m.Unreadable.Readable("Zoom") || (m.Zoom >= 1 && m.Zoom <= 64));
    Check(m.Unreadable.Readable("Zoom") || m.Zoom == 1);
    Check(!m.Unreadable.Readable("Messdauer") || m.Messdauer >= 0);
    Check(!m.Unreadable.Readable("Datum") || IsValidDateTime(m.Datum));
    Check(EvaluationBlocker(m).empty() ==
          (m.Unreadable.Readable("ID") && m.Unreadable.Readable("Nullval_lo") &&
           m.Unreadable.Readable("Nullval_ro") && m.Unreadable.Readable("Nullval_lu") &&
           m.Unreadable.Readable("Nullval_ru")));
}

std::string TempPath(const char* what)
{
    // Files in memory where there is such a folder: the check wants files, not a disk.
    static const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                                    ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path();
    return (folder / ("ostiv-fuzz-rows-" + std::to_string(::getpid()) + "-" + what + ".sqb"))
        .string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string sourcePath = TempPath("quelle");
    const std::string targetPath = TempPath("ziel");
    std::filesystem::remove(sourcePath);
    std::filesystem::remove(targetPath);
    TInput input(data, size);
    int patients = 0, messungen = 0;
    {
        TDatabase source(sourcePath);
        source.Execute("PRAGMA synchronous = OFF");
        for (const char* sql : kLoose)
            source.Execute(sql);
        source.BeginTransaction();
        TStatement patient(source, "INSERT INTO Patienten VALUES (?,?,?,?,?,?,?,?,?,?)");
        TStatement messung(source, "INSERT INTO Messungen VALUES "
                                   "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        TStatement wert(source, "INSERT INTO Messwerte VALUES (?,?,?,?,?,?)");
        for (int row = 0; row < 8 && input.More(); ++row) {
            const uint8_t table = input.Byte() % 3;
            TStatement& s = table == 0 ? patient : table == 1 ? messung : wert;
            const int columns = table == 0 ? 10 : table == 1 ? 21 : 6;
            for (int c = 1; c <= columns; ++c)
                input.BindNext(s, c);
            try {
                s.Execute(); // a second row of the same ID is refused by the key
                patients += table == 0;
                messungen += table == 1;
            } catch (const TOstivError&) {
            }
            s.Reset();
        }
        source.Commit();

        // Every reader reads every row.
        const std::vector<TPatient> ps = ListPatients(source);
        Check(static_cast<int>(ps.size()) == patients);
        for (const TPatient& p : ps)
            CheckPatient(p);
        const std::vector<TMessung> ms = ListMessungen(source);
        Check(static_cast<int>(ms.size()) == messungen);
        for (const TMessung& m : ms) {
            CheckMessung(m);
            TDataList list(TDataList::KeepTimestamps());
            try {
                FillDataList(list, m, LoadMesswerte(source, m.ID));
                Check(EvaluationBlocker(m).empty());
            } catch (const TOstivError&) {
                // a blocker, or raw values the strict reader refuses
            }
        }
        Check(ListMessungenWithCounts(source).size() == ms.size());
        ListSessions(source);
        CountMesswerte(source);
        std::ostringstream out, problems;
        WriteListing(source, out, problems);
    }

    // The import gives a target whose every row reads, or fails and leaves it empty.
    {
        TDatabase target(targetPath);
        target.Execute("PRAGMA synchronous = OFF");
        for (const char* sql : kStrict)
            target.Execute(sql);
        try {
            ImportDatabase(target, sourcePath, true);
        } catch (const TOstivError&) {
            Check(ListPatients(target).empty() && ListMessungen(target).empty());
        }
        for (const TPatient& p : ListPatients(target))
            for (const TUnreadableValue& v : p.Unreadable.Values)
                Check(v.Null);
        for (const TMessung& m : ListMessungen(target)) {
            Check(!m.Unreadable.Any());
            LoadMesswerte(target, m.ID); // throws (and so fails) on a value it cannot read
        }
        for (const auto& [id, count] : CountMesswerte(target))
            LoadMesswerte(target, id);
    }
    std::filesystem::remove(sourcePath);
    std::filesystem::remove(targetPath);
    return 0;
}

#include "store/store.h"

#include "store/logger.h"
#include "store/ostiv_error.h"
#include "store/text_encoding.h"

#include <algorithm>
#include <strings.h>
#include <sys/stat.h>

namespace ostiv {

namespace {

// Reads the values of one row; what cannot be read is listed in the row's damage and left at
// the fallback.
class TValueReader
{
public:
    TValueReader(const TStatement& q, TRowDamage& damage) : m_q(q), m_damage(damage) {}

    int32_t Int(int column, const char* name, int64_t min, int64_t max, int32_t fallback)
    {
        std::string problem;
        const std::optional<int64_t> value = m_q.TryInt64(column, &problem);
        if (value && *value >= min && *value <= max)
            return static_cast<int32_t>(*value);
        if (value)
            problem = "'" + m_q.Shown(column) + "' liegt außerhalb des gültigen Bereichs " +
                      std::to_string(min) + " bis " + std::to_string(max);
        Note(column, name, std::move(problem));
        return fallback;
    }

    bool Flag(int column, const char* name)
    {
        std::string problem;
        if (const std::optional<int64_t> value = m_q.TryInt64(column, &problem))
            return *value != 0;
        Note(column, name, std::move(problem));
        return false;
    }

    double Real(int column, const char* name)
    {
        std::string problem;
        if (const std::optional<double> value = m_q.TryFloat(column, &problem))
            return *value;
        Note(column, name, std::move(problem));
        return 0.0;
    }

    TDateTime Date(int column, const char* name)
    {
        std::string problem;
        if (std::optional<TDateTime> value = m_q.TryDateTime(column, &problem)) {
            value->Hour = value->Minute = value->Second = value->Millisecond = 0;
            return *value;
        }
        Note(column, name, std::move(problem));
        return kInvalidDateTime;
    }

    // Text that the schema requires: NULL is a gap the row may not have (a file without the
    // constraint); it reads as "".
    std::string RequiredText(int column, const char* name)
    {
        if (m_q.IsNull(column))
            Note(column, name, "kein Wert (NULL)");
        return m_q.Text(column);
    }

    // "yyyy-mm-dd hh:mm:ss" exactly, the stored form of a measurement's date.
    TDateTime IsoDateTime(int column, const char* name)
    {
        if (!m_q.IsNull(column))
            if (const auto parsed = ParseIsoDateTime(m_q.Text(column)))
                return *parsed;
        Note(column, name,
             m_q.IsNull(column) ? std::string("kein Wert (NULL)")
                                : "'" + m_q.Shown(column) + "' ist kein gültiges Datum und Zeit");
        return kInvalidDateTime;
    }

private:
    void Note(int column, const char* name, std::string problem)
    {
        m_damage.Values.push_back({name, std::move(problem), m_q.IsNull(column)});
    }

    const TStatement& m_q;
    TRowDamage& m_damage;
};

constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kInt32Min = INT32_MIN;

TPatient ReadPatient(const TStatement& q)
{
    TPatient p;
    p.ID = q.Text("ID");
    p.StoredID = q.Raw("ID");
    p.Unreadable.Table = "Patienten";
    p.Unreadable.Key = "ID \"" + p.ID + "\"";
    TValueReader read(q, p.Unreadable);
    p.Name = q.Text("Name");
    p.Vorname = q.Text("Vorname");
    p.Geburtsdatum = read.Date(q.ColumnIndex("Geburtsdatum"), "Geburtsdatum");
    p.Geschlecht = q.Text("Geschlecht");
    p.Groesse = read.Int(q.ColumnIndex("Groesse"), "Groesse", 0, kInt32Max, 0);
    p.Gewicht = read.Int(q.ColumnIndex("Gewicht"), "Gewicht", 0, kInt32Max, 0);
    p.Einordnung = q.Text("Einordnung");
    p.Befunde = q.Text("Befunde");
    p.Bemerkungen = q.Text("Bemerkungen");
    return p;
}

// The column positions of a "SELECT * FROM Messungen" result, found once per query: a list of
// tens of thousands of rows must not search the names for every value.
struct TMessungColumns
{
    explicit TMessungColumns(const TStatement& q)
        : id(q.ColumnIndex("ID")), session(q.ColumnIndex("Session")),
          programm(q.ColumnIndex("Programm")), patient(q.ColumnIndex("Patient")),
          gewicht(q.ColumnIndex("Gewicht")), datum(q.ColumnIndex("Datum")),
          name(q.ColumnIndex("Name")), bemerkungen(q.ColumnIndex("Bemerkungen")),
          messdauer(q.ColumnIndex("Messdauer")), feedback(q.ColumnIndex("Optisches_Feedback")),
          zoom(q.ColumnIndex("Zoom")), aufloesung(q.ColumnIndex("Aufloesung")),
          lo(q.ColumnIndex("Nullval_lo")), ro(q.ColumnIndex("Nullval_ro")),
          lu(q.ColumnIndex("Nullval_lu")), ru(q.ColumnIndex("Nullval_ru")),
          devX(q.ColumnIndex("Deviation_X")), devY(q.ColumnIndex("Deviation_Y")),
          unter(q.ColumnIndex("UnterGrenze")), ober(q.ColumnIndex("OberGrenze")),
          zusatz(q.ColumnIndex("ZusatzDaten"))
    {
    }
    int id, session, programm, patient, gewicht, datum, name, bemerkungen, messdauer, feedback,
        zoom, aufloesung, lo, ro, lu, ru, devX, devY, unter, ober, zusatz;
};

TMessung ReadMessung(const TStatement& q, const TMessungColumns& c)
{
    TMessung m;
    m.Unreadable.Table = "Messungen";
    m.Unreadable.Key = "ID " + q.Shown(c.id);
    TValueReader read(q, m.Unreadable);
    m.ID = read.Int(c.id, "ID", kInt32Min, kInt32Max, 0);
    m.Session = read.Int(c.session, "Session", kInt32Min, kInt32Max, 0);
    m.Programm = read.RequiredText(c.programm, "Programm");
    m.Patient = read.RequiredText(c.patient, "Patient");
    m.StoredPatient = q.Raw(c.patient);
    m.Gewicht = read.Int(c.gewicht, "Gewicht", 0, kInt32Max, 0);
    // One unreadable date (one an old conversion left as it was) must not hide the others: the
    // row is listed without it.
    m.Datum = read.IsoDateTime(c.datum, "Datum");
    m.Name = read.RequiredText(c.name, "Name");
    m.Bemerkungen = q.Text(c.bemerkungen); // NULL reads as ""
    m.Messdauer = read.Int(c.messdauer, "Messdauer", 0, kInt32Max, 0);
    m.Optisches_Feedback = read.Flag(c.feedback, "Optisches_Feedback");
    m.Zoom = read.Int(c.zoom, "Zoom", 1, 64, 1);
    m.Aufloesung = read.Int(c.aufloesung, "Aufloesung", 0, kInt32Max, 0);
    m.Nullval_lo = read.Int(c.lo, "Nullval_lo", kInt32Min, kInt32Max, 0);
    m.Nullval_ro = read.Int(c.ro, "Nullval_ro", kInt32Min, kInt32Max, 0);
    m.Nullval_lu = read.Int(c.lu, "Nullval_lu", kInt32Min, kInt32Max, 0);
    m.Nullval_ru = read.Int(c.ru, "Nullval_ru", kInt32Min, kInt32Max, 0);
    m.Deviation_X = read.Real(c.devX, "Deviation_X");
    m.Deviation_Y = read.Real(c.devY, "Deviation_Y");
    // A bound outside the samples evaluates the whole recording (the list ignores it); so does
    // one that cannot be read, with the message that says so.
    m.UnterGrenze = read.Int(c.unter, "UnterGrenze", kInt32Min, kInt32Max, 0);
    m.OberGrenze = read.Int(c.ober, "OberGrenze", kInt32Min, kInt32Max, -1);
    m.ZusatzDaten = q.Text(c.zusatz);
    return m;
}

// A 32-bit key of a column that SQL groups or counts by; nullopt for one that cannot be read
// (its rows belong to no readable measurement).
std::optional<int32_t> Key32(const TStatement& q, int column)
{
    const std::optional<int64_t> value = q.TryInt64(column, nullptr);
    if (!value || q.IsNull(column) || *value < kInt32Min || *value > kInt32Max)
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

std::vector<TMesswert> ReadMesswerte(TStatement& q)
{
    std::vector<TMesswert> rows;
    const int t = q.ColumnIndex("Zeitstempel");
    const int lo = q.ColumnIndex("Sensor_lo");
    const int lu = q.ColumnIndex("Sensor_lu");
    const int ro = q.ColumnIndex("Sensor_ro");
    const int ru = q.ColumnIndex("Sensor_ru");
    const int columns[] = {t, lo, lu, ro, ru};
    const char* const names[] = {"Zeitstempel", "Sensor_lo", "Sensor_lu", "Sensor_ro", "Sensor_ru"};
    while (q.Step()) {
        // An empty value read as 0 would be a plausible count or time: no numbers from it.
        for (int i = 0; i < 5; ++i)
            if (q.IsNull(columns[i]))
                throw TOstivError("Messwerte der Messung " + q.Text("Messung") + ", Messwert " +
                                  std::to_string(rows.size() + 1) + ": die Spalte " + names[i] +
                                  " ist leer (NULL).");
        rows.push_back({q.Int(t), q.Int(lo), q.Int(lu), q.Int(ro), q.Int(ru)});
    }
    return rows;
}

const TFieldValue* FindField(const TRecord& record, const std::string& column)
{
    for (const auto& [name, value] : record)
        if (strcasecmp(name.c_str(), column.c_str()) == 0)
            return &value;
    return nullptr;
}

// Text that is not UTF-8 (a key read from a file written on Windows) is written byte for byte.
bool IsBytes(const TFieldValue* value)
{
    return value && value->kind == TFieldValue::Kind::Text && !IsValidUtf8(value->text);
}

const char* Placeholder(const TFieldValue* value)
{
    return IsBytes(value) ? "CAST(? AS TEXT)" : "?";
}

void BindField(TStatement& s, int index, const TFieldValue* value)
{
    // A field the record does not fill is written as the empty string, never NULL.
    if (!value) {
        s.Bind(index, std::string_view());
        return;
    }
    switch (value->kind) {
    case TFieldValue::Kind::Text:
        if (IsBytes(value))
            s.BindBytes(index, value->text);
        else
            s.Bind(index, value->text);
        break;
    case TFieldValue::Kind::Integer:
        s.Bind(index, value->integer);
        break;
    case TFieldValue::Kind::Real:
        s.Bind(index, value->real);
        break;
    case TFieldValue::Kind::Null:
        s.BindNull(index);
        break;
    }
}

// The schema version of an open or attached database ("main", "imp_db") as (text, number):
// ("0.0", 0) without a version table, as the version check reads it.
std::pair<std::string, int> SchemaVersion(TDatabase& db, const std::string& schema)
{
    const std::string prefix = QuoteIdentifier(schema) + ".";
    bool hasInfo = false;
    {
        TStatement q(db, "SELECT name FROM " + prefix + "sqlite_master");
        while (q.Step())
            hasInfo = hasInfo || strcasecmp(q.Text(0).c_str(), "DatabaseInfo") == 0;
    }
    if (!hasInfo)
        return {"0.0", 0};
    TStatement q(db, "SELECT * FROM " + prefix + "DatabaseInfo");
    if (!q.Step())
        throw TOstivError("Die Datenbankinformationen sind Fehlerhaft");
    return {q.Text("Version"), q.Int("IntVersion")};
}

// The forms in which a text key may be stored: its own bytes, then the Windows-1252 bytes that
// read as the same text.
std::vector<std::string> StoredKeyForms(const std::string& key)
{
    std::vector<std::string> forms{key};
    if (std::optional<std::string> legacy = Utf8ToWindows1252(key); legacy && *legacy != key)
        forms.push_back(std::move(*legacy));
    return forms;
}

std::string PatientMissing(const std::string& key)
{
    return "Der Patient \"" + DatabaseTextToUtf8(key) + "\" existiert nicht.";
}

// Runs "SELECT * FROM Patienten WHERE ID = CAST(? AS TEXT)" for each form of the key and hands the
// first row found to read.
template <class Read>
auto ReadPatientRow(TDatabase& db, const std::string& key, Read read)
    -> std::optional<decltype(read(std::declval<TStatement&>()))>
{
    TStatement q(db, "SELECT * FROM Patienten WHERE ID = CAST(? AS TEXT)");
    for (const std::string& form : StoredKeyForms(key)) {
        q.BindBytes(1, form);
        if (q.Step())
            return read(q);
        q.Reset();
    }
    return std::nullopt;
}

// Source measurements whose ID the target uses for a measurement of another patient or date.
constexpr const char* kCollidingMeasurements =
    "FROM imp_db.Messungen s JOIN main.Messungen t ON t.ID = s.ID WHERE s.Patient IS NOT "
    "t.Patient OR s.Datum IS NOT t.Datum";

// Logs each source measurement the import leaves out because its number is taken; returns how
// many.
int64_t ReportCollidingMeasurements(TDatabase& db)
{
    TStatement q(db, std::string("SELECT s.ID, s.Patient, s.Datum, t.Patient, t.Datum ") +
                         kCollidingMeasurements + " ORDER BY s.ID");
    int64_t count = 0;
    while (q.Step()) {
        ++count;
        ModuleLogger().LogWarning(
            "Import: Die Messung " + q.Text(0) + " (Patient " + q.Text(1) + ", " + q.Text(2) +
            ") wurde nicht übernommen, weil ihre ID in der Zieldatenbank schon für eine andere "
            "Messung vergeben ist (Patient " +
            q.Text(3) + ", " + q.Text(4) + ").");
    }
    return count;
}

// Reads every source row the import would copy as the programs read it, and notes in the
// temporary skip tables those that cannot be read: a patient with such a value (and their
// measurements), a measurement with such a value (and its raw values), and the raw values of a
// measurement of which one row holds a value that is no 32-bit whole number. A measurement is
// copied whole or not at all: a rebuilt recording with gaps would give wrong numbers.
template <class Report>
void FindUnreadableImportRows(TDatabase& db, bool measurements, const Report& unreadable)
{
    TStatement skipPatient(db, "INSERT OR IGNORE INTO temp.ostiv_skip_patienten VALUES (?)");
    TStatement skipMessung(db, "INSERT OR IGNORE INTO temp.ostiv_skip_messungen VALUES (?)");
    TStatement skipMesswerte(db, "INSERT OR IGNORE INTO temp.ostiv_skip_messwerte VALUES (?)");
    std::vector<std::string> skippedPatients; // stored bytes of their IDs
    {
        TStatement q(db, "SELECT rowid AS ostiv_rowid, * FROM imp_db.Patienten WHERE ID NOT IN "
                         "(SELECT ID FROM main.Patienten)");
        const int rowid = q.ColumnIndex("ostiv_rowid");
        while (q.Step()) {
            const TPatient p = ReadPatient(q);
            // The columns of Patienten may be empty (NULL): copied so, they do the target no
            // harm; a value that is there and cannot be read does.
            bool damaged = false;
            for (const TUnreadableValue& v : p.Unreadable.Values) {
                if (v.Null)
                    continue;
                unreadable(p.Unreadable.Message(v) + "; der Patient wird nicht übernommen.");
                damaged = true;
            }
            if (!damaged)
                continue;
            skipPatient.Bind(1, q.Int64(rowid)).Execute();
            skipPatient.Reset();
            skippedPatients.push_back(p.StoredID);
        }
    }
    if (!measurements)
        return;
    {
        TStatement q(db, "SELECT rowid AS ostiv_rowid, * FROM imp_db.Messungen WHERE ID NOT IN "
                         "(SELECT ID FROM main.Messungen)");
        const int rowid = q.ColumnIndex("ostiv_rowid");
        const TMessungColumns columns(q);
        while (q.Step()) {
            const TMessung m = ReadMessung(q, columns);
            bool skip = false;
            for (const std::string& message : m.Unreadable.Messages()) {
                unreadable(message + "; die Messung wird nicht übernommen.");
                skip = true;
            }
            if (!skip && std::find(skippedPatients.begin(), skippedPatients.end(),
                                   m.StoredPatient) != skippedPatients.end()) {
                unreadable("Tabelle Messungen, " + m.Unreadable.Key +
                           ": Die Messung wird nicht übernommen, weil ihr Patient \"" + m.Patient +
                           "\" nicht übernommen wird.");
                skip = true;
            }
            if (!skip)
                continue;
            skipMessung.Bind(1, q.Int64(rowid)).Execute();
            skipMessung.Reset();
            // Its raw values would wait in the target for a measurement of the same number.
            if (const std::optional<int64_t> id = q.TryInt64(columns.id, nullptr)) {
                skipMesswerte.Bind(1, *id).Execute();
                skipMesswerte.Reset();
            }
        }
    }
    // Only the rows that fail the check come back: the sound ones cost one pass in SQLite.
    static const char* const kColumns[] = {"Messung",   "Zeitstempel", "Sensor_lo",
                                           "Sensor_lu", "Sensor_ro",   "Sensor_ru"};
    std::string sound;
    for (const char* c : kColumns)
        sound += std::string(sound.empty() ? "" : " AND ") + "typeof(" + c + ") = 'integer' AND " +
                 c + " BETWEEN -2147483648 AND 2147483647";
    // (The skip of a measurement's raw values is by its number; a row whose Messung is no
    // number belongs to no measurement and is not copied either.)
    TStatement q(db, "SELECT Messung, Zeitstempel, Sensor_lo, Sensor_lu, Sensor_ro, Sensor_ru "
                     "FROM imp_db.Messwerte WHERE Messung NOT IN (SELECT DISTINCT Messung FROM "
                     "main.Messwerte) AND NOT (" +
                         sound + ") ORDER BY Messung, rowid");
    std::string current, first;
    int64_t rows = 0;
    const auto flush = [&]() {
        if (rows == 0)
            return;
        unreadable(first +
                   (rows > 1 ? " (und " + std::to_string(rows - 1) + " weitere Zeilen)" : "") +
                   "; die Messung wird mit ihren Messwerten nicht übernommen.");
    };
    while (q.Step()) {
        // SQL's test is the broad one; the reader of the programs decides (text "12" reads as
        // 12 there, a fraction is cut as SQLite's CAST cuts it).
        std::string problem;
        int column = 0;
        for (; column < 6; ++column) {
            const std::optional<int64_t> v = q.TryInt64(column, &problem);
            if (!v || q.IsNull(column))
                break;
            if (*v < INT32_MIN || *v > INT32_MAX) {
                problem = "'" + q.Shown(column) + "' ist kein gültiger Integerwert (zu groß)";
                break;
            }
        }
        if (column == 6)
            continue;
        const std::string messung = q.Shown(0);
        if (messung != current) {
            flush();
            current = messung;
            rows = 0;
            first = "Tabelle Messwerte, Messung " + messung + ", Zeitstempel " + q.Shown(1) +
                    ", Spalte " + kColumns[column] + ": " + problem;
        }
        ++rows;
        if (const std::optional<int64_t> id = q.TryInt64(0, nullptr); id && !q.IsNull(0)) {
            skipMesswerte.Bind(1, *id).Execute();
            skipMesswerte.Reset();
            // Its measurement row goes with them: a measurement without its samples is no use.
            TStatement row(db, "INSERT OR IGNORE INTO temp.ostiv_skip_messungen SELECT rowid FROM "
                               "imp_db.Messungen WHERE ID = ?");
            row.Bind(1, *id).Execute();
        }
    }
    flush();
}

void DeleteOrphans(TDatabase& db, bool messungen)
{
    if (messungen)
        db.Execute("DELETE FROM Messungen WHERE Patient NOT IN (SELECT ID FROM Patienten)");
    db.Execute("DELETE FROM Messwerte WHERE Messung NOT IN (SELECT ID FROM Messungen)");
}

} // namespace

// --- Unreadable values ------------------------------------------------------------------------

bool TRowDamage::Readable(std::string_view column) const
{
    for (const TUnreadableValue& v : Values)
        if (strcasecmp(v.Column.c_str(), std::string(column).c_str()) == 0)
            return false;
    return true;
}

void TRowDamage::Forget(std::string_view column)
{
    std::erase_if(Values, [&](const TUnreadableValue& v) {
        return strcasecmp(v.Column.c_str(), std::string(column).c_str()) == 0;
    });
}

std::string TRowDamage::Message(const TUnreadableValue& value) const
{
    return "Tabelle " + Table + ", " + Key + ", Spalte " + value.Column + ": " + value.Problem;
}

std::vector<std::string> TRowDamage::Messages() const
{
    std::vector<std::string> messages;
    for (const TUnreadableValue& v : Values)
        messages.push_back(Message(v));
    return messages;
}

std::string EvaluationBlocker(const TMessung& messung)
{
    // Without its own zero values a measurement would be rebuilt with made-up ones: numbers
    // that look plausible and are wrong.
    static const char* const kNeeded[] = {"ID", "Nullval_lo", "Nullval_ro", "Nullval_lu",
                                          "Nullval_ru"};
    std::string blocker;
    for (const TUnreadableValue& v : messung.Unreadable.Values)
        for (const char* needed : kNeeded)
            if (strcasecmp(v.Column.c_str(), needed) == 0)
                blocker += (blocker.empty() ? "" : "; ") + messung.Unreadable.Message(v);
    return blocker;
}

TPatient PatientFromRow(const TStatement& q)
{
    return ReadPatient(q);
}

std::string MakePatientId(const std::string& name, const std::string& vorname,
                          const TDateTime& geburtsdatum)
{
    return name + "_" + vorname + "_" + FormatShortDate(geburtsdatum);
}

// --- Record macros --------------------------------------------------------------------------

void InsertRecord(TDatabase& db, const std::string& table, const TRecord& record)
{
    const std::vector<std::string> columns = db.Columns(table);
    std::string sql = "INSERT INTO " + QuoteIdentifier(table) + " (";
    std::string values;
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + QuoteIdentifier(columns[i]);
        values += std::string(i ? ", " : "") + Placeholder(FindField(record, columns[i]));
    }
    sql += ") VALUES (" + values + ")";
    TStatement insert(db, sql);
    for (size_t i = 0; i < columns.size(); ++i)
        BindField(insert, static_cast<int>(i + 1), FindField(record, columns[i]));
    insert.Execute();
}

void UpdateRecord(TDatabase& db, const std::string& table, const TRecord& record,
                  const std::string& keyColumn, const TRowDamage* keep)
{
    const TFieldValue* key = FindField(record, keyColumn);
    if (!key)
        throw TOstivError("Feld '" + keyColumn + "' nicht gefunden");
    std::vector<std::string> columns;
    for (std::string& column : db.Columns(table))
        if (keep == nullptr || keep->Readable(column))
            columns.push_back(std::move(column));
    std::string sql = "UPDATE " + QuoteIdentifier(table) + " SET ";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + QuoteIdentifier(columns[i]) + " = " +
               Placeholder(FindField(record, columns[i]));
    sql += " WHERE " + QuoteIdentifier(keyColumn) + " = " + Placeholder(key);
    TStatement update(db, sql);
    for (size_t i = 0; i < columns.size(); ++i)
        BindField(update, static_cast<int>(i + 1), FindField(record, columns[i]));
    BindField(update, static_cast<int>(columns.size() + 1), key);
    update.Execute();
}

TRecord ToRecord(const TPatient& p)
{
    return {
        {"ID", TFieldValue::Of(p.ID)},
        {"Name", TFieldValue::Of(p.Name)},
        {"Vorname", TFieldValue::Of(p.Vorname)},
        {"Geburtsdatum", TFieldValue::Of(FormatIsoDate(p.Geburtsdatum))},
        {"Geschlecht", TFieldValue::Of(p.Geschlecht)},
        {"Groesse", TFieldValue::Of(int64_t{p.Groesse})},
        {"Gewicht", TFieldValue::Of(int64_t{p.Gewicht})},
        {"Einordnung", TFieldValue::Of(p.Einordnung)},
        {"Befunde", TFieldValue::Of(p.Befunde)},
        {"Bemerkungen", TFieldValue::Of(p.Bemerkungen)},
    };
}

TRecord ToRecord(const TMessung& m)
{
    return {
        {"ID", TFieldValue::Of(int64_t{m.ID})},
        {"Session", TFieldValue::Of(int64_t{m.Session})},
        {"Programm", TFieldValue::Of(m.Programm)},
        {"Patient", TFieldValue::Of(m.StoredPatient.empty() ? m.Patient : m.StoredPatient)},
        {"Gewicht", TFieldValue::Of(int64_t{m.Gewicht})},
        {"Datum", TFieldValue::Of(FormatIsoDateTime(m.Datum))},
        {"Name", TFieldValue::Of(m.Name)},
        {"Bemerkungen", TFieldValue::Of(m.Bemerkungen)},
        {"Messdauer", TFieldValue::Of(int64_t{m.Messdauer})},
        {"Optisches_Feedback", TFieldValue::Of(int64_t{m.Optisches_Feedback ? 1 : 0})},
        {"Zoom", TFieldValue::Of(int64_t{m.Zoom})},
        {"Aufloesung", TFieldValue::Of(int64_t{m.Aufloesung})},
        {"Nullval_lo", TFieldValue::Of(int64_t{m.Nullval_lo})},
        {"Nullval_ro", TFieldValue::Of(int64_t{m.Nullval_ro})},
        {"Nullval_lu", TFieldValue::Of(int64_t{m.Nullval_lu})},
        {"Nullval_ru", TFieldValue::Of(int64_t{m.Nullval_ru})},
        {"Deviation_X", TFieldValue::Of(m.Deviation_X)},
        {"Deviation_Y", TFieldValue::Of(m.Deviation_Y)},
        {"UnterGrenze", TFieldValue::Of(int64_t{m.UnterGrenze})},
        {"OberGrenze", TFieldValue::Of(int64_t{m.OberGrenze})},
        {"ZusatzDaten", TFieldValue::Of(m.ZusatzDaten)},
    };
}

// --- Patienten ------------------------------------------------------------------------------

std::optional<TPatient> LoadPatient(TDatabase& db, const std::string& id)
{
    return ReadPatientRow(db, id, [](const TStatement& q) { return ReadPatient(q); });
}

std::optional<TFieldList> LoadPatientFields(TDatabase& db, const std::string& id)
{
    return ReadPatientRow(db, id, [](const TStatement& q) {
        TFieldList fields;
        for (int i = 0; i < q.ColumnCount(); ++i)
            fields.emplace_back(q.ColumnName(i), q.Text(i));
        return fields;
    });
}

std::optional<std::string> FindStoredPatientId(TDatabase& db, const std::string& id)
{
    return ReadPatientRow(db, id, [](const TStatement& q) { return q.Raw("ID"); });
}

std::vector<TPatient> ListPatients(TDatabase& db)
{
    TStatement q(db, "SELECT * FROM Patienten ORDER BY Name");
    std::vector<TPatient> patients;
    while (q.Step())
        patients.push_back(ReadPatient(q));
    return patients;
}

void InsertPatient(TDatabase& db, const TPatient& patient)
{
    InsertRecord(db, "Patienten", ToRecord(patient));
}

void UpdatePatient(TDatabase& db, const TPatient& patient)
{
    const std::string& key = patient.StoredID.empty() ? patient.ID : patient.StoredID;
    const std::optional<std::string> stored = FindStoredPatientId(db, key);
    if (!stored)
        throw TOstivError(PatientMissing(key));
    // The ID never changes: rewriting it in another encoding would cut it off from its
    // measurements.
    TRecord record = ToRecord(patient);
    for (auto& [column, value] : record)
        if (column == "ID")
            value = TFieldValue::Of(*stored);
    // A value that could not be read stays as it is stored: the record only holds a stand-in.
    UpdateRecord(db, "Patienten", record, "ID", &patient.Unreadable);
    if (db.Changes() == 0)
        throw TOstivError(PatientMissing(key));
}

void UpdatePatientWeight(TDatabase& db, const std::string& id, int32_t kilograms)
{
    const std::optional<std::string> stored = FindStoredPatientId(db, id);
    if (!stored)
        throw TOstivError(PatientMissing(id));
    TStatement q(db, "UPDATE Patienten SET Gewicht = ? WHERE ID = CAST(? AS TEXT)");
    q.Bind(1, kilograms).BindBytes(2, *stored).Execute();
}

void DeletePatient(TDatabase& db, const std::string& id)
{
    TTransaction transaction(db);
    const std::optional<std::string> stored = FindStoredPatientId(db, id);
    if (!stored)
        throw TOstivError(PatientMissing(id));
    TStatement q(db, "DELETE FROM Patienten WHERE ID = CAST(? AS TEXT)");
    q.BindBytes(1, *stored).Execute();
    DeleteOrphans(db, true);
    transaction.Commit();
}

// --- Messungen ------------------------------------------------------------------------------

void InsertMessung(TDatabase& db, const TMessung& messung)
{
    InsertRecord(db, "Messungen", ToRecord(messung));
}

std::vector<TMessung> ListMessungen(TDatabase& db)
{
    TStatement q(db, "SELECT * FROM Messungen ORDER BY Datum");
    const TMessungColumns columns(q);
    std::vector<TMessung> rows;
    while (q.Step())
        rows.push_back(ReadMessung(q, columns));
    return rows;
}

std::vector<std::pair<TMessung, int64_t>> ListMessungenWithCounts(TDatabase& db)
{
    // The counts are grouped once and joined, instead of one count per measurement.
    TStatement q(db, "SELECT m.*, ifnull(c.n, 0) AS ostiv_messwerte FROM Messungen m LEFT JOIN "
                     "(SELECT Messung, count(*) AS n FROM Messwerte GROUP BY Messung) c ON "
                     "c.Messung = m.ID ORDER BY m.Datum");
    const TMessungColumns columns(q);
    const int count = q.ColumnIndex("ostiv_messwerte");
    std::vector<std::pair<TMessung, int64_t>> rows;
    while (q.Step())
        rows.emplace_back(ReadMessung(q, columns), q.Int64(count));
    return rows;
}

std::optional<TMessung> LoadMessung(TDatabase& db, int32_t id)
{
    TStatement q(db, "SELECT * FROM Messungen WHERE ID = ?");
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    return ReadMessung(q, TMessungColumns(q));
}

std::vector<TSessionRow> ListSessions(TDatabase& db)
{
    TStatement q(db, "SELECT DISTINCT Patient, Session, Programm FROM Messungen ORDER BY Datum");
    std::vector<TSessionRow> rows;
    // A run number that cannot be read groups as 0, as its measurements' records hold it.
    while (q.Step())
        rows.push_back({q.Text(0), {Key32(q, 1).value_or(0), q.Text(2)}, q.Raw(0)});
    return rows;
}

void UpdateUnterGrenze(TDatabase& db, int32_t id, int32_t value)
{
    TStatement q(db, "UPDATE Messungen SET UnterGrenze = ? WHERE ID = ?");
    q.Bind(1, value).Bind(2, id).Execute();
}

void UpdateOberGrenze(TDatabase& db, int32_t id, int32_t value)
{
    TStatement q(db, "UPDATE Messungen SET OberGrenze = ? WHERE ID = ?");
    q.Bind(1, value).Bind(2, id).Execute();
}

void DeleteSession(TDatabase& db, int32_t session, const std::string& patient)
{
    TTransaction transaction(db);
    TStatement q(db, "DELETE FROM Messungen WHERE Session = ? AND Patient = CAST(? AS TEXT)");
    int64_t deleted = 0;
    for (const std::string& form : StoredKeyForms(patient)) {
        q.Bind(1, session).BindBytes(2, form).Execute();
        deleted = db.Changes();
        if (deleted > 0)
            break;
    }
    if (deleted == 0)
        throw TOstivError("Der Messdurchlauf " + std::to_string(session) + " des Patienten \"" +
                          DatabaseTextToUtf8(patient) + "\" existiert nicht.");
    DeleteOrphans(db, false);
    transaction.Commit();
}

// --- Messwerte ------------------------------------------------------------------------------

void InsertMesswerte(TDatabase& db, int32_t messung, const std::vector<TMesswert>& rows)
{
    TStatement insert(db, "INSERT INTO Messwerte (Messung, Zeitstempel, Sensor_lo, Sensor_lu, "
                          "Sensor_ro, Sensor_ru) VALUES (?, ?, ?, ?, ?, ?)");
    for (const TMesswert& r : rows) {
        insert.Bind(1, messung)
            .Bind(2, r.Timestamp)
            .Bind(3, r.Sensor_lo)
            .Bind(4, r.Sensor_lu)
            .Bind(5, r.Sensor_ro)
            .Bind(6, r.Sensor_ru)
            .Execute();
    }
}

std::vector<TMesswert> LoadMesswerte(TDatabase& db, int32_t messung)
{
    // rowid order is the order of saving; without it the engine may return any order.
    TStatement q(db, "SELECT * FROM Messwerte WHERE Messung = ? ORDER BY rowid");
    q.Bind(1, messung);
    return ReadMesswerte(q);
}

std::vector<TMesswert> LoadMesswerteByTime(TDatabase& db, int32_t messung)
{
    TStatement q(db, "SELECT * FROM Messwerte WHERE Messung = ? ORDER BY ZeitStempel");
    q.Bind(1, messung);
    return ReadMesswerte(q);
}

std::vector<std::pair<int32_t, int64_t>> CountMesswerte(TDatabase& db)
{
    TStatement q(db, "SELECT Messung, count(*) FROM Messwerte GROUP BY Messung");
    std::vector<std::pair<int32_t, int64_t>> counts;
    while (q.Step())
        if (const std::optional<int32_t> messung = Key32(q, 0))
            counts.emplace_back(*messung, q.Int64(1));
    return counts;
}

std::vector<std::string> MesswerteColumns(TDatabase& db)
{
    TStatement q(db, "SELECT * FROM Messwerte WHERE 0 = 1");
    std::vector<std::string> names;
    for (int i = 0; i < q.ColumnCount(); ++i)
        names.push_back(q.ColumnName(i));
    return names;
}

namespace {

// The writes of one save, inside the caller's transaction.
void WriteMeasurement(TDatabase& db, const TMessung& messung, const std::vector<TMesswert>& rows,
                      int32_t patientKilograms)
{
    InsertMessung(db, messung);
    InsertMesswerte(db, messung.ID, rows);
    if (patientKilograms > 0) {
        // The weight goes to the person's row while it is there; a recording is never refused
        // over it.
        const std::string& key =
            messung.StoredPatient.empty() ? messung.Patient : messung.StoredPatient;
        if (FindStoredPatientId(db, key))
            UpdatePatientWeight(db, key, patientKilograms);
    }
}

} // namespace

void SaveMeasurement(TDatabase& db, const TMessung& messung, const std::vector<TMesswert>& rows,
                     int32_t patientKilograms)
{
    TTransaction transaction(db);
    WriteMeasurement(db, messung, rows, patientKilograms);
    transaction.Commit();
}

TMessung SaveNewMeasurement(TDatabase& db, TMessung messung, const std::vector<TMesswert>& rows,
                            int32_t patientKilograms)
{
    // Chosen inside the transaction, so that no other program takes the number in between.
    TTransaction transaction(db);
    messung.ID = FreeMessungId(db, messung.ID);
    if (messung.StoredPatient.empty()) {
        if (std::optional<std::string> stored = FindStoredPatientId(db, messung.Patient))
            messung.StoredPatient = std::move(*stored);
    }
    WriteMeasurement(db, messung, rows, patientKilograms);
    transaction.Commit();
    return messung;
}

// --- Numbers for new rows -------------------------------------------------------------------

namespace {

int32_t NextFree(TDatabase& db, int32_t drawn, const char* usedSql)
{
    TStatement used(db, usedSql);
    // Every file holds far fewer rows than there are numbers, so this ends.
    for (uint32_t n = static_cast<uint32_t>(drawn) & 0x7FFFFFFFu;; n = (n + 1) & 0x7FFFFFFFu) {
        used.Bind(1, static_cast<int64_t>(n));
        const bool taken = used.Step();
        used.Reset();
        if (!taken)
            return static_cast<int32_t>(n);
    }
}

} // namespace

int32_t FreeMessungId(TDatabase& db, int32_t drawn)
{
    // Raw values left by an import or an old program count too: they would join the new row.
    return NextFree(db, drawn,
                    "SELECT 1 WHERE EXISTS (SELECT 1 FROM Messungen WHERE ID = ?1) OR EXISTS "
                    "(SELECT 1 FROM Messwerte WHERE Messung = ?1)");
}

int32_t FreeSessionId(TDatabase& db, int32_t drawn)
{
    return NextFree(db, drawn, "SELECT 1 FROM Messungen WHERE Session = ?1 LIMIT 1");
}

// --- Import ---------------------------------------------------------------------------------

TImportResult ImportDatabase(TDatabase& db, const std::string& sourcePath, bool measurements)
{
    // ATTACH would create a missing file; an import must never leave a stray empty database.
    struct stat st
    {
    };
    if (::stat(sourcePath.c_str(), &st) != 0)
        throw TOstivError("Die Datenbankdatei \"" + sourcePath + "\" existiert nicht.");
    TStatement attach(db, "ATTACH DATABASE ? AS imp_db");
    attach.Bind(1, sourcePath).Execute();

    struct Detach
    {
        TDatabase& db;
        ~Detach()
        {
            try {
                db.Execute("DETACH DATABASE imp_db");
            } catch (...) {
                // Nothing is left to undo; a failed detach ends with the connection.
            }
        }
    } detach{db};

    // Rows are copied column by column: a source of another schema version would land in the
    // wrong columns (or in date formats the target cannot read), so it is refused outright.
    const auto source = SchemaVersion(db, "imp_db");
    const auto target = SchemaVersion(db, "main");
    if (source.second != target.second)
        throw TOstivError("Die Datenbank \"" + sourcePath + "\" hat die Version " + source.first +
                          ", die geöffnete Datenbank die Version " + target.first +
                          ". Es können nur Datenbanken derselben Version importiert werden. Bitte "
                          "öffnen Sie die zu importierende Datenbank zuerst mit diesem Programm, "
                          "damit sie auf den aktuellen Stand gebracht wird.");

    TImportResult result;
    TTransaction transaction(db);
    // The rows that stay behind, by their place in the source (temporary, gone with the
    // connection; a failed import rolls them back with everything else).
    db.Execute("CREATE TEMP TABLE ostiv_skip_patienten (r INTEGER PRIMARY KEY)");
    db.Execute("CREATE TEMP TABLE ostiv_skip_messungen (r INTEGER PRIMARY KEY)");
    db.Execute("CREATE TEMP TABLE ostiv_skip_messwerte (messung INTEGER PRIMARY KEY)");
    const auto unreadable = [&](const std::string& message) {
        ModuleLogger().LogWarning("Import: " + message);
        result.UnlesbareMeldungen.push_back(message);
        ++result.UnlesbareZeilen;
    };
    FindUnreadableImportRows(db, measurements, unreadable);
    db.Execute("INSERT INTO Patienten SELECT * FROM imp_db.Patienten WHERE ID NOT IN (SELECT ID "
               "FROM Patienten) AND rowid NOT IN (SELECT r FROM temp.ostiv_skip_patienten)");
    result.Patienten = db.Changes();
    if (measurements) {
        result.UebersprungeneMessungen = ReportCollidingMeasurements(db);
        db.Execute("INSERT INTO Messungen SELECT * FROM imp_db.Messungen WHERE ID NOT IN (SELECT "
                   "ID FROM Messungen) AND rowid NOT IN (SELECT r FROM temp.ostiv_skip_messungen)");
        result.Messungen = db.Changes();
        db.Execute(std::string("INSERT INTO Messwerte SELECT * FROM imp_db.Messwerte WHERE Messung "
                               "NOT IN (SELECT DISTINCT Messung FROM Messwerte) AND Messung NOT "
                               "IN (SELECT messung FROM temp.ostiv_skip_messwerte) AND "
                               "typeof(Messung) = 'integer' AND Messung NOT IN (SELECT s.ID ") +
                   kCollidingMeasurements + ")");
        result.Messwerte = db.Changes();
    }
    db.Execute("DROP TABLE temp.ostiv_skip_patienten");
    db.Execute("DROP TABLE temp.ostiv_skip_messungen");
    db.Execute("DROP TABLE temp.ostiv_skip_messwerte");
    transaction.Commit();
    return result;
}

} // namespace ostiv

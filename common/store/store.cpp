#include "store/store.h"

#include "store/logger.h"
#include "store/ostiv_error.h"
#include "store/text_encoding.h"

#include <strings.h>
#include <sys/stat.h>

namespace ostiv {

namespace {

TPatient ReadPatient(const TStatement& q)
{
    TPatient p;
    p.ID = q.Text("ID");
    p.StoredID = q.Raw("ID");
    p.Name = q.Text("Name");
    p.Vorname = q.Text("Vorname");
    p.Geburtsdatum = q.Date("Geburtsdatum");
    p.Geschlecht = q.Text("Geschlecht");
    p.Groesse = q.Int("Groesse");
    p.Gewicht = q.Int("Gewicht");
    p.Einordnung = q.Text("Einordnung");
    p.Befunde = q.Text("Befunde");
    p.Bemerkungen = q.Text("Bemerkungen");
    return p;
}

// A Datum that does not parse reads as kInvalidDateTime with a warning; datumReadable, when given,
// tells which.
TMessung ReadMessung(const TStatement& q, bool* datumReadable = nullptr)
{
    TMessung m;
    m.ID = q.Int("ID");
    m.Session = q.Int("Session");
    m.Programm = q.Text("Programm");
    m.Patient = q.Text("Patient");
    m.StoredPatient = q.Raw("Patient");
    m.Gewicht = q.Int("Gewicht");
    const std::string datum = q.Text("Datum");
    const auto parsed = ParseIsoDateTime(datum);
    if (datumReadable != nullptr)
        *datumReadable = parsed.has_value();
    if (parsed) {
        m.Datum = *parsed;
    } else {
        // One unreadable row (a date an old conversion left as it was) must not hide the
        // others: it is listed without a date.
        m.Datum = kInvalidDateTime;
        ModuleLogger().LogWarning("Messung " + std::to_string(m.ID) + ": '" + datum +
                                  "' ist kein gültiges Datum und Zeit; die Messung wird ohne "
                                  "Datum aufgeführt.");
    }
    m.Name = q.Text("Name");
    m.Bemerkungen = q.Text("Bemerkungen"); // NULL reads as ""
    m.Messdauer = q.Int("Messdauer");
    m.Optisches_Feedback = q.Int64("Optisches_Feedback") != 0;
    m.Zoom = q.Int("Zoom");
    m.Aufloesung = q.Int("Aufloesung");
    m.Nullval_lo = q.Int("Nullval_lo");
    m.Nullval_ro = q.Int("Nullval_ro");
    m.Nullval_lu = q.Int("Nullval_lu");
    m.Nullval_ru = q.Int("Nullval_ru");
    m.Deviation_X = q.Float("Deviation_X");
    m.Deviation_Y = q.Float("Deviation_Y");
    m.UnterGrenze = q.Int("UnterGrenze");
    m.OberGrenze = q.Int("OberGrenze");
    m.ZusatzDaten = q.Text("ZusatzDaten");
    return m;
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

void DeleteOrphans(TDatabase& db, bool messungen)
{
    if (messungen)
        db.Execute("DELETE FROM Messungen WHERE Patient NOT IN (SELECT ID FROM Patienten)");
    db.Execute("DELETE FROM Messwerte WHERE Messung NOT IN (SELECT ID FROM Messungen)");
}

} // namespace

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
                  const std::string& keyColumn)
{
    const TFieldValue* key = FindField(record, keyColumn);
    if (!key)
        throw TOstivError("Feld '" + keyColumn + "' nicht gefunden");
    const std::vector<std::string> columns = db.Columns(table);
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
    UpdateRecord(db, "Patienten", record, "ID");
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
    std::vector<TMessung> rows;
    while (q.Step())
        rows.push_back(ReadMessung(q));
    return rows;
}

std::vector<TMessungRow> ListMessungenLenient(TDatabase& db)
{
    TStatement q(db, "SELECT * FROM Messungen ORDER BY Datum");
    std::vector<TMessungRow> rows;
    while (q.Step()) {
        TMessungRow row;
        row.messung = ReadMessung(q, &row.datumReadable);
        if (!row.datumReadable)
            row.datumText = q.Text("Datum");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<TMessung> LoadMessung(TDatabase& db, int32_t id)
{
    TStatement q(db, "SELECT * FROM Messungen WHERE ID = ?");
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    return ReadMessung(q);
}

std::vector<TSessionRow> ListSessions(TDatabase& db)
{
    TStatement q(db, "SELECT DISTINCT Patient, Session, Programm FROM Messungen ORDER BY Datum");
    std::vector<TSessionRow> rows;
    while (q.Step())
        rows.push_back({q.Text(0), {q.Int(1), q.Text(2)}, q.Raw(0)});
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
        counts.emplace_back(q.Int(0), q.Int64(1));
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
    db.Execute("INSERT INTO Patienten SELECT * FROM imp_db.Patienten WHERE ID NOT IN (SELECT ID "
               "FROM Patienten)");
    result.Patienten = db.Changes();
    if (measurements) {
        result.UebersprungeneMessungen = ReportCollidingMeasurements(db);
        db.Execute("INSERT INTO Messungen SELECT * FROM imp_db.Messungen WHERE ID NOT IN (SELECT "
                   "ID FROM Messungen)");
        result.Messungen = db.Changes();
        db.Execute(std::string("INSERT INTO Messwerte SELECT * FROM imp_db.Messwerte WHERE Messung "
                               "NOT IN (SELECT DISTINCT Messung FROM Messwerte) AND Messung NOT "
                               "IN (SELECT s.ID ") +
                   kCollidingMeasurements + ")");
        result.Messwerte = db.Changes();
    }
    transaction.Commit();
    return result;
}

} // namespace ostiv

#include "store.h"

#include "ostiv_error.h"

#include <strings.h>
#include <sys/stat.h>

namespace ostiv {

namespace {

TPatient ReadPatient(const TStatement& q)
{
    TPatient p;
    p.ID = q.Text("ID");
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

// With datumReadable null a Datum that does not parse throws; otherwise it is reported there and
// the record keeps the default date.
TMessung ReadMessung(const TStatement& q, bool* datumReadable = nullptr)
{
    TMessung m;
    m.ID = q.Int("ID");
    m.Session = q.Int("Session");
    m.Programm = q.Text("Programm");
    m.Patient = q.Text("Patient");
    m.Gewicht = q.Int("Gewicht");
    const std::string datum = q.Text("Datum");
    const auto parsed = ParseIsoDateTime(datum);
    if (datumReadable != nullptr)
        *datumReadable = parsed.has_value();
    else if (!parsed)
        throw TOstivError("'" + datum + "' ist kein gültiges Datum und Zeit");
    if (parsed)
        m.Datum = *parsed;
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
    while (q.Step())
        rows.push_back({q.Int(t), q.Int(lo), q.Int(lu), q.Int(ro), q.Int(ru)});
    return rows;
}

const TFieldValue* FindField(const TRecord& record, const std::string& column)
{
    for (const auto& [name, value] : record)
        if (strcasecmp(name.c_str(), column.c_str()) == 0)
            return &value;
    return nullptr;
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
        values += i ? ", ?" : "?";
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
        sql += (i ? ", " : "") + QuoteIdentifier(columns[i]) + " = ?";
    sql += " WHERE " + QuoteIdentifier(keyColumn) + " = ?";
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
        {"Patient", TFieldValue::Of(m.Patient)},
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
    TStatement q(db, "SELECT * FROM Patienten WHERE ID = ?");
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    return ReadPatient(q);
}

std::optional<TFieldList> LoadPatientFields(TDatabase& db, const std::string& id)
{
    TStatement q(db, "SELECT * FROM Patienten WHERE ID = ?");
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    TFieldList fields;
    for (int i = 0; i < q.ColumnCount(); ++i)
        fields.emplace_back(q.ColumnName(i), q.Text(i));
    return fields;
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
    UpdateRecord(db, "Patienten", ToRecord(patient), "ID");
}

void UpdatePatientWeight(TDatabase& db, const std::string& id, int32_t kilograms)
{
    TStatement q(db, "UPDATE Patienten SET Gewicht = ? WHERE ID = ?");
    q.Bind(1, kilograms).Bind(2, id).Execute();
}

void DeletePatient(TDatabase& db, const std::string& id)
{
    TTransaction transaction(db);
    TStatement q(db, "DELETE FROM Patienten WHERE ID = ?");
    q.Bind(1, id).Execute();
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
        rows.push_back({q.Text(0), {q.Int(1), q.Text(2)}});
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

void DeleteSession(TDatabase& db, int32_t session)
{
    TTransaction transaction(db);
    TStatement q(db, "DELETE FROM Messungen WHERE Session = ?");
    q.Bind(1, session).Execute();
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
            .Bind(2, r.Zeitstempel)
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

void SaveMeasurement(TDatabase& db, const TMessung& messung, const std::vector<TMesswert>& rows,
                     int32_t patientKilograms)
{
    TTransaction transaction(db);
    InsertMessung(db, messung);
    InsertMesswerte(db, messung.ID, rows);
    if (patientKilograms > 0)
        UpdatePatientWeight(db, messung.Patient, patientKilograms);
    transaction.Commit();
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

    TImportResult result;
    TTransaction transaction(db);
    db.Execute("INSERT INTO Patienten SELECT * FROM imp_db.Patienten WHERE ID NOT IN (SELECT ID "
               "FROM Patienten)");
    result.Patienten = db.Changes();
    if (measurements) {
        db.Execute("INSERT INTO Messungen SELECT * FROM imp_db.Messungen WHERE ID NOT IN (SELECT "
                   "ID FROM Messungen)");
        result.Messungen = db.Changes();
        db.Execute("INSERT INTO Messwerte SELECT * FROM imp_db.Messwerte WHERE Messung NOT IN "
                   "(SELECT DISTINCT Messung FROM Messwerte)");
        result.Messwerte = db.Changes();
    }
    transaction.Commit();
    return result;
}

} // namespace ostiv

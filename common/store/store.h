#pragma once

#include "platform/platform_sample.h"
#include "store/database.h"
#include "store/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The records of a database file and every statement the programs issue on its tables. Every
// value that comes from outside (IDs, names, paths, remarks) is a bound parameter.

namespace ostiv {

// A stored value that could not be read: text in a number column, a number beyond the column's
// range, no date, NULL where a value belongs. The record holds the column's default in its place
// (0, an invalid date), and the programs show "--" for it; one bad value never hides the row, and
// one bad row never hides the others.
struct TUnreadableValue
{
    std::string Column;
    std::string Problem; // with the stored value quoted: "'31.02.1961' ist kein gültiges Datum"
    bool Null = false;   // nothing is stored (NULL): a gap, not damage
};

// The unreadable values of one row, with what names the row in messages.
struct TRowDamage
{
    std::string Table; // "Patienten", "Messungen"
    std::string Key;   // "ID \"Muster_Erika_31.02.1961\"", "ID 1001"
    std::vector<TUnreadableValue> Values;

    bool Any() const { return !Values.empty(); }
    bool Readable(std::string_view column) const;
    // A value the user has entered anew is readable again.
    void Forget(std::string_view column);
    // "Tabelle Patienten, ID "Muster_Erika_31.02.1961", Spalte Geburtsdatum: '31.02.1961' ist
    // kein gültiges Datum"
    std::string Message(const TUnreadableValue& value) const;
    std::vector<std::string> Messages() const;
};

// One row of Patienten.
struct TPatient
{
    std::string ID;       // as text (UTF-8)
    std::string StoredID; // the bytes the file holds; empty for a patient not read from a file
    std::string Name;
    std::string Vorname;
    TDateTime Geburtsdatum;
    std::string Geschlecht; // "m" or "w"
    int32_t Groesse = 0;    // cm
    int32_t Gewicht = 0;    // kg
    std::string Einordnung; // "n", "b", "l" or "h"
    std::string Befunde;    // tokens "neu", "ort", "chi", "oto" separated by single spaces
    std::string Bemerkungen;
    // Values of the stored row that could not be read (Geburtsdatum, Groesse, Gewicht); the
    // fields above hold defaults there. Writing the record leaves those columns as they are.
    TRowDamage Unreadable;
};

// One station run.
struct TSession
{
    int32_t Session = 0;
    std::string Programm;
};

// One row of Messungen.
struct TMessung
{
    int32_t ID = 0;
    int32_t Session = 0;
    std::string Programm;
    std::string Patient;       // as text (UTF-8)
    std::string StoredPatient; // the bytes the file holds; empty when not read from a file
    int32_t Gewicht = 0;       // grams
    TDateTime Datum;           // kInvalidDateTime when the stored text is no date
    std::string Name;
    std::string Bemerkungen; // empty when the column is NULL
    int32_t Messdauer = 0;
    bool Optisches_Feedback = false;
    int32_t Zoom = 1;
    int32_t Aufloesung = 0;
    int32_t Nullval_lo = 0;
    int32_t Nullval_ro = 0;
    int32_t Nullval_lu = 0;
    int32_t Nullval_ru = 0;
    double Deviation_X = 0.0;
    double Deviation_Y = 0.0;
    int32_t UnterGrenze = 0;
    int32_t OberGrenze = 0;
    std::string ZusatzDaten;
    // Values of the stored row that could not be read; the fields above hold defaults there
    // (Zoom 1, Datum kInvalidDateTime, OberGrenze -1, else 0). A measurement whose ID or zero
    // values are among them cannot be evaluated (EvaluationBlocker).
    TRowDamage Unreadable;
};

// Why the stored measurement cannot be rebuilt and evaluated (its ID or zero values could not be
// read), naming table, key and column; empty when it can.
std::string EvaluationBlocker(const TMessung& messung);

// One row of Messwerte (without the measurement ID, which all rows of a list share): the raw
// reading, with its Timestamp in the column Zeitstempel.
using TMesswert = TRawRow;

// A row of "SELECT DISTINCT Patient, Session, Programm FROM Messungen".
struct TSessionRow
{
    std::string Patient;
    TSession Session;
    std::string StoredPatient; // the bytes the file holds
};

// Name + "_" + Vorname + "_" + birth date as "dd.MM.yyyy"; fixed when the patient is created.
std::string MakePatientId(const std::string& name, const std::string& vorname,
                          const TDateTime& geburtsdatum);

// A row read as column name and value as text, in column order (the station's person fields).
using TFieldList = std::vector<std::pair<std::string, std::string>>;

// --- Readers ---
// Every reader of Patienten and Messungen rows is lenient per value: what cannot be read is left
// at its default and listed in the record's Unreadable (the readers do not log; whoever shows
// the rows reports Unreadable.Messages()). Readable ranges: Groesse, Gewicht, Messdauer,
// Aufloesung 0 … 2^31-1; Zoom 1 … 64; ID, Session, the zero values and the bounds any 32-bit
// number (a bound outside the samples is ignored by the list; an unreadable one reads as 0 and
// -1, the whole recording); Deviation_X/Y finite; dates as stored by the programs. NULL reads as
// unreadable (Null) in number and date columns and as "" in text columns.

// --- Patienten ---
// An id is a patient key: the text of an ID or the bytes of a StoredID (see Text keys above).
std::optional<TPatient> LoadPatient(TDatabase& db, const std::string& id);
std::optional<TFieldList> LoadPatientFields(TDatabase& db, const std::string& id);
// The bytes of the ID of the row the key reaches; nullopt when there is none.
std::optional<std::string> FindStoredPatientId(TDatabase& db, const std::string& id);
std::vector<TPatient> ListPatients(TDatabase& db); // ordered by Name
// The patient of the current row of a "SELECT * FROM Patienten …" query.
TPatient PatientFromRow(const TStatement& q);
void InsertPatient(TDatabase& db, const TPatient& patient);
// Rewrites every column of the row the patient's StoredID (or else ID) reaches; the ID keeps its
// stored bytes, and a column the record lists as unreadable its stored value. Throws when no row
// is reached.
void UpdatePatient(TDatabase& db, const TPatient& patient);
// Throws when no row is reached.
void UpdatePatientWeight(TDatabase& db, const std::string& id, int32_t kilograms);
// Deletes the patient with all their measurements and raw values, in one transaction. Throws
// (and deletes nothing) when no row is reached.
void DeletePatient(TDatabase& db, const std::string& id);

// --- Messungen ---
void InsertMessung(TDatabase& db, const TMessung& messung);
std::vector<TMessung> ListMessungen(TDatabase& db); // ordered by Datum
// Every measurement with the number of its raw value rows, in one query (ordered by Datum).
std::vector<std::pair<TMessung, int64_t>> ListMessungenWithCounts(TDatabase& db);
std::optional<TMessung> LoadMessung(TDatabase& db, int32_t id);
std::vector<TSessionRow> ListSessions(TDatabase& db); // ordered by Datum
void UpdateUnterGrenze(TDatabase& db, int32_t id, int32_t value);
void UpdateOberGrenze(TDatabase& db, int32_t id, int32_t value);
// Deletes the measurements of one run of one patient (a patient key as above, matched against
// Messungen.Patient) and their raw values, in one transaction; keeps the patient. Run numbers come
// from the clock and may repeat in a file used for years, so the run is named by both its number
// and its patient. Deleting nothing is an error.
void DeleteSession(TDatabase& db, int32_t session, const std::string& patient);

// --- Messwerte ---
void InsertMesswerte(TDatabase& db, int32_t messung, const std::vector<TMesswert>& rows);
// In the order they were saved.
std::vector<TMesswert> LoadMesswerte(TDatabase& db, int32_t messung);
// Ordered by time stamp (the CSV export's order).
std::vector<TMesswert> LoadMesswerteByTime(TDatabase& db, int32_t messung);
// Number of raw value rows per measurement ID.
std::vector<std::pair<int32_t, int64_t>> CountMesswerte(TDatabase& db);
// The columns of the raw value grid when nothing is selected.
std::vector<std::string> MesswerteColumns(TDatabase& db);

// --- Saving a measurement ---
// The Messungen row, its raw values and (with kilograms > 0) the patient's weight in one
// transaction; on any error nothing is written and the error is rethrown.
void SaveMeasurement(TDatabase& db, const TMessung& messung, const std::vector<TMesswert>& rows,
                     int32_t patientKilograms);

// A new recording: like SaveMeasurement, but the measurement takes the next free number when its
// ID is already used in the file (IDs come from a clock that repeats), and its Patient is stored
// with exactly the bytes of the patient's ID (a legacy row keeps its measurements). Returns the
// row as written.
TMessung SaveNewMeasurement(TDatabase& db, TMessung messung, const std::vector<TMesswert>& rows,
                            int32_t patientKilograms);

// --- Numbers for new rows ---
// The drawn number when the file does not use it yet, else the next one up that it does not use
// (wrapping within 31 bits). A measurement ID counts as used by a Messungen row or by raw values;
// a run number by any Messungen row.
int32_t FreeMessungId(TDatabase& db, int32_t drawn);
int32_t FreeSessionId(TDatabase& db, int32_t drawn);

// --- Import ---
struct TImportResult
{
    int64_t Patienten = 0;
    int64_t Messungen = 0;
    int64_t Messwerte = 0;
    // Source measurements not copied because their ID belongs in the target to a measurement of
    // another patient or date (clock numbers repeat); each is logged as a warning. Their raw
    // values are not copied either: they would join the other measurement.
    int64_t UebersprungeneMessungen = 0;
    // Source rows not copied because a value in them cannot be read (the target must not gain
    // the damage): patients, measurements (with their raw values), and the measurements of a
    // patient left out. Each is logged as a warning and listed here.
    int64_t UnlesbareZeilen = 0;
    std::vector<std::string> UnlesbareMeldungen;
};
// Copies from the file at sourcePath the patients (and with measurements their measurements and
// raw values) whose IDs are not yet present. All copies in one transaction; on failure rolled
// back and rethrown. The source is always detached again. An error of the attach itself is
// thrown before anything was begun. A source whose schema version differs from the open file's is
// refused before anything is copied: rows are copied column by column in table order. Every row
// to be copied is read first as the programs read it; one that cannot be read stays behind.
TImportResult ImportDatabase(TDatabase& db, const std::string& sourcePath, bool measurements);

// --- Record macros ---
// A record filled field by field: (column name, value). Unset columns are written as "".
struct TFieldValue
{
    enum class Kind
    {
        Text,
        Integer,
        Real,
        Null
    } kind = Kind::Text;
    std::string text;
    int64_t integer = 0;
    double real = 0;

    static TFieldValue Of(std::string s) { return {Kind::Text, std::move(s), 0, 0}; }
    static TFieldValue Of(int64_t v) { return {Kind::Integer, {}, v, 0}; }
    static TFieldValue Of(double v) { return {Kind::Real, {}, 0, v}; }
};
using TRecord = std::vector<std::pair<std::string, TFieldValue>>;

// Inserts one row with every column of the table, in table order.
void InsertRecord(TDatabase& db, const std::string& table, const TRecord& record);
// Sets every column of the rows whose keyColumn equals the record's value for it, except the
// columns `keep` lists as unreadable (they keep their stored value).
void UpdateRecord(TDatabase& db, const std::string& table, const TRecord& record,
                  const std::string& keyColumn, const TRowDamage* keep = nullptr);

TRecord ToRecord(const TPatient& patient);
TRecord ToRecord(const TMessung& messung);

} // namespace ostiv

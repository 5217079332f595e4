#pragma once

#include "platform/platform_sample.h"
#include "store/database.h"
#include "store/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The records of a database file and every statement the programs issue on its tables. Every
// value that comes from outside (IDs, names, paths, remarks) is a bound parameter.

namespace ostiv {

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
    TDateTime Datum; // kInvalidDateTime when the stored text is no date (a warning is logged)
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
};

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

// --- Patienten ---
// An id is a patient key: the text of an ID or the bytes of a StoredID (see Text keys above).
std::optional<TPatient> LoadPatient(TDatabase& db, const std::string& id);
std::optional<TFieldList> LoadPatientFields(TDatabase& db, const std::string& id);
// The bytes of the ID of the row the key reaches; nullopt when there is none.
std::optional<std::string> FindStoredPatientId(TDatabase& db, const std::string& id);
std::vector<TPatient> ListPatients(TDatabase& db); // ordered by Name
void InsertPatient(TDatabase& db, const TPatient& patient);
// Rewrites every column of the row the patient's StoredID (or else ID) reaches; the ID keeps its
// stored bytes. Throws when no row is reached.
void UpdatePatient(TDatabase& db, const TPatient& patient);
// Throws when no row is reached.
void UpdatePatientWeight(TDatabase& db, const std::string& id, int32_t kilograms);
// Deletes the patient with all their measurements and raw values, in one transaction. Throws
// (and deletes nothing) when no row is reached.
void DeletePatient(TDatabase& db, const std::string& id);

// --- Messungen ---
void InsertMessung(TDatabase& db, const TMessung& messung);
std::vector<TMessung> ListMessungen(TDatabase& db); // ordered by Datum
// A row of ListMessungenLenient: a Datum that does not parse leaves the default date in the
// record, datumReadable false and the stored text in datumText.
struct TMessungRow
{
    TMessung messung;
    bool datumReadable = true;
    std::string datumText;
};
// ListMessungen for lists that must show every row, also those with a damaged Datum.
std::vector<TMessungRow> ListMessungenLenient(TDatabase& db); // ordered by Datum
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
};
// Copies from the file at sourcePath the patients (and with measurements their measurements and
// raw values) whose IDs are not yet present. All copies in one transaction; on failure rolled
// back and rethrown. The source is always detached again. An error of the attach itself is
// thrown before anything was begun. A source whose schema version differs from the open file's is
// refused before anything is copied: rows are copied column by column in table order.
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
// Sets every column of the rows whose keyColumn equals the record's value for it.
void UpdateRecord(TDatabase& db, const std::string& table, const TRecord& record,
                  const std::string& keyColumn);

TRecord ToRecord(const TPatient& patient);
TRecord ToRecord(const TMessung& messung);

} // namespace ostiv

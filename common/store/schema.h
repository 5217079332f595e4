#pragma once

// The SQL of the current schema that the code itself issues. schema.sql (the template's source)
// repeats these statements byte for byte; a test keeps the two in step.

namespace ostiv::schema {

// Column order is binding: imports copy rows with "SELECT *". Columns one per line, CR LF.
inline constexpr const char* kCreateMessungen = "CREATE TABLE Messungen (\r\n"
                                                "ID INTEGER PRIMARY KEY,\r\n"
                                                "Session INTEGER NOT NULL,\r\n"
                                                "Programm VARCHAR(50) NOT NULL,\r\n"
                                                "Patient VARCHAR(128) NOT NULL,\r\n"
                                                "Gewicht INTEGER NOT NULL,\r\n"
                                                "Datum VARCHAR(20) NOT NULL,\r\n"
                                                "Name VARCHAR(50) NOT NULL,\r\n"
                                                "Bemerkungen VARCHAR(512),\r\n"
                                                "Messdauer INTEGER NOT NULL,\r\n"
                                                "Optisches_Feedback INTEGER NOT NULL,\r\n"
                                                "Zoom INTEGER NOT NULL,\r\n"
                                                "Aufloesung INTEGER NOT NULL,\r\n"
                                                "Nullval_lo INTEGER NOT NULL,\r\n"
                                                "Nullval_ro INTEGER NOT NULL,\r\n"
                                                "Nullval_lu INTEGER NOT NULL,\r\n"
                                                "Nullval_ru INTEGER NOT NULL,\r\n"
                                                "Deviation_X REAL NOT NULL,\r\n"
                                                "Deviation_Y REAL NOT NULL,\r\n"
                                                "UnterGrenze INTEGER NOT NULL,\r\n"
                                                "OberGrenze INTEGER NOT NULL,\r\n"
                                                "ZusatzDaten BLOB\r\n"
                                                ")";

inline constexpr const char* kCreateSessionIndex =
    "CREATE INDEX Messungen_Session_Index ON Messungen(Session)";
inline constexpr const char* kCreatePatientIndex =
    "CREATE INDEX Messungen_Patient_Index ON Messungen(Patient)";

inline constexpr const char* kCreateDatabaseInfo = "CREATE TABLE DatabaseInfo (\r\n"
                                                   "Version VARCHAR(20) NOT NULL,\r\n"
                                                   "IntVersion INTEGER NOT NULL\r\n"
                                                   ")";

inline constexpr const char* kCurrentVersionText = "1.1";
inline constexpr int kCurrentVersion = 2;

} // namespace ostiv::schema

-- The schema of an empty database of the current version; the build turns it into the
-- template Daten/databases/ostiv.sq_. The Messungen and DatabaseInfo statements and the two
-- Messungen indexes must stay byte for byte equal to schema.h (lines end in CR LF there).

CREATE TABLE Patienten (
ID VARCHAR(128) NOT NULL PRIMARY KEY,
Name VARCHAR(50),
Vorname VARCHAR(50),
Geburtsdatum DATE,
Geschlecht CHAR(1),
Groesse INTEGER,
Gewicht INTEGER,
Einordnung CHAR(1),
Befunde VARCHAR(20),
Bemerkungen VARCHAR(1024)
);

CREATE TABLE Messungen (
ID INTEGER PRIMARY KEY,
Session INTEGER NOT NULL,
Programm VARCHAR(50) NOT NULL,
Patient VARCHAR(128) NOT NULL,
Gewicht INTEGER NOT NULL,
Datum VARCHAR(20) NOT NULL,
Name VARCHAR(50) NOT NULL,
Bemerkungen VARCHAR(512),
Messdauer INTEGER NOT NULL,
Optisches_Feedback INTEGER NOT NULL,
Zoom INTEGER NOT NULL,
Aufloesung INTEGER NOT NULL,
Nullval_lo INTEGER NOT NULL,
Nullval_ro INTEGER NOT NULL,
Nullval_lu INTEGER NOT NULL,
Nullval_ru INTEGER NOT NULL,
Deviation_X REAL NOT NULL,
Deviation_Y REAL NOT NULL,
UnterGrenze INTEGER NOT NULL,
OberGrenze INTEGER NOT NULL,
ZusatzDaten BLOB
);

CREATE INDEX Messungen_Session_Index ON Messungen(Session);

CREATE INDEX Messungen_Patient_Index ON Messungen(Patient);

CREATE TABLE Messwerte (
Messung INTEGER,
Zeitstempel INTEGER,
Sensor_lo INTEGER,
Sensor_lu INTEGER,
Sensor_ro INTEGER,
Sensor_ru INTEGER
);

-- Loading one measurement and the import both look raw values up by measurement.
CREATE INDEX Messwerte_Messung_Index ON Messwerte(Messung);

CREATE TABLE DatabaseInfo (
Version VARCHAR(20) NOT NULL,
IntVersion INTEGER NOT NULL
);

INSERT INTO DatabaseInfo VALUES ('1.1', 2);

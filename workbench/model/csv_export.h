#pragma once

#include "workbench/model/evaluation.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostiv {

// The CSV export of the evaluation window without its windows: Patienten.csv, Messungen.csv and
// one Messwerte_<ID>.csv per measurement, in the order and with the selection of the window's
// tree. Every measurement is read again from the database and evaluated on one reused list.
// Files are written by TCsvWriter (UTF-8 with byte-order mark, quoted fields where needed).
// UI thread only.
class TCsvExport
{
public:
    struct TOptions
    {
        bool selectedOnly = false; // " Bereich ": "Nur gewählte Elemente" instead of "Alles"
        bool patients = true;      // "Patientendaten"
        bool measurements = true;  // "Messungsdaten/Kennwerte"
        bool rawCourse = false;    // "Messwerte" (only together with measurements)
        std::string folder;        // " Speicherort "
    };

    // What the progress window shows; called between steps, where the view lets the window
    // system work. An empty label leaves the label as it is.
    using TProgress = std::function<void(const std::string& label, int percent)>;

    static constexpr const char* kPatientsLabel = "Patientendaten exportieren...";
    static constexpr const char* kMeasurementsLabel = "Messungsdaten exportieren...";
    static constexpr const char* kPatientsHeader =
        "Name;Vorname;Geburtsdatum;Geschlecht;Größe in cm;Gewicht in kg;Einordnung;Befunde;"
        "Bemerkungen";
    static constexpr const char* kMeasurementsHeader =
        "id;Session;Name;Vorname;Geburtsdatum;Geschlecht;Größe in cm;Einordnung;Befunde;"
        "Testprogramm;aktuelles Gewicht in kg;Datum;Name der Messung;Bemerkungen;Messdauer in "
        "Sek.;opt. Feedback;Zoom;Durchschnittsradius in mm;Schwankungsrichtung in "
        "°;Durchschnittsschwankung in mm;Durchschnittsgeschwindigkeit in mm/s;Beschriebene "
        "Fläche in cm²;Spurlänge in mm;Anteil FFT F <= 0,03Hz;Anteil FFT F <= 0,1Hz;Anteil FFT "
        "F <= 0,25Hz;Anteil FFT F <= 0,35Hz;Anteil FFT F <= 0,5Hz;Anteil FFT F <= "
        "0,75Hz;Anteil FFT F <= 1Hz;Anteil FFT F <= 3Hz;Anteil FFT F > 3Hz";
    static constexpr const char* kCourseHeader = "Zeitstempel;x in mm;y in mm;r in mm";

    // The model's tree decides the rows and their order; its data ranges (also those changed
    // in this run) are the ones exported. The measurements are read from db, the model's file.
    // Run takes what it needs from the tree before it writes the first file, so the view may
    // let other commands (even a reload of the tree) run between its steps.
    TCsvExport(const TEvaluationModel& model, TDatabase& db, char decimalSeparator);

    // The selection widened so that every selected run has its patient and every selected
    // measurement its run and patient selected. Indexed like model.Nodes().
    static std::vector<bool> WidenSelection(const std::vector<TEvaluationModel::TNode>& nodes,
                                            std::vector<bool> selected);

    // Writes the files. `selected` (indexed like the nodes) is the tree's selection as the user
    // made it and matters only with selectedOnly: the patients of the widened selection are
    // written, and the measurements that are selected themselves or whose run is (widening
    // would otherwise pull in every sibling of a single selected measurement). Returns the
    // files written. Throws TOstivError when a file cannot be written or a measurement cannot
    // be read or evaluated; the files written before stay.
    std::vector<std::filesystem::path>
    Run(const TOptions& options, const std::vector<bool>& selected, const TProgress& progress = {});

    // "Messwerte_<ID>.csv".
    static std::string CourseFileName(int32_t id);

private:
    const TEvaluationModel& m_model;
    TDatabase& m_db;
    char m_decimal;
};

} // namespace ostiv

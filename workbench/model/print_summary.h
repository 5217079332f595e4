#pragma once

#include "workbench/model/evaluation.h"

#include <array>
#include <functional>
#include <string>

namespace ostiv {

class IMessageBox;
class TPluginHost;

// The dialog "Messungen drucken und speichern" without its widgets: the mode's texts, the range
// rule, the content flags and the plug-in call that fills the print pane. UI thread only.
class TPrintSummary
{
public:
    enum class Mode
    {
        Save,
        Print
    };
    enum class Range
    {
        WholeRun,          // "Gesamte Messung"
        CurrentMeasurement // "Aktuelle Teilmessung"
    };
    // "Patientendaten", "Visualisierung", "Diagramm", "Kennwerte", "FFT", "Spezifische Kennwerte".
    using TFlags = std::array<bool, 6>;

    static constexpr const char* kTitle = "Messungen drucken und speichern";
    static constexpr const char* kChooseRunOrMeasurement =
        "Sie müssen eine Messung oder eine Teilmessung auswählen";
    static constexpr const char* kChooseMeasurement =
        "Sie müssen in der Baumansicht eine Teilmessung auswählen";
    static constexpr const char* kWrongMode = "Falscher Dialogmodus (save, print)";

    // "save" or "print"; anything else throws TOstivError(kWrongMode).
    static Mode ParseMode(const std::string& mode);
    // "Messung speichern" / "Messung drucken".
    static std::string Caption(Mode mode);
    // "&Speichern" / "&Drucken".
    static std::string ButtonText(Mode mode);
    // The six flags as Ruby literals: "true, true, false, true, true, true".
    static std::string FlagsText(const TFlags& flags);

    // True when the focused node is a run or a measurement: only then the dialog opens.
    static bool CanOpen(const TEvaluationModel& model);
    // The range the dialog opens on: the run for a run, the measurement for a measurement.
    static Range InitialRange(const TEvaluationModel& model);

    // The default button's steps before the pane is printed or saved: the range check, then
    // the plug-in call for the selected level. selectNode selects a tree node as a click does
    // (the evaluation window's selection change). Returns false when the range was refused
    // (the message is shown; the caller closes the dialog). Throws the plug-ins' error.
    static bool Prepare(TEvaluationModel& model, TPluginHost& plugins, Range range,
                        const TFlags& flags, IMessageBox& boxes,
                        const std::function<void(int node)>& selectNode);

    // The switch below the content flags: whether the summaries' standard measures are computed
    // after the clinical low-pass. Its caption names the cut-off ("Standardmaße nach
    // 10-Hz-Tiefpass").
    static std::string LowpassCaption();
    static bool LowpassOn();
    // Switches the clinical low-pass for this run of the program and keeps the choice in the
    // settings ("clinical_lowpass_hz": the configured cut-off, or 0 when off).
    static void SetLowpass(bool on);

    // The file name proposed for saving: the page's title + ".html", with characters that
    // cannot stand in a file name replaced by "_"; "Zusammenfassung.html" for an empty title.
    static std::string FileNameFromTitle(const std::string& title);
};

} // namespace ostiv

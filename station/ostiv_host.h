#pragma once

#include "script/number_text.h"
#include "store/ostiv_error.h"

#include <optional>
#include <string>
#include <utility>

namespace ostiv {

// The station as the script class Ostiv sees it: the same state and operations that the main
// window's own controls use. UI thread only; every operation may run nested inside a script
// hook. Errors are thrown as TOstivError and reach the script's caller.
class TOstivHost
{
public:
    virtual ~TOstivHost() = default;

    // "KELTO", "PLAVO", "KELTO2" or "PLAVO2".
    virtual std::string OstivType() = 0;
    virtual int Zoom() = 0;
    virtual void SetZoom(int value) = 0;
    virtual int Duration() = 0;
    virtual void SetDuration(int value) = 0;
    virtual int Resolution() = 0;
    // Throws TOstivError for a change while a recording runs.
    virtual void SetResolution(int value) = 0;
    // Whether the sample list records.
    virtual bool IsRecording() { return false; }
    virtual bool OpticalFeedback() = 0;
    virtual void SetOpticalFeedback(bool on) = 0;
    virtual void SetBackgroundImage(const std::string& path) = 0;
    virtual void ShowBackground(bool on) = 0;
    virtual void ShowTarget(bool on) = 0;
    virtual int CurrentTimestamp() = 0;
    // Throws TOstivError when the measurement could not be saved (after having reported it);
    // the script sees it as a RuntimeError.
    virtual void SaveTestData() = 0;
    virtual void SaveGraphics(const std::string& name) = 0;
    // The statokinesigram of the recording for summaries, "<name>_sway.bmp" in the picture
    // folder (scaled to the sway, unlike the plate view of SaveGraphics).
    virtual void SaveSwayPicture(const std::string& /*name*/)
    {
        throw TOstivError("Diese Messstation kann kein Schwankungsbild speichern.");
    }
    virtual void EnableTrace(bool on) = 0;
    virtual std::string TestName() = 0;
    virtual void SetTestName(const std::string& text) = 0;
    virtual std::string Annotations() = 0;
    virtual void SetAnnotations(const std::string& text) = 0;
    virtual std::string AdditionalData() = 0;
    virtual void SetAdditionalData(const std::string& text) = 0;
    virtual void CenterBalancePoint() = 0;
    // The centre that the live display takes off every point, in millimetres (x to the right,
    // y to the front), or nullopt while a new centre is being collected. A station without a
    // display has none to take off.
    virtual std::optional<std::pair<double, double>> BalancePoint() { return std::pair{0.0, 0.0}; }
    virtual void ShowOptions(bool visible) = 0;
    virtual void SetButtonText(const std::string& text) = 0;
    virtual bool DisplayMaximized() = 0;
    virtual void SetDisplayMaximized(bool on) = 0;
    // Repaints at once; an error of the script's paint hook is logged, never thrown.
    virtual void SetLabelText(const std::string& text) = 0;
    virtual void EnableDataList(bool on) = 0;
    virtual void SetTrigger(bool on) = 0;
    virtual void ShowSummary() = 0;
    virtual void ShowInfoForm() = 0;
    virtual bool PersonOnBoard() = 0;
    // nullopt without a patient or without such a column.
    virtual std::optional<std::string> PatientData(const std::string& column) = 0;
    virtual std::string Soundscape() = 0;
    // The decimal separator of the user's locale, for numbers that people read.
    virtual char DecimalSeparator() { return LocaleDecimalPoint(); }
    // Posts a quit request; the station ends when its message loop sees it.
    virtual void Exit() = 0;
};

} // namespace ostiv

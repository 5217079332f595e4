#pragma once

#include "script/script_binding.h"
#include "station/station.h"
#include "station/windows/ruby_dialog.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace ostiv {

class THtmlView;
class TInfoWindow;
class TResultWindow;
class TRichButton;

// The area the live picture is drawn into; shows the frame that the station composed.
class TDisplay : public QWidget
{
public:
    TDisplay(const QImage& frame, QWidget* parent) : QWidget(parent), m_frame(frame) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& m_frame;
};

// The station's main window: a view over the station's run (TStation). It lays out the panes,
// the live picture and the controls, forwards their events to the station and shows what the
// station reports as changed.
class TStationWindow : public QWidget, public TStationView, public TDialogHost
{
public:
    static constexpr int kTopPaneHeight = 121;

    TStationWindow(TStationArgs args, TPlatformLink& link);
    ~TStationWindow() override;

    // Takes the whole screen, then the station's start-up (see TStation::StartUp).
    bool StartUp();
    bool QuitRequested() const { return m_station.QuitRequested(); }

    TStation& Station() { return m_station; }
    // The caption the start button shows.
    QString StartButtonText() const;
    TResultWindow& ResultWindow() { return *m_resultWindow; }
    TInfoWindow& InfoWindow() { return *m_infoWindow; }

    // --- TStationView ---
    void StationChanged(TStationChange what) override;
    QSize DisplaySize() const override;
    void FrameReady() override;
    void ShowOptions(bool visible) override;
    void ShowSummary() override;
    void ShowInfoForm() override;
    void OfferCalibrationOverride(bool offer) override;
    bool StartButtonFocused() const override;
    void PlatformKey(bool hadEvent, TAcquisition::KeyStroke stroke) override;
    void ClickStartButton() override;
    void BindScriptClasses() override;

    // --- TDialogHost ---
    QWidget* DialogOwner() override { return this; }
    void DialogEvent(int32_t controlId, const std::string& eventName) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void LayoutControls();
    void LayoutDisplay();

    TStation m_station;
    TTaggedLogger m_log{m_station.Logger()};
    TScriptBinding m_topBinding;
    TScriptBinding m_sideBinding;
    TScriptBinding m_dialogBinding;

    // Controls.
    THtmlView* m_topPane = nullptr;
    THtmlView* m_sidePane = nullptr;
    QWidget* m_drawingPanel = nullptr;
    TDisplay* m_display = nullptr;
    QToolButton* m_maximizeButton = nullptr;
    QToolButton* m_minimizeButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QGroupBox* m_options = nullptr;
    QLabel* m_zoomValue = nullptr;
    QLabel* m_durationValue = nullptr;
    QCheckBox* m_feedback = nullptr;
    TRichButton* m_centerButton = nullptr;
    TRichButton* m_startButton = nullptr;
    QPushButton* m_calibrateButton = nullptr;
    TResultWindow* m_resultWindow = nullptr;
    TInfoWindow* m_infoWindow = nullptr;
};

} // namespace ostiv

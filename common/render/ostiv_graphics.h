#pragma once

#include "store/logger.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace ostiv {

class TDataList;

// The folder for the picture files: $TMP, else $TMPDIR, else /tmp.
QString TempFolder();

// Draws the centre-of-pressure pictures of one sample list onto off-screen images: the plate
// view (distance rings, trace, swept area, pointer), the time diagram of the three coordinates
// and the frequency chart; and writes the three as Windows bitmap files for reports. It also
// keeps the centering offset with which the live view puts the person's resting position in the
// middle of the picture.
//
// Geometry of every plate picture: the full image width is 445 mm at zoom 1, scaled by zoom
// about the centre; +y points to the front of the plate, which is up in the picture.
//
// The list is not owned and must outlive the renderer. UI thread only. Every drawing paints the
// image itself, so no QPainter may be active on it at the call. Images should be 32-bit
// (Format_RGB32 or ARGB32); the trace, swept area and charts turn any other format into
// Format_RGB32 first. Drawings that write text need a QGuiApplication (the offscreen platform
// will do).
class TOstivGraphics
{
public:
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 64;
    // Width of the picture in millimetres at zoom 1.
    static constexpr double kPictureWidthMm = 445.0;
    // Centering collects this many values; the call after the last one sets the offset.
    static constexpr int kCenterSamples = 10;

    // Size of each saved picture.
    static constexpr QSize kDisplaySize{512, 512};
    static constexpr QSize kDiagramSize{512, 256};
    static constexpr QSize kSpectrumSize{512, 256};

    // The three files SaveGraphics wrote, full paths.
    struct TSavedFiles
    {
        QString display;
        QString diagram;
        QString spectrum;
    };

    explicit TOstivGraphics(TDataList& list);
    TOstivGraphics(const TOstivGraphics&) = delete;
    TOstivGraphics& operator=(const TOstivGraphics&) = delete;

    TDataList& List() const { return m_list; }

    int Zoom() const { return m_zoom; }
    // Values outside kMinZoom..kMaxZoom are ignored: the ring labels divide by the zoom.
    void SetZoom(int zoom);

    // Starts collecting a new centre; until it is complete ToPixel ignores the offsets.
    void StartCentering();
    // Called once per acquisition tick while Centering(), with the normalised centre of pressure.
    void AddCenterSample(double x, double y);
    bool Centering() const { return m_centering; }
    // Normalised offsets taken off every point (saved with a measurement as its deviation).
    double CenterOffsetX() const { return m_offsetX; }
    double CenterOffsetY() const { return m_offsetY; }

    // Separator of the numbers written into pictures; the user's locale's unless set.
    const QString& DecimalSeparator() const { return m_separator; }
    void SetDecimalSeparator(const QString& separator) { m_separator = separator; }

    // Pixel of a point in millimetres on an image of the given size; halves round to even.
    QPoint ToPixel(QSize size, double xMm, double yMm) const;
    QPoint ToPixel(const QImage& bitmap, double xMm, double yMm) const
    {
        return ToPixel(bitmap.size(), xMm, yMm);
    }

    // Offset of the live pointer from the centre of a drawing area, in pixels, for the current
    // normalised centre of pressure (x, y): the same scale as ToPixel, halves to even.
    QPoint PointerOffset(QSize area, double x, double y) const;

    // Fills the image white and draws the plate picture on it, scaled by the zoom about the
    // centre. A null plate picture leaves the image white.
    void DrawPlateImage(QImage& bitmap, const QImage& plate) const;
    // Five distance rings in grey with their radius in millimetres at four places each.
    void DrawRings(QImage& bitmap) const;
    // Label of ring 1 (innermost) to 5: its radius in millimetres at the current zoom.
    QString RingLabel(int ring) const;
    // Red path through every stored sample (not only the clip range); nothing below two samples.
    void DrawTrace(QImage& bitmap) const;
    // Silver fan of triangles from the mean point over the path; nothing below three samples.
    void DrawSweptArea(QImage& bitmap) const;
    // Copies the pointer picture centred on the image and moved by (dx, dy) pixels; its pure
    // white pixels are transparent.
    void DrawPointer(QImage& target, const QImage& pointer, int dx, int dy) const;
    // Time diagram of X_mm (red), Y_mm (green) and R_mm (blue) over every stored sample.
    void DrawTimeDiagram(QImage& bitmap) const;
    // Label of tick 1 to 10 of the time diagram: tenths of the clip range's last time stamp, s.
    QString TimeTickLabel(int tick) const;
    // Normalised spectrum of the clip range over a logarithmic frequency axis. Computes the
    // list's spectrum if it has not been computed; its errors reach the caller.
    void DrawSpectrum(QImage& bitmap) const;

    // Writes "<baseName>_display.bmp" (plate view with the zoom lowered until the clip range
    // fits, over the plate picture if it is not null), "<baseName>_diagram.bmp" and
    // "<baseName>_fft.bmp" into folder + "/" + baseName; the name is taken as it is. The zoom in
    // force before the call is restored, also when it fails. Throws TOstivError when a file
    // cannot be written (files written before it stay); the spectrum's errors pass through.
    TSavedFiles SaveGraphics(const QString& baseName, const QImage& plate,
                             const QString& folder = TempFolder());
    // Zoom of the saved plate view: the current one, lowered while the largest excursion of the
    // clip range does not fit inside the picture (195 mm / zoom), but not below 1.
    int FittingZoom() const;

    // The statokinesigram of the clip range, for summaries: the path of the centre of pressure
    // about its mean, scaled to the sway rather than to the plate (the plate view's zoom and
    // centre are not used), with a grid, the directions and a scale bar. The half-width of the
    // view is the smallest of 1, 2, 5, 10, 20, 50, 100 or 200 mm that holds the largest
    // excursion from the mean (StatokinesigramHalfWidth). Fewer than two samples: the frame and
    // the text "Keine Messwerte".
    void DrawStatokinesigram(QImage& bitmap) const;
    // Half-width in mm of the statokinesigram's view for the current clip range.
    double StatokinesigramHalfWidth() const;
    // Writes the statokinesigram (kDisplaySize) as "<baseName>_sway.bmp" into the folder and
    // returns its path; throws TOstivError when the file cannot be written.
    QString SaveStatokinesigram(const QString& baseName,
                                const QString& folder = TempFolder()) const;

private:
    TLogger m_logger;
    TDataList& m_list;
    int m_zoom = 1;
    double m_offsetX = 0;
    double m_offsetY = 0;
    bool m_centering = false;
    int m_centeringCount = 0;
    QString m_separator;
};

} // namespace ostiv

// The picture files of TOstivGraphics.

#include "analysis/data_list.h"
#include "render/ostiv_graphics.h"
#include "render/picture_text.h"
#include "store/file_access.h"
#include "store/ostiv_error.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>

namespace ostiv {

namespace {

constexpr const char* kDisplaySuffix = "_display.bmp";
constexpr const char* kDiagramSuffix = "_diagram.bmp";
constexpr const char* kSpectrumSuffix = "_fft.bmp";
constexpr const char* kSwaySuffix = "_sway.bmp";

// Writes a Windows bitmap. A file that cannot be written completely is not left behind; a link
// placed under the name is replaced, not written through, and the rights follow the folder.
void WriteBitmap(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    bool written = buffer.open(QIODevice::WriteOnly) && QImageWriter(&buffer, "bmp").write(image);
    try {
        if (written)
            WriteFileReplacing(
                path.toStdString(),
                std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const TOstivError&) {
        written = false;
    }
    if (!written)
        throw TOstivError("Datei \"" + path.toStdString() + "\" kann nicht erstellt werden.");
}

// Restores the zoom when SaveGraphics leaves, also by an error.
class TZoomRestore
{
public:
    TZoomRestore(int& zoom) : m_zoom(zoom), m_saved(zoom) {}
    ~TZoomRestore() { m_zoom = m_saved; }
    TZoomRestore(const TZoomRestore&) = delete;
    TZoomRestore& operator=(const TZoomRestore&) = delete;

private:
    int& m_zoom;
    int m_saved;
};

} // namespace

int TOstivGraphics::FittingZoom() const
{
    const double largest = std::max(m_list.MaxAbsX(), m_list.MaxAbsY());
    int zoom = m_zoom;
    while (zoom > kMinZoom && kPlateHalfWidthMm / zoom < largest)
        --zoom;
    return zoom;
}

TOstivGraphics::TSavedFiles TOstivGraphics::SaveGraphics(const QString& baseName,
                                                         const QImage& plate, const QString& folder)
{
    const QString stem = folder + QLatin1Char('/') + baseName;
    TSavedFiles files{stem + QLatin1String(kDisplaySuffix), stem + QLatin1String(kDiagramSuffix),
                      stem + QLatin1String(kSpectrumSuffix)};

    TZoomRestore restore(m_zoom);
    m_zoom = FittingZoom();

    QImage display(kDisplaySize, QImage::Format_RGB32);
    DrawPlateImage(display, plate);
    DrawRings(display);
    DrawSweptArea(display);
    DrawTrace(display);
    {
        QPainter painter(&display);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QColor(kGray));
        painter.setFont(PictureFont(kRingFontPoints));
        TextOut(painter, 8, 8, QStringLiteral("Vergrößerung: %1").arg(m_zoom));
    }
    WriteBitmap(display, files.display);

    QImage diagram(kDiagramSize, QImage::Format_RGB32);
    DrawTimeDiagram(diagram);
    WriteBitmap(diagram, files.diagram);

    QImage spectrum(kSpectrumSize, QImage::Format_RGB32);
    DrawSpectrum(spectrum);
    WriteBitmap(spectrum, files.spectrum);

    m_logger.LogString("TOstivGraphics.SaveGraphics: " + stem.toStdString() + "_*.bmp");
    return files;
}

QString TOstivGraphics::SaveStatokinesigram(const QString& baseName, const QString& folder) const
{
    const QString path = folder + QLatin1Char('/') + baseName + QLatin1String(kSwaySuffix);
    QImage picture(kDisplaySize, QImage::Format_RGB32);
    DrawStatokinesigram(picture);
    WriteBitmap(picture, path);
    m_logger.LogString("TOstivGraphics.SaveStatokinesigram: " + path.toStdString());
    return path;
}

} // namespace ostiv

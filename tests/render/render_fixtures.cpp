#include "render_fixtures.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostiv::test {

PlatformSample SampleAt(double xMm, double yMm, int32_t timestampMs)
{
    PlatformSample s;
    s.Timestamp = timestampMs;
    s.X_mm = xMm;
    s.Y_mm = yMm;
    s.R_mm = std::hypot(xMm, yMm);
    s.X = xMm / kPlateHalfWidthMm;
    s.Y = yMm / kPlateHalfWidthMm;
    s.R = s.R_mm / kPlateHalfWidthMm;
    return s;
}

void Fill(TDataList& list, const std::vector<PlatformSample>& samples)
{
    list.SetEnabled(true);
    for (const PlatformSample& s : samples)
        list.Add(s);
    list.SetEnabled(false);
}

std::vector<PlatformSample> LoadRecording(const std::string& name, size_t minCount)
{
    const std::string path = std::string(OSTIV_SOURCE_DIR) + "/data/recordings/" + name;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<PlatformSample> once;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string t, x, y;
        std::getline(fields, t, ';');
        std::getline(fields, x, ';');
        std::getline(fields, y, ';');
        once.push_back(SampleAt(std::stod(x), std::stod(y), std::stoi(t)));
    }
    if (once.size() < 2)
        throw std::runtime_error("too few samples in " + path);
    const int32_t interval = once[1].Timestamp - once[0].Timestamp;
    std::vector<PlatformSample> all = once;
    while (all.size() < minCount) {
        for (PlatformSample s : once) {
            s.Timestamp = static_cast<int32_t>(all.size()) * interval;
            all.push_back(s);
        }
    }
    return all;
}

std::set<std::pair<int, int>> PixelsOf(const QImage& image, QRgb colour)
{
    std::set<std::pair<int, int>> found;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu))
                found.insert({x, y});
    return found;
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    const QImage ra = a.convertToFormat(QImage::Format_RGB32);
    const QImage rb = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < ra.height(); ++y)
        for (int x = 0; x < ra.width(); ++x)
            if (ra.pixel(x, y) != rb.pixel(x, y))
                ++n;
    return n;
}

} // namespace ostiv::test

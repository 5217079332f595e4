#include "tests/render/render_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostiv::test {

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
        once.push_back(SampleAt(std::stoi(t), std::stod(x), std::stod(y)));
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

PixelSet PixelsOf(const QImage& image, QRgb colour)
{
    PixelSet found;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu))
                found.insert({x, y});
    return found;
}

namespace {

int64_t FloorDiv(int64_t n, int64_t d)
{
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0)))
        --q;
    return q;
}

bool Inside(QSize clip, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < clip.width() && y < clip.height();
}

} // namespace

PixelSet BruteLine(QPoint a, QPoint b, QSize clip)
{
    PixelSet pixels;
    const int64_t dx = int64_t(b.x()) - a.x();
    const int64_t dy = int64_t(b.y()) - a.y();
    if (dx == 0 && dy == 0) {
        if (Inside(clip, a.x(), a.y()))
            pixels.insert({a.x(), a.y()});
        return pixels;
    }
    if (std::llabs(dx) >= std::llabs(dy)) {
        for (int64_t x = std::min(a.x(), b.x()); x <= std::max(a.x(), b.x()); ++x) {
            // y = floor(a.y + (x - a.x) · dy / dx + 1/2), for either sign of dx.
            const int64_t y = FloorDiv(2 * a.y() * dx + 2 * (x - a.x()) * dy + dx, 2 * dx);
            if (Inside(clip, x, y))
                pixels.insert({int(x), int(y)});
        }
    } else {
        for (int64_t y = std::min(a.y(), b.y()); y <= std::max(a.y(), b.y()); ++y) {
            const int64_t x = FloorDiv(2 * a.x() * dy + 2 * (y - a.y()) * dx + dy, 2 * dy);
            if (Inside(clip, x, y))
                pixels.insert({int(x), int(y)});
        }
    }
    return pixels;
}

PixelSet BruteTriangle(QPoint a, QPoint b, QPoint c, QSize clip)
{
    PixelSet pixels;
    auto cross = [](QPoint o, QPoint p, int64_t x, int64_t y) {
        return (int64_t(p.x()) - o.x()) * (y - o.y()) - (int64_t(p.y()) - o.y()) * (x - o.x());
    };
    if (cross(a, b, c.x(), c.y()) == 0)
        return pixels;
    const int left = std::max(0, std::min({a.x(), b.x(), c.x()}));
    const int right = std::min(clip.width() - 1, std::max({a.x(), b.x(), c.x()}));
    const int top = std::max(0, std::min({a.y(), b.y(), c.y()}));
    const int bottom = std::min(clip.height() - 1, std::max({a.y(), b.y(), c.y()}));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const int64_t e0 = cross(a, b, x, y);
            const int64_t e1 = cross(b, c, x, y);
            const int64_t e2 = cross(c, a, x, y);
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0))
                pixels.insert({x, y});
        }
    }
    return pixels;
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

// Speed of the live frame and of the saved pictures over a long recording.

#include "render/live_trace.h"
#include "render/ostiv_graphics.h"
#include "tests/render/render_fixtures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace ostiv {
namespace {

// Ten minutes at 100 samples per second of the widest sway among the recordings.
constexpr size_t kSamples = 60000;

const std::vector<PlatformSample>& LongRecording()
{
    static const auto samples = test::LoadRecording("foam-eyes-closed.csv", kSamples);
    return samples;
}

TDataList& LongList()
{
    static TDataList list = [] {
        TDataList l = test::MakeList();
        test::Fill(l, LongRecording());
        return l;
    }();
    return list;
}

QImage Pointer()
{
    // A 32 × 32 cross on white, as the station's pointer picture.
    QImage pointer(32, 32, QImage::Format_RGB32);
    pointer.fill(Qt::white);
    QPainter painter(&pointer);
    painter.fillRect(14, 0, 4, 32, Qt::blue);
    painter.fillRect(0, 14, 32, 4, Qt::blue);
    return pointer;
}

// One frame of the station's live display: the cached background copied in, the whole trace,
// the pointer.
void BM_LiveFrame(benchmark::State& state)
{
    TDataList& list = LongList();
    TOstivGraphics graphics(list);
    graphics.SetZoom(static_cast<int>(state.range(0)));
    const QSize size(1000, 1000);
    QImage background(size, QImage::Format_RGB32);
    graphics.DrawPlateImage(background, QImage());
    graphics.DrawRings(background);
    QImage frame(size, QImage::Format_RGB32);
    const QImage pointer = Pointer();
    for (auto _ : state) {
        {
            QPainter painter(&frame);
            painter.drawImage(0, 0, background);
        }
        graphics.DrawTrace(frame);
        graphics.DrawPointer(frame, pointer, 37, -21);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["samples"] = static_cast<double>(list.Count());
}
BENCHMARK(BM_LiveFrame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The live frame as the station draws it now, at 1000 × 1000 after one minute and after one
// hour of recording at 10 ms (6,000 and 360,000 samples): each frame five new samples (one
// 50 ms tick), the kept trace extended by them and copied in, the pointer. Argument 0: the
// samples recorded before timing; argument 1: 1 for the incremental trace, 0 for the full
// redraw it replaces.
void BM_LiveFrameRecording(benchmark::State& state)
{
    const auto& source = LongRecording();
    TDataList list = test::MakeList();
    list.SetEnabled(true);
    size_t next = 0;
    const auto add = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++next) {
            // Forwards and backwards through the recording, so the path stays continuous.
            const size_t lap = next / source.size(), at = next % source.size();
            list.Add(source[lap % 2 == 0 ? at : source.size() - 1 - at]);
        }
    };
    add(static_cast<size_t>(state.range(0)));
    TOstivGraphics graphics(list);
    graphics.SetZoom(4);
    const QSize size(1000, 1000);
    QImage background(size, QImage::Format_RGB32);
    graphics.DrawPlateImage(background, QImage());
    graphics.DrawRings(background);
    QImage frame(size, QImage::Format_RGB32);
    const QImage pointer = Pointer();
    TLiveTrace live(graphics);
    const bool incremental = state.range(1) != 0;
    live.Compose(background, frame); // the first frame draws what was recorded so far
    for (auto _ : state) {
        add(5);
        if (incremental) {
            live.Compose(background, frame);
        } else {
            std::copy_n(background.constBits(), background.sizeInBytes(), frame.bits());
            graphics.DrawTrace(frame);
        }
        graphics.DrawPointer(frame, pointer, 37, -21);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["samples"] = static_cast<double>(list.Count());
}
BENCHMARK(BM_LiveFrameRecording)
    ->ArgsProduct({{6000, 360000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// Argument 0: the zoom; argument 1: whether a plate picture (800 × 800) is drawn behind.
void BM_SaveGraphics(benchmark::State& state)
{
    TDataList& list = LongList();
    TOstivGraphics graphics(list);
    graphics.SetZoom(static_cast<int>(state.range(0)));
    QImage plate;
    if (state.range(1) != 0) {
        plate = QImage(800, 800, QImage::Format_RGB32);
        QPainter painter(&plate);
        painter.fillRect(plate.rect(), QColor(200, 210, 220));
        painter.setPen(QPen(Qt::darkGray, 8));
        painter.drawRect(plate.rect().adjusted(40, 40, -40, -40));
    }
    QTemporaryDir dir;
    for (auto _ : state)
        graphics.SaveGraphics(QStringLiteral("bench"), plate, dir.path());
    state.counters["zoom"] = graphics.FittingZoom();
}
BENCHMARK(BM_SaveGraphics)->Args({1, 0})->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMillisecond);

// The parts of SaveGraphics on their own.
void BM_DrawSweptArea(benchmark::State& state)
{
    TOstivGraphics graphics(LongList());
    graphics.SetZoom(static_cast<int>(state.range(0)));
    QImage image(TOstivGraphics::kDisplaySize, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        graphics.DrawSweptArea(image);
    }
}
BENCHMARK(BM_DrawSweptArea)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DrawTimeDiagram(benchmark::State& state)
{
    TOstivGraphics graphics(LongList());
    QImage image(TOstivGraphics::kDiagramSize, QImage::Format_RGB32);
    for (auto _ : state)
        graphics.DrawTimeDiagram(image);
}
BENCHMARK(BM_DrawTimeDiagram)->Unit(benchmark::kMillisecond);

void BM_DrawSpectrum(benchmark::State& state)
{
    TOstivGraphics graphics(LongList());
    QImage image(TOstivGraphics::kSpectrumSize, QImage::Format_RGB32);
    for (auto _ : state)
        graphics.DrawSpectrum(image);
}
BENCHMARK(BM_DrawSpectrum)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ostiv

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

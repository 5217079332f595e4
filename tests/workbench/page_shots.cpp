// page_shots DATABASE FOLDER: pictures of the "Spezifische Kennwerte" pane for the first patient,
// their first run and its first measurement, as the evaluation window shows them (the shipped
// plug-ins of the run folder in the real web view). For looking at the pages; not a test.

// clang-format off
#include "script/ruby_host.h" // before Qt: Ruby's headers redefine snprintf
// clang-format on

#include "script/ruby_datalist.h"
#include "script/ruby_graphics.h"
#include "script/ruby_webbrowser.h"
#include "script/ui/html_view.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/store.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/script/ruby_ostiv_session.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace ostiv;

class TBoxes final : public IMessageBox
{
public:
    void Information(const std::string&, const std::string&) override {}
    void Error(const std::string&, const std::string& text) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    bool Question(const std::string&, const std::string&) override { return false; }
};

void Settle(THtmlView& pane)
{
    QEventLoop loop;
    QTimer tick;
    int quiet = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        quiet = pane.Busy() ? 0 : quiet + 1;
        if (quiet > 30)
            loop.quit();
    });
    tick.start(50);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: page_shots DATENBANK ORDNER\n");
        return 2;
    }
    const std::string folder = argv[2];
    TLogger logger;
    TBoxes boxes;
    TPluginHost host(logger, boxes);
    host.Start(OSTIV_RUN_DIR);
    TDatabase db(argv[1]);
    TEvaluationModel model(db, &host, logger);
    THtmlView summary, additional;
    summary.resize(900, 1500);
    summary.show();
    QImage frame(512, 512, QImage::Format_RGB32);
    std::vector<TScriptBinding> bindings;
    bindings.push_back(DefineRubyDataListClass(model.PluginList()));
    bindings.push_back(DefineRubyGraphicsClass(frame));
    bindings.push_back(
        DefineOstivSessionClass(model, std::string(OSTIV_RUN_DIR) + "/Daten/images/plavo-1.bmp"));
    bindings.push_back(CreateWebBrowser("summary_browser", summary));
    bindings.push_back(CreateWebBrowser("additional_data_browser", additional));
    model.LoadTree();
    const auto roots = model.Roots();
    if (roots.empty())
        return 1;
    const int patient = roots.front();
    const int run = model.Nodes()[static_cast<size_t>(patient)].children.front();
    const int measurement = model.Nodes()[static_cast<size_t>(run)].children.front();
    const std::pair<const char*, int> shots[] = {
        {"patient", patient}, {"run", run}, {"measurement", measurement}};
    for (const auto& [name, node] : shots) {
        model.Select(node);
        Settle(summary);
        const std::string path = folder + "/" + name + ".png";
        summary.grab().save(QString::fromStdString(path));
        std::printf("%s\n", path.c_str());
    }
    bindings.clear();
    return 0;
}

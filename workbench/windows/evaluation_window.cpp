#include "workbench/windows/evaluation_window.h"

#include "render/ostiv_graphics.h"
#include "render/plate_pictures.h"
#include "script/ruby_datalist.h"
#include "script/ruby_graphics.h"
#include "script/ruby_webbrowser.h"
#include "script/ui/html_view.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "workbench/model/data_range.h"
#include "workbench/model/diagram.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/model/replay.h"
#include "workbench/script/ruby_ostiv_session.h"
#include "workbench/script/ruby_visualization.h"
#include "workbench/windows/diagram_tab.h"
#include "workbench/windows/output_commands.h"
#include "workbench/windows/replay_tab.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <exception>
#include <vector>

namespace ostiv {

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

// The spectrum chart of the "FFT" tab: the renderer draws into an image of the area's size.
class TSpectrumChart : public QWidget
{
public:
    TSpectrumChart(TEvaluationModel& model, TOstivGraphics& renderer, QWidget* parent)
        : QWidget(parent), m_model(model), m_renderer(renderer)
    {
        setMinimumHeight(160);
        setAccessibleName(QStringLiteral("Frequenzspektrum"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (m_model.CurrentMeasurement() == nullptr || width() < 2 || height() < 2)
            return;
        QImage image(size(), QImage::Format_RGB32);
        try {
            m_renderer.DrawSpectrum(image);
        } catch (const std::exception&) {
            return; // no spectrum of this range: the chart stays empty
        }
        p.drawImage(0, 0, image);
    }

private:
    TEvaluationModel& m_model;
    TOstivGraphics& m_renderer;
};

QPixmap NodeIcon(int level)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (level) {
    case 0: // a person
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 110, 170));
        p.drawEllipse(QRectF(5, 1, 6, 6));
        p.drawRoundedRect(QRectF(2, 8, 12, 7), 3, 3);
        break;
    case 1: // a folder of recordings
        p.setPen(QColor(150, 110, 30));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    default: // a trace
        p.setPen(QPen(QColor(200, 30, 30), 1.5));
        p.drawPolyline(QPolygonF({{1, 10}, {4, 5}, {7, 11}, {10, 3}, {13, 9}, {15, 7}}));
        break;
    }
    return pm;
}

// A caption label and its value label. The value's accessible name is its text (a screen reader
// reads "100 Hz"), the caption its label relation through the buddy. Values are stored text: a
// name with markup in it is shown as it was typed.
QLabel* AddPair(QGridLayout* grid, int row, const QString& caption)
{
    auto* name = new QLabel(caption);
    auto* value = new QLabel(QStringLiteral("--"));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    name->setBuddy(value);
    grid->addWidget(name, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

// A tab page that scrolls when the window is smaller than its content, instead of cutting its
// last rows.
QWidget* Scrolling(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

QProgressBar* Gauge(const QColor& colour, Qt::Orientation orientation, const QString& name)
{
    auto* bar = new QProgressBar;
    bar->setOrientation(orientation);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFormat(QStringLiteral("%p %"));
    bar->setAccessibleName(name);
    bar->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(colour.name()));
    return bar;
}

// A note under values shown as "--", saying why; plain text, hidden while empty.
QLabel* NoteLabel()
{
    auto* note = new QLabel;
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAccessibleName(QStringLiteral("Hinweis"));
    note->setVisible(false);
    return note;
}

const QColor kVisual(166, 202, 240);
const QColor kVestibular(192, 220, 192);
const QColor kSomatosensory(240, 231, 166);
const QColor kCerebellar(240, 185, 166);

} // namespace

struct TEvaluationWindow::TParts
{
    TParts(TDatabase& db, TPluginHost& host, IMessageBox& b)
        : plugins(host), boxes(b), model(db, &host, logger), spectrum(model.ReplayList())
    {
    }

    // The replay, the diagram and the data range, once the pictures are loaded.
    void CreateReplay(TDatabase& db)
    {
        replay = std::make_unique<TReplay>(model, &plugins, backgroundImage, pointerImage);
        diagram = std::make_unique<TDiagram>(model, *replay);
        range = std::make_unique<TDataRange>(db, model, *replay, boxes, logger);
    }

    TPluginHost& plugins;
    IMessageBox& boxes;
    TLogger logger;
    TEvaluationModel model;
    TOstivGraphics spectrum;
    QImage backgroundImage, pointerImage;
    std::unique_ptr<TReplay> replay;
    std::unique_ptr<TDiagram> diagram;
    std::unique_ptr<TDataRange> range;
    std::vector<TScriptBinding> bindings;
    bool loaded = false;
    bool filling = false;

    QTreeWidget* tree = nullptr;
    QTabWidget* tabs = nullptr;
    std::array<QLabel*, 12> general{};
    std::array<QLabel*, 5> characteristics{};
    QLabel* characteristicsNote = nullptr; // why the values read "--"
    QLabel* bandsNote = nullptr;
    std::array<QProgressBar*, 8> bands{};
    std::array<QProgressBar*, 4> groups{};
    TSpectrumChart* chart = nullptr;
    THtmlView* summary = nullptr;
    THtmlView* additional = nullptr;
    QMenu* rangeMenu = nullptr;
    QAction* lowerAction = nullptr;
    QAction* upperAction = nullptr;
    TReplayTab* replayTab = nullptr;
    TDiagramTab* diagramTab = nullptr;
    QMenu* outputMenu = nullptr;
};

TEvaluationWindow::TEvaluationWindow(TDatabase& db, TPluginHost& plugins, const QString& programDir,
                                     IMessageBox& boxes, QWidget* parent)
    : QWidget(parent), m_parts(std::make_unique<TParts>(db, plugins, boxes))
{
    TParts& d = *m_parts;
    setWindowTitle(QStringLiteral("Testauswertung"));
    setAccessibleName(QStringLiteral("Testauswertung"));
    resize(880, 689);
    setMinimumSize(880, 512);

    // Pictures: a missing file is drawn instead, so the window always opens.
    const QString images = programDir + QStringLiteral("/Daten/images/");
    d.backgroundImage =
        LoadPictureOrDraw(images + QStringLiteral("plavo-1.bmp"), DrawPlatePicture(512), d.logger);
    d.pointerImage =
        LoadPictureOrDraw(images + QStringLiteral("pointer.bmp"), DrawPointerPicture(25), d.logger);
    d.CreateReplay(db);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setOpaqueResize(true);
    d.tree = new QTreeWidget(splitter);
    d.tree->setHeaderHidden(true);
    d.tree->setIndentation(19);
    d.tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d.tree->setAccessibleName(QStringLiteral("Patienten und Messungen"));
    d.tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* deleteAction = new QAction(QStringLiteral("&Löschen"), d.tree);
    d.tree->addAction(deleteAction);
    connect(deleteAction, &QAction::triggered, this, [this] {
        TParts& p = *m_parts;
        const auto outcome = p.model.DeleteSelected(p.boxes);
        if (outcome == TEvaluationModel::DeleteOutcome::Deleted) {
            // The tree starts again at the first patient, and so do the tabs.
            p.tabs->setCurrentIndex(0);
            FillTreeAndTabs(this);
        }
    });
    auto* refreshAction = new QAction(QStringLiteral("Aktualisieren"), this);
    refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(refreshAction);
    connect(refreshAction, &QAction::triggered, this, &TEvaluationWindow::Refresh);

    d.tabs = new QTabWidget(splitter);
    d.tabs->setAccessibleName(QStringLiteral("Auswertung"));
    splitter->addWidget(d.tree);
    splitter->addWidget(d.tabs);
    splitter->setStretchFactor(1, 1);
    // Room for "Rombergtest [14.03.2008 09:05:00]" under a patient, and for the tabs' names.
    d.tree->setMinimumWidth(160);
    // A long entry gets a horizontal scroll bar instead of losing its date to "…".
    d.tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    d.tree->header()->setStretchLastSection(false);
    splitter->setSizes({270, 610});
    d.tabs->setUsesScrollButtons(true);
    d.tabs->tabBar()->setElideMode(Qt::ElideNone);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // "Allgemein"
    {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        const auto group = [&](const QString& title) {
            auto* box = new QGroupBox(title);
            auto* grid = new QGridLayout(box);
            grid->setColumnStretch(1, 1);
            v->addWidget(box);
            return grid;
        };
        QGridLayout* patient = group(QStringLiteral(" Patient "));
        d.general[0] = AddPair(patient, 0, QStringLiteral("Name:"));
        d.general[1] = AddPair(patient, 1, QStringLiteral("Vorname:"));
        QGridLayout* program = group(QStringLiteral(" Messprogramm "));
        d.general[2] = AddPair(program, 0, QStringLiteral("Lfd. Nummer:"));
        d.general[3] = AddPair(program, 1, QStringLiteral("Programm: "));
        QGridLayout* m = group(QStringLiteral(" Messung "));
        const char* captions[] = {
            "Bezeichnung:",  "Datum/Uhrzeit:",  "Messdauer: ",        "Optisches Feedback:",
            "Vergrößerung:", "Abtastfrequenz:", "Aktuelles Gewicht:", "Bemerkungen:"};
        for (int i = 0; i < 8; ++i)
            d.general[4 + i] = AddPair(m, i, QString::fromUtf8(captions[i]));
        d.general[11]->setWordWrap(true);
        v->addStretch(1);
        d.tabs->addTab(Scrolling(page), QStringLiteral("Allgemein"));
    }
    // "Visualisierung" and "Diagramm": their errors (a plug-in's paint error) are shown.
    const auto showError = [this](const std::exception& e) {
        m_parts->logger.LogError(e.what());
        m_parts->boxes.Error(kErrorCaption, e.what());
    };
    d.replayTab = new TReplayTab(*d.replay, showError);
    d.tabs->addTab(d.replayTab, QStringLiteral("Visualisierung"));
    d.diagramTab = new TDiagramTab(*d.diagram, showError);
    d.tabs->addTab(d.diagramTab, QStringLiteral("Diagramm"));
    d.replay->changed = [this] {
        m_parts->replayTab->Sync();
        if (m_parts->tabs->currentWidget() == m_parts->diagramTab)
            m_parts->diagramTab->update();
    };
    // "Kennwerte"
    {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        auto* box = new QGroupBox(QStringLiteral(" Kennwerte "));
        auto* grid = new QGridLayout(box);
        grid->setColumnStretch(1, 1);
        const char* captions[] = {
            "Durchschnittsradius:", "Schwankungsrichtung:", "Durchschnittsschwankung:",
            "Durchschnittsgeschwindigkeit:", "Beschriebene Fläche:"};
        for (int i = 0; i < 5; ++i)
            d.characteristics[i] = AddPair(grid, i, QString::fromUtf8(captions[i]));
        v->addWidget(box);
        d.characteristicsNote = NoteLabel();
        v->addWidget(d.characteristicsNote);
        v->addStretch(1);
        d.tabs->addTab(Scrolling(page), QStringLiteral("Kennwerte"));
    }
    // "FFT"
    {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        d.chart = new TSpectrumChart(d.model, d.spectrum, page);
        v->addWidget(d.chart, 1);
        auto* bandsBox = new QGroupBox(QStringLiteral(" Frequenzdiagramm "));
        auto* bv = new QVBoxLayout(bandsBox);
        auto* text = new QLabel(QString::fromUtf8(
            "Die angezeigten Frequenzen sind immer die Startfrequenzen des Bereichs, der mit der "
            "angezeigten Frequenz anfängt und mit der Frequenz des nächsten Balkens beendet wird. "
            "Der letzte Balken beinhaltet die Intensitäten aller Frequenzen, die größer als 3 Hz "
            "sind."));
        text->setWordWrap(true);
        bv->addWidget(text);
        // Each band's gauge with its start frequency under it, so that the caption stays
        // under its bar at any width (one spaced-out line of captions would not).
        auto* row = new QGridLayout;
        const char* names[] = {"0,03 Hz", "0,1 Hz",  "0,25 Hz", "0,35 Hz",
                               "0,5 Hz",  "0,75 Hz", "1,0 Hz",  ">3,0 Hz"};
        for (int i = 0; i < 8; ++i) {
            const QColor& c = i == 0  ? kVisual
                              : i < 4 ? kVestibular
                              : i < 6 ? kSomatosensory
                                      : kCerebellar;
            d.bands[i] =
                Gauge(c, Qt::Vertical, QStringLiteral("Band ") + QString::fromUtf8(names[i]));
            d.bands[i]->setMinimumHeight(80);
            d.bands[i]->setMinimumWidth(48); // room for "100 %"
            auto* caption = new QLabel(QString::fromUtf8(names[i]));
            caption->setAlignment(Qt::AlignHCenter);
            caption->setBuddy(d.bands[i]);
            row->addWidget(d.bands[i], 0, i, Qt::AlignHCenter);
            row->addWidget(caption, 1, i, Qt::AlignHCenter);
            row->setColumnStretch(i, 1);
        }
        bv->addLayout(row);
        d.bandsNote = NoteLabel();
        bv->addWidget(d.bandsNote);
        v->addWidget(bandsBox);
        auto* groupsBox = new QGroupBox(QStringLiteral(" Funktionale Zuordnung "));
        auto* gg = new QGridLayout(groupsBox);
        const char* groupNames[] = {"Visuelle Regulation", "Vestibuläre Regulation",
                                    "Somatosensorische Regulation", "Cerebelläre Regulation"};
        const QColor* colours[] = {&kVisual, &kVestibular, &kSomatosensory, &kCerebellar};
        for (int i = 0; i < 4; ++i) {
            auto* caption = new QLabel(QString::fromUtf8(groupNames[i]));
            d.groups[i] = Gauge(*colours[i], Qt::Horizontal, QString::fromUtf8(groupNames[i]));
            caption->setBuddy(d.groups[i]);
            gg->addWidget(caption, i, 0);
            gg->addWidget(d.groups[i], i, 1);
        }
        v->addWidget(groupsBox);
        d.tabs->addTab(Scrolling(page), QStringLiteral("FFT"));
    }
    // The plug-ins' panes.
    d.summary = new THtmlView;
    d.summary->setAccessibleName(QStringLiteral("Spezifische Kennwerte"));
    d.tabs->addTab(new THtmlPaneHost(d.summary), QStringLiteral("Spezifische Kennwerte"));
    d.additional = new THtmlView;
    d.additional->setAccessibleName(QStringLiteral("Zusatzdaten"));
    d.tabs->addTab(new THtmlPaneHost(d.additional), QStringLiteral("Zusatzdaten"));
    d.tabs->setCurrentIndex(0);

    // The window's menus.
    d.rangeMenu = new QMenu(QString::fromUtf8(TDataRange::kMenu), this);
    d.lowerAction = d.rangeMenu->addAction(QString::fromUtf8(TDataRange::kLowerEntry));
    d.upperAction = d.rangeMenu->addAction(QString::fromUtf8(TDataRange::kUpperEntry));
    for (QAction* a : {d.lowerAction, d.upperAction}) {
        a->setCheckable(true);
        a->setEnabled(false);
        // The shortcuts work wherever the window has the focus, also without the menu bar.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    d.lowerAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    d.upperAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // triggered toggles the check mark first; the command decides it, from the stored range.
    connect(d.lowerAction, &QAction::triggered, this,
            [this] { RangeCommand(static_cast<int>(m_parts->range->Lower())); });
    connect(d.upperAction, &QAction::triggered, this,
            [this] { RangeCommand(static_cast<int>(m_parts->range->Upper())); });
    connect(d.tabs, &QTabWidget::currentChanged, this, [this](int) { ShowRange(); });
    d.outputMenu = new QMenu(QStringLiteral("Daten&ausgabe"), this);
    new TOutputCommands(d.model, db, plugins, boxes, d.tree, kNodeRole, d.outputMenu, this);

    // The plug-ins' view of this window. A failure is shown; the window opens all the same.
    if (plugins.Started()) {
        const auto bind = [&](auto&& define) {
            try {
                d.bindings.push_back(define());
            } catch (const std::exception& e) {
                d.logger.LogError(e.what());
                d.boxes.Error(kErrorCaption, e.what());
            }
        };
        bind([&] { return DefineRubyDataListClass(d.model.PluginList()); });
        bind([&] { return DefineVisualizationClass(*d.replay); });
        bind([&] { return DefineRubyGraphicsClass(d.replay->FrameImage()); });
        bind([&] {
            return DefineOstivSessionClass(d.model,
                                           (images + QStringLiteral("plavo-1.bmp")).toStdString());
        });
        bind([&] { return CreateWebBrowser("summary_browser", *d.summary); });
        bind([&] { return CreateWebBrowser("additional_data_browser", *d.additional); });
    }

    connect(d.tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                TParts& p = *m_parts;
                if (p.filling)
                    return;
                SelectNode(this, current ? current->data(0, kNodeRole).toInt() : -1);
            });
}

TEvaluationWindow::~TEvaluationWindow()
{
    // The script classes let go of this window's objects before they are destroyed.
    m_parts->bindings.clear();
}

QList<QMenu*> TEvaluationWindow::WindowMenus() const
{
    return {m_parts->rangeMenu, m_parts->outputMenu};
}

TEvaluationModel& TEvaluationWindow::Model()
{
    return m_parts->model;
}

void TEvaluationWindow::ShowModel()
{
    TParts& d = *m_parts;
    const TEvaluationModel::TGeneralTexts& g = d.model.GeneralTexts();
    const std::string* texts[] = {&g.name,        &g.vorname,        &g.session,   &g.programm,
                                  &g.bezeichnung, &g.datum,          &g.messdauer, &g.feedback,
                                  &g.zoom,        &g.abtastfrequenz, &g.gewicht,   &g.bemerkungen};
    if (d.model.SelectedNode() >= 0) {
        const auto [lower, upper] = d.model.RangeTicks();
        d.rangeMenu->actions()[0]->setChecked(lower);
        d.rangeMenu->actions()[1]->setChecked(upper);
        for (int i = 0; i < 12; ++i)
            d.general[i]->setText(QString::fromStdString(*texts[i]));
        for (int i = 0; i < 5; ++i)
            d.characteristics[i]->setText(QString::fromStdString(d.model.CharacteristicTexts()[i]));
    }
    const TEvaluationModel::TGauges& gauges = d.model.Gauges();
    // A value that is not given reads "--", never 0 %.
    auto show = [](QProgressBar* bar, int value, bool given) {
        bar->setValue(given ? value : 0);
        bar->setFormat(given ? QStringLiteral("%p %") : QStringLiteral("--"));
    };
    for (int i = 0; i < 8; ++i)
        show(d.bands[i], gauges.bands[i], gauges.bandGiven[i]);
    for (int i = 0; i < 4; ++i)
        show(d.groups[i], gauges.groups[i], gauges.groupGiven[i]);
    QStringList notes;
    for (const std::string& n : d.model.RangeNotes())
        notes << QString::fromStdString(n);
    for (QLabel* note : {d.characteristicsNote, d.bandsNote}) {
        note->setText(notes.join(QLatin1Char('\n')));
        note->setVisible(!notes.isEmpty());
    }
    d.chart->update();
}

void TEvaluationWindow::SelectNode(TEvaluationWindow* self, int node)
{
    TParts& d = *self->m_parts;
    bool failed = false;
    try {
        d.model.Select(node);
    } catch (const std::exception& e) {
        // The tabs filled before the failing step show their new contents.
        self->ShowModel();
        d.logger.LogError(e.what());
        d.boxes.Error(kErrorCaption, e.what());
        failed = true;
    }
    if (node >= 0)
        self->ShowSelection(!failed);
    else
        self->ShowRange();
    if (!failed)
        self->ShowModel();
}

void TEvaluationWindow::ShowSelection(bool repaint)
{
    TParts& d = *m_parts;
    // The replay stops and returns to sample 0, the check marks follow the stored range.
    d.replay->SelectionChanged();
    d.range->SelectionChanged();
    ShowRange();
    if (repaint) {
        try {
            d.replay->DrawFrame();
        } catch (const std::exception& e) {
            d.replay->SetPlaying(false);
            d.logger.LogError(e.what());
            d.boxes.Error(kErrorCaption, e.what());
        }
    }
    d.replayTab->Sync();
    d.diagramTab->update();
}

void TEvaluationWindow::ShowRange()
{
    TParts& d = *m_parts;
    const QWidget* tab = d.tabs->currentWidget();
    d.range->SetOnRangeTab(tab == d.replayTab || tab == d.diagramTab);
    for (QAction* a : {d.lowerAction, d.upperAction})
        a->setEnabled(d.range->Enabled());
    d.lowerAction->setChecked(d.range->LowerTicked());
    d.upperAction->setChecked(d.range->UpperTicked());
}

void TEvaluationWindow::RangeCommand(int outcome)
{
    TParts& d = *m_parts;
    if (static_cast<TDataRange::Outcome>(outcome) == TDataRange::Outcome::Stored)
        ShowModel();
    // After the labels: a limit the list refused stays ticked although the list's range does
    // not show it.
    ShowRange();
    if (static_cast<TDataRange::Outcome>(outcome) != TDataRange::Outcome::Stored)
        return;
    d.diagramTab->update();
    d.replayTab->PositionBar()->update();
}

void TEvaluationWindow::FillTreeAndTabs(TEvaluationWindow* self)
{
    TParts& d = *self->m_parts;
    d.filling = true;
    d.tree->clear();
    const auto& nodes = d.model.Nodes();
    std::vector<QTreeWidgetItem*> items(nodes.size(), nullptr);
    const QIcon icons[] = {QIcon(NodeIcon(0)), QIcon(NodeIcon(1)), QIcon(NodeIcon(2))};
    QList<QTreeWidgetItem*> roots;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::fromStdString(n.text));
        item->setIcon(0, icons[static_cast<int>(n.level)]);
        item->setData(0, kNodeRole, static_cast<int>(i));
        items[i] = item;
        if (n.parent < 0)
            roots.push_back(item);
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        for (const int child : nodes[i].children)
            items[i]->addChild(items[child]);
    d.tree->addTopLevelItems(roots);
    const int selected = d.model.SelectedNode();
    if (selected >= 0) {
        d.tree->setCurrentItem(items[selected]);
        d.tree->scrollToItem(items[selected]);
    }
    d.filling = false;
    self->ShowSelection(true);
    self->ShowModel();
    self->ShowPluginsOff();
}

void TEvaluationWindow::ShowPluginsOff()
{
    TParts& d = *m_parts;
    const std::string off = d.plugins.OffText();
    if (off.empty())
        return;
    // The calls are left out while the manager is off: the pane says why instead of staying
    // blank.
    const QString text = QString::fromStdString(off).toHtmlEscaped();
    d.summary->setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                      "<title>Plugins abgeschaltet</title></head><body>"
                                      "<p style=\"color:#a00000\">") +
                       text + QStringLiteral("</p></body></html>"));
}

void TEvaluationWindow::LoadTree()
{
    TParts& d = *m_parts;
    d.tabs->setCurrentIndex(0);
    try {
        d.model.LoadTree();
    } catch (const std::exception& e) {
        d.logger.LogError(e.what());
        d.boxes.Error(kErrorCaption, e.what());
    }
    FillTreeAndTabs(this);
    d.loaded = true;
    Q_EMIT Loaded();
}

void TEvaluationWindow::Refresh()
{
    TParts& d = *m_parts;
    // A plug-in manager that failed at start-up gets another chance: its file may be mended.
    if (d.plugins.Started() && !d.plugins.Ready())
        d.plugins.Retry();
    try {
        d.model.Reload();
    } catch (const std::exception& e) {
        d.logger.LogError(e.what());
        d.boxes.Error(kErrorCaption, e.what());
    }
    FillTreeAndTabs(this);
}

void TEvaluationWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_parts->loaded)
        LoadTree();
}

void TEvaluationWindow::closeEvent(QCloseEvent* event)
{
    Q_EMIT Closed();
    QWidget::closeEvent(event);
}

} // namespace ostiv

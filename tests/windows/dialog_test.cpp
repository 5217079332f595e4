// The script class Dialog: built by a control script, driven by the platform's keys through the
// simulated platform, with the station's timers running inside its modal show.

#include "analysis/data_list.h"
#include "platform/platform_link.h"
#include "script/control_script.h"
#include "script/ruby_host.h"
#include "station/acquisition.h"
#include "station/windows/key_strokes.h"
#include "station/windows/rich_button.h"
#include "station/windows/ruby_dialog.h"
#include "store/logger.h"
#include "tests/windows/windows_test_support.h"
#include "tools/platform_sim/sim_serial_device.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace ostiv {
namespace {

using test::Boxes;
using test::WaitFor;

// The station as the dialogs see it: an owner window with the station's background, and
// clicks that go to the control script's event_handler exactly as the station sends them.
class TTestDialogHost final : public TDialogHost
{
public:
    TTestDialogHost()
    {
        QPalette p = owner.palette();
        p.setColor(QPalette::Window, QColor(243, 243, 243));
        owner.setPalette(p);
        owner.resize(800, 600);
    }
    QWidget* DialogOwner() override { return &owner; }
    void DialogEvent(int32_t controlId, const std::string& eventName) override
    {
        RubyEval(TControlScript::EventHandlerText(controlId, eventName));
    }
    QWidget owner;
};

long Int(const std::string& text)
{
    return NUM2LONG(RubyEval(text));
}

std::string Text(const std::string& text)
{
    const VALUE v = RubyEval("(" + text + "\n).to_s");
    return std::string(RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v)));
}

std::string Error(const std::string& text)
{
    try {
        RubyEval(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SeedProgramRandom(20261212);
        m_binding = DefineRubyDialogClass(m_host);
        Boxes().shown.clear();
        RubyEval("$d = Dialog.new(400, 300)");
    }
    TScriptDialog* Dialog()
    {
        for (QObject* child : m_host.owner.children()) {
            if (auto* d = dynamic_cast<TScriptDialog*>(child))
                last = d;
        }
        return last;
    }
    TTestDialogHost m_host;
    TScriptBinding m_binding;
    TScriptDialog* last = nullptr;
};

TEST_F(DialogTest, BuildsTopToBottomWithTheLayoutConstants)
{
    EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), 8);
    EXPECT_EQ(Int("Dialog.class_variable_get(:@@control_counter)"), 0);
    TScriptDialog* d = Dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->size(), QSize(400, 300));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Ostiv"));
    EXPECT_TRUE(d->font().bold());
    EXPECT_EQ(d->font().pointSize(), 12);
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d->parentWidget(), &m_host.owner);

    const long b1 = Int("$d.add_button('Eins')");
    EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), 64);
    Int("$d.add_button('Zwei')");
    Int("$d.add_button('Drei')");
    EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), 176);
    QWidget* first = d->Find(static_cast<int32_t>(b1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry(), QRect(8, 8, 384, 48));
    auto* button = dynamic_cast<TRichButton*>(first);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->FaceColor(), QColor(243, 243, 243));
    EXPECT_EQ(button->ActiveColor(), QColor(Qt::red));
    EXPECT_EQ(button->InActiveColor(), QColor(205, 205, 205));

    RubyEval("$d.adjust_height");
    EXPECT_EQ(d->height(), 176);
    EXPECT_EQ(d->width(), 400);

    // Stretching controls follow the window's width.
    d->show();
    d->resize(500, 176);
    EXPECT_EQ(first->geometry(), QRect(8, 8, 484, 48));
    d->hide();
}

TEST_F(DialogTest, LabelHeightCountsStartedLines)
{
    TScriptDialog* d = Dialog();
    const QFontMetrics fm(d->font());
    const int lineHeight = fm.height();
    const std::string shortText = "Kurz";
    std::string longText;
    while (fm.horizontalAdvance(QString::fromStdString(longText)) < 2 * 384 + 10)
        longText += "Augen zu ";
    struct Case
    {
        std::string text;
        int lines;
    };
    const Case cases[] = {{shortText, 1}, {longText, 3}};
    int top = 8;
    for (const Case& c : cases) {
        const long id = Int("$d.add_label(" + RubyStringLiteral(c.text) + ")");
        QWidget* label = d->Find(static_cast<int32_t>(id));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), QRect(8, top, 384, lineHeight * c.lines)) << c.text;
        top += lineHeight * c.lines + 8;
        EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), top);
    }
}

TEST_F(DialogTest, GroupsNumberTheirControlsFromOneDraw)
{
    const long b = Int("$d.add_button_label_group('Start', 'Augen geschlossen')");
    EXPECT_EQ(Text("$d.get_label_text(" + std::to_string(b) + ")"), "Start");
    EXPECT_EQ(Text("$d.get_label_text(" + std::to_string(b + 1) + ")"), "Augen geschlossen");
    TScriptDialog* d = Dialog();
    EXPECT_EQ(d->Find(static_cast<int32_t>(b))->geometry(), QRect(8, 8, 154, 48)); // 0.4 × 384
    EXPECT_EQ(d->Find(static_cast<int32_t>(b + 1))->x(), 8 + 154 + 8);
    EXPECT_EQ(d->Find(static_cast<int32_t>(b + 1))->width(), 400 - 170 - 8);
    EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), 8 + 48 + 8);

    const long t = Int("$d.add_label_textbox_group('Name', 'Muster')");
    EXPECT_EQ(Text("$d.get_label_text(" + std::to_string(t - 1) + ")"), "Name");
    EXPECT_EQ(Text("$d.get_textbox_text(" + std::to_string(t) + ")"), "Muster");
    auto* box = dynamic_cast<QLineEdit*>(d->Find(static_cast<int32_t>(t)));
    ASSERT_NE(box, nullptr);
    const int labelHeight = QFontMetrics(d->font()).height();
    EXPECT_EQ(box->geometry().topLeft(), QPoint(8, 64 + labelHeight + 4));
    EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), box->geometry().bottom() + 1 + 8);

    RubyEval("$d.set_textbox_text(" + std::to_string(t) + ", 'Meier')");
    EXPECT_EQ(box->text(), QStringLiteral("Meier"));
    RubyEval("$d.set_label_text(" + std::to_string(b) + ", 'Weiter')");
    EXPECT_EQ(Text("$d.get_label_text(" + std::to_string(b) + ")"), "Weiter");
}

TEST_F(DialogTest, IdentifiersComeFromTheSeededGenerator)
{
    // The same seed gives the same identifiers; they are no counter.
    SeedProgramRandom(7);
    const long a1 = Int("$d.add_label('a')");
    const long a2 = Int("$d.add_label('b')");
    SeedProgramRandom(7);
    EXPECT_EQ(Int("$d.add_label('c')"), a1);
    EXPECT_EQ(Int("$d.add_label('d')"), a2);
    EXPECT_NE(a2, a1 + 1);
    for (int i = 0; i < 200; ++i) {
        const int32_t r = NextControlIdentifier();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 536870911);
    }
    // The first of two equal identifiers is found, in creation order.
    EXPECT_EQ(Text("$d.get_label_text(" + std::to_string(a1) + ")"), "a");
}

TEST_F(DialogTest, UnknownIdentifiersAndBadArguments)
{
    const long id = Int("$d.add_label('hier')");
    RubyEval("$other = Dialog.new(200, 100)");
    EXPECT_EQ(Text("$other.get_textbox_text(" + std::to_string(id) + ").inspect"), "nil");
    EXPECT_EQ(Text("$other.get_label_text(" + std::to_string(id) + ").inspect"), "nil");
    // Setting an unknown control converts nothing and does nothing.
    EXPECT_EQ(Error("$other.set_label_text(" + std::to_string(id) + ", Object.new)"), "");
    EXPECT_EQ(Text("$d.get_label_text(" + std::to_string(id) + ")"), "hier");
    // A text that is no String raises before anything is created.
    const long top = Int("$d.instance_variable_get(:@top)");
    const size_t controls = Dialog()->Controls().size();
    for (const char* call :
         {"$d.add_button(42)", "$d.add_label_textbox_group('x', nil)", "$d.add_label(:symbol)"})
        EXPECT_EQ(Text(std::string("begin; ") + call + "; 'none'; rescue TypeError; 'type'; end"),
                  "type")
            << call;
    EXPECT_EQ(Int("$d.instance_variable_get(:@top)"), top);
    EXPECT_EQ(Dialog()->Controls().size(), controls);
}

TEST_F(DialogTest, EndedBindingRefusesInsteadOfTouchingTheStation)
{
    m_binding.Release();
    EXPECT_NE(Error("$d.add_button('x')"), "");
    EXPECT_NE(Error("Dialog.new(100, 100)"), "");
}

// The station's acquisition tick on a simulated platform, reduced to what the keys need.
struct SimulatedStation
{
    SimulatedStation()
    {
        auto dev = std::make_unique<sim::TSimulatedSerialDevice>(sim::SimOptions{});
        device = dev.get();
        link = std::make_unique<TPlatformLink>(std::move(dev),
                                               [] { return std::vector<std::string>{"sim"}; });
        link->SetEventPump([this] {
            device->now += 50;
            link->Poll();
        });
        list = std::make_unique<TDataList>([this] { return link->Resolution; });
        acquisition = std::make_unique<TAcquisition>(*link, *list, log, TAcquisition::Hooks{});
        EXPECT_TRUE(link->TestPort("sim"));
        EXPECT_TRUE(link->OpenPlatform("sim"));
    }
    void Tick()
    {
        device->now += 50;
        acquisition->Tick();
        const TAcquisition::KeyStroke stroke = acquisition->TakeKeyStroke(false);
        PostKeyStroke(stroke, KeyStrokeTarget({}, nullptr));
    }
    void PressKey(int key)
    {
        device->Inject(sim::TPlatformSimulator::KeyMessage(key));
        device->Inject(sim::TPlatformSimulator::KeyMessage(0));
    }
    sim::TSimulatedSerialDevice* device;
    std::unique_ptr<TPlatformLink> link;
    std::unique_ptr<TDataList> list;
    TLogger log;
    std::unique_ptr<TAcquisition> acquisition;
};

constexpr const char* kConfirmScript = R"RUBY(
class ConfirmScript
  attr_reader :events, :paints, :after_show
  def initialize
    @events = []
    @paints = 0
    @after_show = false
  end
  def ask
    @d = Dialog.new(420, 300)
    @d.add_label("Bitte die Augen schließen und ruhig stehen bleiben.")
    @ok = @d.add_button("Weiter")
    @d.add_button("Abbrechen")
    @d.adjust_height
    @d.show
    @after_show = true
    @ok
  end
  def event_handler(id, what)
    @events << [id, what]
    if $fail_once
      $fail_once = false
      raise "Fehler im Skript"
    end
    @d.close if id == @ok
  end
  def paint(x, y)
    @paints += 1
  end
end
$control = ConfirmScript.new
)RUBY";

// While the dialog is open the station's timers go on: the paint hook every 50 ms, and the
// acquisition tick that turns the platform's keys into key strokes. `keys` are pressed on the
// platform one per tick once the dialog is on screen.
long RunDialogWithKeys(SimulatedStation& station, std::vector<int> keys, QImage* shot = nullptr)
{
    QTimer paint;
    QObject::connect(&paint, &QTimer::timeout, &paint,
                     [] { RubyEval(TControlScript::PaintText(0.5, 0.5)); });
    paint.start(50);
    size_t next = 0;
    int paintsSeen = 0;
    QTimer acquisition;
    QObject::connect(&acquisition, &QTimer::timeout, &acquisition, [&] {
        auto* modal = dynamic_cast<TScriptDialog*>(QApplication::activeModalWidget());
        // Keys as soon as the dialog is open and the paint hook has run inside it.
        if (modal != nullptr && next < keys.size()) {
            if (shot != nullptr && shot->isNull())
                *shot = modal->grab().toImage();
            if (paintsSeen == 0)
                paintsSeen = static_cast<int>(NUM2LONG(RubyEval("$control.paints")));
            if (paintsSeen > 0)
                station.PressKey(keys[next++]);
        }
        station.Tick();
    });
    acquisition.start(50);
    // A broken dialog must not hang the test run: after a generous limit, it is closed.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] {
        ADD_FAILURE() << "the dialog was not closed by its script";
        if (QWidget* m = QApplication::activeModalWidget())
            m->close();
    });
    guard.start(60000);
    return NUM2LONG(RubyEval("$control.ask"));
}

TEST_F(DialogTest, PlatformKeyTwoPressesTheFocusedButtonAndTheScriptCloses)
{
    RubyEval(kConfirmScript);
    SimulatedStation station;
    QImage shot;
    const long ok = RunDialogWithKeys(station, {2}, &shot);
    EXPECT_EQ(Text("$control.after_show"), "true");
    EXPECT_EQ(Text("$control.events.inspect"), "[[" + std::to_string(ok) + ", \"clicked\"]]");
    EXPECT_GT(Int("$control.paints"), 0);
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_TRUE(Boxes().shown.empty());
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString(test::ScreenshotFolder() + "/dialog.png"));
}

TEST_F(DialogTest, TabMovesToTheNextButtonAndAFailingHandlerKeepsTheDialogOpen)
{
    RubyEval(kConfirmScript);
    RubyEval("$fail_once = true");
    SimulatedStation station;
    // Key 4 (Tab) to "Abbrechen", key 3 (Shift+Tab) back, key 1 (Escape) does not close;
    // key 2 on "Abbrechen" fails in the script, key 2 on "Weiter" closes.
    const long ok = RunDialogWithKeys(station, {4, 2, 3, 1, 2, 2});
    const long cancel = NUM2LONG(RubyEval("$control.events[0][0]"));
    EXPECT_NE(cancel, ok);
    EXPECT_EQ(Text("$control.events.inspect"), "[[" + std::to_string(cancel) + ", \"clicked\"], [" +
                                                   std::to_string(ok) + ", \"clicked\"]]");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
    EXPECT_NE(Boxes().shown[0].text.find("Fehler im Skript"), std::string::npos);
}

TEST_F(DialogTest, TheHandlerNameTravelsAsALiteral)
{
    // Event names never become code, whatever they contain.
    EXPECT_EQ(TControlScript::EventHandlerText(5, "clicked\"); system(\"x"),
              "$control.event_handler(5, \"clicked\\\"); system(\\\"x\")");
}

} // namespace
} // namespace ostiv

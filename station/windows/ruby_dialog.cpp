#include "station/windows/ruby_dialog.h"

#include "script/hook_watch.h"
#include "script/ruby_binding.h"
#include "script/ui/qt_text.h"
#include "station/windows/rich_button.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <cmath>
#include <memory>
#include <random>

namespace ostiv {

namespace {

constexpr int kMargin = 8;
constexpr int kButtonHeight = 48;
constexpr int kLabelBoxGap = 4;
constexpr double kGroupButtonShare = 0.4;
constexpr int32_t kIdentifierLimit = 536870911;
constexpr int kFontPoints = 12;

// Shared by the binding and every Dialog object; the binding clears the host when it ends.
struct THostSlot
{
    TDialogHost* host = nullptr;
};

struct TDialogHandle
{
    std::shared_ptr<THostSlot> slot;
    QPointer<TScriptDialog> dialog;
};

const rb_data_type_t kDialogType = BoxType<TDialogHandle>("ostiv/dialog");

std::unique_ptr<TLogger> g_log;
std::shared_ptr<THostSlot> g_slot;
ID g_idForm;
ID g_idTop;

std::mt19937& Generator()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void Trace(const char* method)
{
    g_log->LogString(std::string("Dialog.") + method);
}

TDialogHandle& HandleOf(VALUE self)
{
    const VALUE handle = rb_ivar_get(self, g_idForm);
    if (!IsHandle(handle, kDialogType))
        throw TScriptError(rb_eRuntimeError, "Der Dialog wurde nicht initialisiert.");
    return *static_cast<TDialogHandle*>(DATA_PTR(handle));
}

TScriptDialog& DialogOf(VALUE self)
{
    TDialogHandle& h = HandleOf(self);
    if (!h.slot || h.slot->host == nullptr || h.dialog.isNull())
        throw TOstivError("Der Dialog ist nicht mehr vorhanden.");
    return *h.dialog;
}

int Top(VALUE self)
{
    return ArgInt(rb_ivar_get(self, g_idTop));
}

void SetTop(VALUE self, int top)
{
    SetIvar(self, g_idTop, IntToFix(top));
}

QRect Screen()
{
    if (const QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry();
    return {0, 0, 0, 0};
}

enum class CenterOrder
{
    LeftFirst,
    TopFirst
};

void Center(QWidget& w, CenterOrder order)
{
    const QRect s = Screen();
    const int left = (s.width() - w.width()) / 2;
    const int top = (s.height() - w.height()) / 2;
    if (order == CenterOrder::LeftFirst) {
        w.move(left, w.y());
        w.move(w.x(), top);
    } else {
        w.move(w.x(), top);
        w.move(left, w.y());
    }
}

// th × (tw div L + 1): one line per started label width, measured with the dialog's font.
int LabelHeight(const TScriptDialog& dialog, const QString& text, int width)
{
    const QFontMetrics fm(dialog.font());
    const int tw = fm.horizontalAdvance(text);
    const int th = fm.height();
    return th * (tw / std::max(1, width) + 1);
}

QLabel* NewLabel(TScriptDialog& dialog, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, &dialog);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->show();
    return label;
}

TRichButton* NewButton(TScriptDialog& dialog, const QString& caption, QRect geometry)
{
    auto* button = new TRichButton(caption, &dialog);
    button->setFont(dialog.font());
    button->SetFaceColor(QColor(243, 243, 243));
    button->SetActiveColor(Qt::red);
    button->SetInActiveColor(QColor(205, 205, 205));
    button->setGeometry(geometry);
    button->show();
    return button;
}

// Every button's click goes to the control script; closing the dialog is the script's business.
void ConnectClick(TRichButton* button, int32_t id)
{
    QObject::connect(button, &TRichButton::clicked, button, [id] {
        TDialogHost* host = g_slot ? g_slot->host : nullptr;
        if (host == nullptr)
            return;
        std::string failure;
        try {
            host->DialogEvent(id, "clicked");
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            g_log->LogError(failure);
            MessageBoxes().Error(kErrorCaption, failure);
        }
    });
}

int32_t GroupBase()
{
    return NextControlIdentifier();
}

// --- methods ----------------------------------------------------------------------------------

VALUE Initialize(VALUE self, VALUE width, VALUE height)
{
    return RubyGuard([&] {
        Trace("initialize");
        const int w = ArgInt(width);
        const int h = ArgInt(height);
        if (!g_slot || g_slot->host == nullptr)
            throw TOstivError("Dialoge sind nicht verfügbar: die Station ist beendet.");
        QWidget* owner = g_slot->host->DialogOwner();
        auto* dialog = new TScriptDialog(owner);
        if (owner != nullptr)
            dialog->setPalette(owner->palette());
        dialog->resize(std::max(0, w), std::max(0, h));
        Center(*dialog, CenterOrder::LeftFirst);
        auto* box = new TDialogHandle{g_slot, dialog};
        const VALUE handle = TypedData_Wrap_Struct(rb_cObject, &kDialogType, box);
        SetIvar(self, g_idForm, handle);
        SetTop(self, kMargin);
        return self;
    });
}

VALUE Show(VALUE self)
{
    return RubyGuard([&] {
        Trace("show");
        TScriptDialog& dialog = DialogOf(self);
        Center(dialog, CenterOrder::LeftFirst);
        // The station's timers go on inside this loop: paint and event_handler run nested.
        if (!dialog.isVisible()) {
            // The operator answers it: its time does not count against the hook that opened it.
            const THookModalWait wait;
            dialog.exec();
        }
        return self;
    });
}

VALUE Close(VALUE self)
{
    return RubyGuard([&] {
        Trace("close");
        DialogOf(self).close();
        return self;
    });
}

VALUE AdjustHeight(VALUE self)
{
    return RubyGuard([&] {
        Trace("adjust_height");
        TScriptDialog& dialog = DialogOf(self);
        dialog.resize(dialog.width(), std::max(0, Top(self)));
        Center(dialog, CenterOrder::TopFirst);
        return self;
    });
}

VALUE AddLabel(VALUE self, VALUE text)
{
    return RubyGuard([&] {
        Trace("add_label");
        const QString s = QtText(ArgText(text));
        TScriptDialog& dialog = DialogOf(self);
        const int top = Top(self);
        const int width = dialog.width() - 2 * kMargin;
        const int height = LabelHeight(dialog, s, width);
        const int32_t id = NextControlIdentifier();
        dialog.AddControl(id, NewLabel(dialog, s, {kMargin, top, width, height}), true);
        SetTop(self, top + height + kMargin);
        return IntToFix(id);
    });
}

VALUE AddButton(VALUE self, VALUE caption)
{
    return RubyGuard([&] {
        Trace("add_button");
        const QString s = QtText(ArgText(caption));
        TScriptDialog& dialog = DialogOf(self);
        const int top = Top(self);
        const int32_t id = NextControlIdentifier();
        TRichButton* button =
            NewButton(dialog, s, {kMargin, top, dialog.width() - 2 * kMargin, kButtonHeight});
        dialog.AddControl(id, button, true);
        ConnectClick(button, id);
        SetTop(self, top + kButtonHeight + kMargin);
        return IntToFix(id);
    });
}

VALUE AddButtonLabelGroup(VALUE self, VALUE caption, VALUE text)
{
    return RubyGuard([&] {
        Trace("add_button_label_group");
        const QString c = QtText(ArgText(caption));
        const QString t = QtText(ArgText(text));
        TScriptDialog& dialog = DialogOf(self);
        const int top = Top(self);
        const int w = dialog.width();
        const int buttonWidth =
            static_cast<int>(std::lround(kGroupButtonShare * (w - 2 * kMargin)));
        const int32_t r = GroupBase();
        TRichButton* button = NewButton(dialog, c, {kMargin, top, buttonWidth, kButtonHeight});
        dialog.AddControl(r + 1, button, false);
        ConnectClick(button, r + 1);
        const int labelLeft = kMargin + buttonWidth + kMargin;
        const int labelWidth = w - labelLeft - kMargin;
        const int labelHeight = LabelHeight(dialog, t, labelWidth);
        // A short text stands level with the middle of its button.
        QLabel* label =
            NewLabel(dialog, t, {labelLeft, top, labelWidth, std::max(labelHeight, kButtonHeight)});
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        dialog.AddControl(r + 2, label, true);
        SetTop(self, top + std::max(kButtonHeight, labelHeight) + kMargin);
        return IntToFix(r + 1);
    });
}

VALUE AddLabelTextboxGroup(VALUE self, VALUE labelText, VALUE boxText)
{
    return RubyGuard([&] {
        Trace("add_label_textbox_group");
        const QString l = QtText(ArgText(labelText));
        const QString b = QtText(ArgText(boxText));
        TScriptDialog& dialog = DialogOf(self);
        const int top = Top(self);
        const int width = dialog.width() - 2 * kMargin;
        const int labelHeight = LabelHeight(dialog, l, width);
        const int32_t r = GroupBase();
        QLabel* label = NewLabel(dialog, l, {kMargin, top, width, labelHeight});
        dialog.AddControl(r + 1, label, true);
        auto* box = new QLineEdit(b, &dialog);
        label->setBuddy(box); // a screen reader names the field by the label above it
        const int boxTop = top + labelHeight + kLabelBoxGap;
        const int boxHeight = box->sizeHint().height();
        box->setGeometry(kMargin, boxTop, width, boxHeight);
        box->show();
        dialog.AddControl(r + 2, box, true);
        SetTop(self, boxTop + boxHeight + kMargin);
        return IntToFix(r + 2);
    });
}

VALUE GetText(VALUE self, VALUE id, const char* method)
{
    return RubyGuard([&] {
        Trace(method);
        const int32_t n = ArgInt(id);
        QWidget* w = DialogOf(self).Find(n);
        QString text;
        if (w == nullptr || !TScriptDialog::Text(w, text))
            return Qnil;
        const QByteArray utf8 = text.toUtf8();
        return TextValue(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    });
}

VALUE SetText(VALUE self, VALUE id, VALUE text, const char* method)
{
    return RubyGuard([&] {
        Trace(method);
        const int32_t n = ArgInt(id);
        if (QWidget* w = DialogOf(self).Find(n))
            TScriptDialog::SetText(w, QtText(ArgText(text)));
        return self;
    });
}

VALUE GetTextboxText(VALUE self, VALUE id)
{
    return GetText(self, id, "get_textbox_text");
}
VALUE SetTextboxText(VALUE self, VALUE id, VALUE text)
{
    return SetText(self, id, text, "set_textbox_text");
}
VALUE GetLabelText(VALUE self, VALUE id)
{
    return GetText(self, id, "get_label_text");
}
VALUE SetLabelText(VALUE self, VALUE id, VALUE text)
{
    return SetText(self, id, text, "set_label_text");
}

} // namespace

void SeedProgramRandom(uint64_t seed)
{
    Generator().seed(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32)));
}

int32_t NextControlIdentifier()
{
    std::uniform_int_distribution<int32_t> d(0, kIdentifierLimit - 1);
    return d(Generator());
}

TScriptDialog::TScriptDialog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Ostiv"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont f(QStringLiteral("Tahoma"), kFontPoints);
    f.setBold(true);
    setFont(f);
    setAutoFillBackground(true);
}

void TScriptDialog::AddControl(int32_t id, QWidget* widget, bool stretch)
{
    m_controls.push_back({id, widget, stretch, width() - widget->geometry().right() - 1});
}

QWidget* TScriptDialog::Find(int32_t id) const
{
    for (const Control& c : m_controls) {
        if (c.id == id)
            return c.widget;
    }
    return nullptr;
}

bool TScriptDialog::Text(QWidget* w, QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* box = qobject_cast<QLineEdit*>(w))
        text = box->text();
    else if (auto* button = dynamic_cast<TRichButton*>(w))
        text = button->Text();
    else
        return false;
    return true;
}

void TScriptDialog::SetText(QWidget* w, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* box = qobject_cast<QLineEdit*>(w))
        box->setText(text);
    else if (auto* button = dynamic_cast<TRichButton*>(w))
        button->SetText(text);
}

void TScriptDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first button takes the focus at once, not only when the window manager activates the
    // window: a platform key that arrives in between must already reach it.
    if (focusWidget() == nullptr) {
        for (const Control& c : m_controls) {
            if (c.widget->focusPolicy() & Qt::TabFocus) {
                c.widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

void TScriptDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    for (const Control& c : m_controls) {
        if (c.stretch)
            c.widget->resize(std::max(0, width() - c.widget->x() - c.rightGap), c.widget->height());
    }
}

void TScriptDialog::keyPressEvent(QKeyEvent* event)
{
    // The platform's key 1 sends Escape; a dialog closes only when its script says so.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TScriptBinding DefineRubyDialogClass(TDialogHost& host)
{
    g_log = std::make_unique<TLogger>();
    g_log->LogString("DefineRubyDialogClass");
    g_idForm = rb_intern("@form");
    g_idTop = rb_intern("@top");
    if (g_slot)
        g_slot->host = nullptr; // an older binding's dialogs no longer reach their host
    g_slot = std::make_shared<THostSlot>(THostSlot{&host});
    VALUE c = rb_define_class("Dialog", rb_cObject);
    rb_cv_set(c, "@@control_counter", INT2FIX(0));
    rb_define_method(c, "initialize", Initialize, 2);
    rb_define_method(c, "show", Show, 0);
    rb_define_method(c, "close", Close, 0);
    rb_define_method(c, "adjust_height", AdjustHeight, 0);
    rb_define_method(c, "add_label", AddLabel, 1);
    rb_define_method(c, "add_button", AddButton, 1);
    rb_define_method(c, "add_button_label_group", AddButtonLabelGroup, 2);
    rb_define_method(c, "add_label_textbox_group", AddLabelTextboxGroup, 2);
    rb_define_method(c, "get_textbox_text", GetTextboxText, 1);
    rb_define_method(c, "set_textbox_text", SetTextboxText, 2);
    rb_define_method(c, "get_label_text", GetLabelText, 1);
    rb_define_method(c, "set_label_text", SetLabelText, 2);
    return TScriptBinding([slot = g_slot] { slot->host = nullptr; });
}

} // namespace ostiv

#include "station/windows/rich_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace ostiv {

QFont StationFont(int pointSize)
{
    QFont f(QStringLiteral("Tahoma"), pointSize);
    f.setBold(true);
    return f;
}

namespace {

// Screen readers see the button as a push button named by its caption (or its accessible name,
// for captions like " + "), and can press it.
class TRichButtonAccessible : public QAccessibleWidget
{
public:
    explicit TRichButtonAccessible(TRichButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TRichButton*>(widget())->Text().simplified();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<TRichButton*>(widget())->Click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* RichButtonFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String(TRichButton::staticMetaObject.className()))
        return new TRichButtonAccessible(static_cast<TRichButton*>(object));
    return nullptr;
}

} // namespace

TRichButton::TRichButton(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    static const bool accessible = [] {
        QAccessible::installFactory(RichButtonFactory);
        return true;
    }();
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(StationFont(16));
}

void TRichButton::SetText(const QString& text)
{
    m_text = text;
    update();
}

void TRichButton::SetPicture(const QPixmap& picture)
{
    m_picture = picture;
    update();
}

void TRichButton::SetActiveColor(const QColor& color)
{
    m_activeColor = color;
    update();
}

void TRichButton::SetInActiveColor(const QColor& color)
{
    m_inActiveColor = color;
    update();
}

void TRichButton::SetFaceColor(const QColor& color)
{
    m_faceColor = color;
    update();
}

QSize TRichButton::sizeHint() const
{
    return {185, 60};
}

int TRichButton::heightForWidth(int width) const
{
    const int pictureWidth = m_picture.isNull() ? 0 : m_picture.width();
    const int textWidth = std::max(1, width - pictureWidth - 16);
    const QRect needed = QFontMetrics(font()).boundingRect(
        QRect(0, 0, textWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    // The text rectangle leaves 14 pixels above and below for the two bars.
    return std::max(sizeHint().height(), needed.height() + 28 + 2);
}

// The parts are derived from the size on every use, so they can never lag behind a resize of a
// hidden button (whose resize event Qt holds back until it is shown).
QRect TRichButton::TopBarRect() const
{
    return {kInset, kInset, std::max(0, width() - 2 * kInset), kBarHeight};
}

QRect TRichButton::BottomBarRect() const
{
    return {kInset, height() - 10, std::max(0, width() - 2 * kInset), kBarHeight};
}

int TRichButton::PictureWidth() const
{
    return m_picture.isNull() ? 0 : std::max(std::max(0, height() - 28), m_picture.width());
}

QRect TRichButton::PictureRect() const
{
    if (m_picture.isNull())
        return {4, 14, 0, 0};
    return {4, 14, PictureWidth(), std::max(0, height() - 28)};
}

QRect TRichButton::TextRect() const
{
    const int pw = PictureWidth();
    return {pw + 12, 14, std::max(0, width() - pw - 16), std::max(0, height() - 28)};
}

void TRichButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        update();
}

void TRichButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_faceColor);
    // A raised face: light upper left, dark lower right; lowered the other way round.
    const QColor light = m_faceColor.lighter(125);
    const QColor dark = m_faceColor.darker(160);
    const QColor topLeft = m_down ? dark : light;
    const QColor bottomRight = m_down ? light : dark;
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    const QColor bar = BarColor();
    p.fillRect(TopBarRect(), bar);
    p.fillRect(BottomBarRect(), bar);
    const QRect pictureRect = PictureRect();
    const QRect textRect = TextRect();

    const QPoint shift = m_down ? QPoint(1, 1) : QPoint(0, 0);
    if (!m_picture.isNull() && !pictureRect.isEmpty()) {
        const QPixmap scaled =
            m_picture.height() > pictureRect.height() || m_picture.width() > pictureRect.width()
                ? m_picture.scaled(pictureRect.size(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation)
                : m_picture;
        const QPoint at = pictureRect.center() - scaled.rect().center() + shift;
        p.drawPixmap(at, scaled);
    }
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                         : palette().color(QPalette::Disabled, QPalette::ButtonText));
    p.setFont(font());
    const int align = Qt::TextWordWrap | Qt::AlignVCenter |
                      (m_picture.isNull() ? Qt::AlignHCenter : Qt::AlignLeft);
    p.drawText(textRect.translated(shift), align, m_text);
}

void TRichButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TRichButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // A press that loses the focus half-way is abandoned, not fired.
    m_press = Press::None;
    m_down = false;
    update();
}

void TRichButton::Lower(Press how)
{
    m_press = how;
    m_down = true;
    update();
}

void TRichButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    Lower(Press::Mouse);
}

void TRichButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_press != Press::Mouse) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_press = Press::None;
    m_down = false;
    update();
    // Dragging off the button before letting go is the usual way to take a press back.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

namespace {

bool PressKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

void TRichButton::keyPressEvent(QKeyEvent* event)
{
    if (!PressKey(event->key()) || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && m_press == Press::None) {
        m_pressKey = event->key();
        Lower(Press::Key);
    }
    event->accept();
}

void TRichButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!PressKey(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || m_press != Press::Key || event->key() != m_pressKey)
        return;
    m_press = Press::None;
    m_down = false;
    update();
    Q_EMIT clicked();
}

} // namespace ostiv

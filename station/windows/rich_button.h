#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

namespace ostiv {

// The station's large picture button: a face with a colour bar along its top and its bottom, a
// picture at the left and a word-wrapped label. The bars show the active colour while the button
// has the keyboard focus, so that a person on the platform sees which button the platform's keys
// will press. Pressed by the mouse or by Enter or Space; fires `clicked` once on release.
class TRichButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBarHeight = 6;
    static constexpr int kInset = 4;

    explicit TRichButton(const QString& text = {}, QWidget* parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString& text);
    QPixmap Picture() const { return m_picture; }
    void SetPicture(const QPixmap& picture);
    QColor ActiveColor() const { return m_activeColor; }
    void SetActiveColor(const QColor& color);
    QColor InActiveColor() const { return m_inActiveColor; }
    void SetInActiveColor(const QColor& color);
    QColor FaceColor() const { return m_faceColor; }
    void SetFaceColor(const QColor& color);

    // Fires the click as a press and release would (the console's start command).
    void Click() { Q_EMIT clicked(); }

    // The colour both bars show now.
    QColor BarColor() const { return hasFocus() ? m_activeColor : m_inActiveColor; }
    // True between press and release.
    bool Lowered() const { return m_down; }

    // The parts, in the button's coordinates, for its current size, text, font and picture.
    QRect TopBarRect() const;
    QRect BottomBarRect() const;
    QRect PictureRect() const;
    QRect TextRect() const;

    QSize sizeHint() const override;
    // As high as the caption needs when it wraps at this width (at least the size hint's
    // height): a long caption in a narrow column gets a second line instead of being cut.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    enum class Press
    {
        None,
        Mouse,
        Key
    };

    int PictureWidth() const;
    void Lower(Press how);

    QString m_text;
    QPixmap m_picture;
    QColor m_activeColor{Qt::red};
    QColor m_inActiveColor{205, 205, 205};
    QColor m_faceColor{243, 243, 243};
    Press m_press = Press::None;
    int m_pressKey = 0;
    bool m_down = false;
};

// The bold Tahoma of the station's buttons and group boxes, in points.
QFont StationFont(int pointSize);

} // namespace ostiv

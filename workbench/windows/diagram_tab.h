#pragma once

#include <QWidget>
#include <exception>
#include <functional>

namespace ostiv {

class TDiagram;

// The "Diagramm" tab: paints the time diagram that TDiagram draws at the tab's size, and
// forwards presses and drags with the left button to its position rule. Errors of the replay's
// redraw (a plug-in's paint error) go to onError.
class TDiagramTab : public QWidget
{
public:
    TDiagramTab(TDiagram& diagram, std::function<void(const std::exception&)> onError,
                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Position(QMouseEvent* event);

    TDiagram& m_diagram;
    std::function<void(const std::exception&)> m_onError;
};

} // namespace ostiv

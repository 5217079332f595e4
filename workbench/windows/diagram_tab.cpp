#include "workbench/windows/diagram_tab.h"

#include "workbench/model/diagram.h"

#include <QMouseEvent>
#include <QPainter>

namespace ostiv {

TDiagramTab::TDiagramTab(TDiagram& diagram, std::function<void(const std::exception&)> onError,
                         QWidget* parent)
    : QWidget(parent), m_diagram(diagram), m_onError(std::move(onError))
{
    setAccessibleName(QStringLiteral("Zeitdiagramm"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
}

void TDiagramTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    m_diagram.Paint(size());
    // Without a measurement the last diagram drawn stays.
    if (!m_diagram.DiagramImage().isNull())
        p.drawImage(0, 0, m_diagram.DiagramImage());
}

void TDiagramTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Position(event);
}

void TDiagramTab::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        Position(event);
}

void TDiagramTab::Position(QMouseEvent* event)
{
    try {
        if (m_diagram.Position(event->position().toPoint().x(), width()))
            update();
    } catch (const std::exception& e) {
        update();
        if (m_onError)
            m_onError(e);
    }
}

} // namespace ostiv

#include "script/ui/window_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QSet>
#include <QStandardItemModel>
#include <QWidget>

namespace ostiv {

namespace {

QSet<QString>& WindowClasses()
{
    static QSet<QString> names;
    return names;
}

QAccessibleInterface* WindowFactory(const QString& key, QObject* object)
{
    if (object == nullptr || !object->isWidgetType() || !WindowClasses().contains(key))
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Embedded somewhere it is a part, not a window: leave it to Qt's own interface.
    if (!widget->isWindow())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void ExposeAsWindow(const QMetaObject& type)
{
    static const bool installed = [] {
        QAccessible::installFactory(WindowFactory);
        return true;
    }();
    (void)installed;
    WindowClasses().insert(QString::fromLatin1(type.className()));
}

void MarkSeparatorEntry(QComboBox& list, int k)
{
    auto* model = qobject_cast<QStandardItemModel*>(list.model());
    if (model == nullptr || k < 0 || k >= model->rowCount())
        return;
    QStandardItem* item = model->item(k);
    // Not enabled: the combo box's keys and wheel skip it, the popup does not offer it.
    item->setFlags(Qt::NoItemFlags);
    item->setData(QStringLiteral("Trennlinie"), Qt::AccessibleTextRole);
}

} // namespace ostiv

#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/core/windowwidget.h"

namespace kefan {

namespace {

constexpr const char* kWindowMark = "kefanWindow";

// To a screen reader a window of ours is a window (a frame with its title), not a filler.
QAccessibleInterface* WindowAccess(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object->isWidgetType() ||
        !object->property(kWindowMark).toBool()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

void MakeAccessibleAsWindow(QWidget* widget) {
    widget->setProperty(kWindowMark, true);
    // Once, after the toolkit's own: the last factory installed is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(&WindowAccess);
        return true;
    }();
    (void)installed;
}

}  // namespace kefan

#include "app/window_loss_watch.h"

#include <QCoreApplication>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

WindowLossWatch::WindowLossWatch(QWidget& window, std::function<void()> lost)
    : window_(window), lost_(std::move(lost))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowLossWatch::~WindowLossWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void WindowLossWatch::watch()
{
    nativeId_ = static_cast<quintptr>(window_.winId());
    if (QWindow* handle = window_.windowHandle())
        handle->installEventFilter(this);
}

bool WindowLossWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Qt's X11 platform carries on drawing into a window another client
    // destroyed, so the destruction is looked for among the X11 events.
    if (nativeId_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (destroyed->window == nativeId_)
            lost();
    }
    return false;
}

bool WindowLossWatch::eventFilter(QObject*, QEvent* event)
{
    // The program itself never destroys the shown window's native window:
    // the watch is gone before the window is.
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        lost();
    return false;
}

void WindowLossWatch::lost()
{
    if (reported_)
        return;
    reported_ = true;
    QMetaObject::invokeMethod(this, [this] { lost_(); }, Qt::QueuedConnection);
}

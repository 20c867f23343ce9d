#include "app/xlib_request_drain.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: it comes last.
#include <X11/Xlib.h>

XlibRequestDrain::XlibRequestDrain(int changesPerDrain) : changesPerDrain_(changesPerDrain > 0 ? changesPerDrain : 1)
{
}

void XlibRequestDrain::titleChanged()
{
    if (++changes_ < changesPerDrain_)
        return;
    changes_ = 0;
    const auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = app ? app->display() : nullptr;
    if (!display)
        return;
    // XSync waits for the reply to one request of its own; on the way Xlib
    // takes in the completion of every earlier request and frees its record.
    // The events stay with xcb's queue, where Qt reads them.
    XSync(display, False);
}

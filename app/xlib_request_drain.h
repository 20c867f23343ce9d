#pragma once

// Qt's X11 platform sets a window's title through Xlib as well as through
// xcb (WM_NAME beside _NET_WM_NAME). While xcb owns the event queue, as it
// does under Qt, Xlib keeps a small record (24 bytes) of each request it has
// sent until it next reads a reply, and Qt never asks it for one: a title
// that changes every second would hold a few MiB more each day. A round
// trip through Xlib lets it read its replies and drop those records. It is
// made once every so many title changes, so the window waits on the X server
// rarely and the records held stay a few hundred bytes.
class XlibRequestDrain {
public:
    static constexpr int DefaultChangesPerDrain = 8;

    explicit XlibRequestDrain(int changesPerDrain = DefaultChangesPerDrain);

    // After a change of a window's title. Nothing happens off X11 (the
    // offscreen platform, Wayland) or where Qt has no Xlib display.
    void titleChanged();

private:
    int changesPerDrain_;
    int changes_ = 0;
};

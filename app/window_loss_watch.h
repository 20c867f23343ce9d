#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

class QWidget;

// Tells when a shown window is destroyed from outside the program: its X11
// window destroyed by another client (xdotool windowclose), or its native
// window destroyed under it. Either way nothing is left on screen, and a
// monitor nobody can see must not go on polling.
class WindowLossWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    // lost runs once, from the application's own loop.
    WindowLossWatch(QWidget& window, std::function<void()> lost);
    ~WindowLossWatch() override;

    // Starts watching the window's native window; call once it is shown.
    void watch();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lost();

    QWidget& window_;
    std::function<void()> lost_;
    quintptr nativeId_ = 0;
    bool reported_ = false;
};

#include "app/window/first_frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace kelvano {
namespace {

// Watches a top-level widget and its native window. The frame counts as shown once a widget of
// the window has painted while the window is exposed (or the window is exposed after one
// painted): that paint or expose ends with the frame handed to the window system, so the event
// queued then runs after it, and a round trip to the window system makes sure the server has
// drawn it.
class FirstFrameWatcher final : public QObject {
public:
    FirstFrameWatcher(QWidget& window, int fd) : QObject(&window), window_(&window), fd_(fd) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint && watched->isWidgetType() &&
                           static_cast<QWidget*>(watched)->window() == window_;
        const bool expose = event->type() == QEvent::Expose && watched == window_->windowHandle();
        painted_ = painted_ || paint;
        if ((paint || expose) && painted_ && !queued_ && window_->windowHandle() &&
            window_->windowHandle()->isExposed()) {
            queued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { report(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report() {
        QGuiApplication::sync();
        const char byte = '1';
        while (::write(fd_, &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(fd_);
        QCoreApplication::instance()->removeEventFilter(this);
        QCoreApplication::exit(0);
    }

    QWidget* window_;
    int fd_;
    bool painted_ = false;
    bool queued_ = false;
};

}  // namespace

void reportFirstFrame(QWidget& window) {
    const char* named = std::getenv(kFirstFrameFdVariable);
    if (!named || !*named)
        return;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1 << 20)
        return;
    // Not for the programs this one starts.
    if (::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0)
        return;
    new FirstFrameWatcher(window, static_cast<int>(fd));
}

}  // namespace kelvano

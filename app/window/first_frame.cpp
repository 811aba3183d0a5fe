#include "app/window/first_frame.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kelvano {
namespace {

constexpr const char* kWatcherName = "kelvano-first-frame";

// Watches a top-level widget and its native window. The frame counts as shown once a widget of
// the window has painted while the window is exposed (or the window is exposed after one
// painted): that paint or expose ends with the frame handed to the window system, so the event
// queued then runs after it.
class FirstFrameWatcher final : public QObject {
public:
    explicit FirstFrameWatcher(QWidget& window) : QObject(&window), window_(&window) {
        setObjectName(kWatcherName);
        QCoreApplication::instance()->installEventFilter(this);
    }

    static FirstFrameWatcher& of(QWidget& window) {
        if (auto* found = window.findChild<QObject*>(kWatcherName, Qt::FindDirectChildrenOnly))
            return *static_cast<FirstFrameWatcher*>(found);
        return *new FirstFrameWatcher(window);
    }

    void add(std::function<void()> shown) { waiting_.push_back(std::move(shown)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint && watched->isWidgetType() &&
                           static_cast<QWidget*>(watched)->window() == window_;
        const bool expose = event->type() == QEvent::Expose && watched == window_->windowHandle();
        painted_ = painted_ || paint;
        if ((paint || expose) && painted_ && !queued_ && window_->windowHandle() &&
            window_->windowHandle()->isExposed()) {
            queued_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { shown(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void shown() {
        for (auto& action : std::exchange(waiting_, {}))
            action();
        deleteLater();
    }

    QWidget* window_;
    std::vector<std::function<void()>> waiting_;
    bool painted_ = false;
    bool queued_ = false;
};

}  // namespace

void onFirstFrame(QWidget& window, std::function<void()> shown) {
    FirstFrameWatcher::of(window).add(std::move(shown));
}

void reportFirstFrame(QWidget& window) {
    const char* named = std::getenv(kFirstFrameFdVariable);
    if (!named || !*named)
        return;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1 << 20)
        return;
    // Not for the programs this one starts, and only a pipe: a variable left over from
    // elsewhere never makes the program write into a file or socket of its own.
    ::unsetenv(kFirstFrameFdVariable);
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode))
        return;
    if (::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0)
        return;
    onFirstFrame(window, [fd = static_cast<int>(fd)] {
        // A round trip to the window system: the server has drawn the frame.
        QGuiApplication::sync();
        const char byte = '1';
        while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(fd);
        QCoreApplication::exit(0);
    });
}

}  // namespace kelvano

#pragma once

#include <functional>

class QWidget;

namespace kelvano {

// Calls `shown` once `window`'s first frame is on the screen: a widget of the window has painted
// while the window is exposed, and the frame has been handed to the window system. Call after
// `window.show()`; several calls run in the order they were made, one after the other.
void onFirstFrame(QWidget& window, std::function<void()> shown);

// The environment variable that asks a window program to say when its first frame is on the
// screen: it names an open file descriptor, to which one byte is written once the window system
// has drawn the window's first frame; the program then quits. The start-up benchmark waits for
// that byte; nothing else sets it.
inline constexpr const char* kFirstFrameFdVariable = "KELVANO_FIRST_FRAME_FD";

// Call right after `window.show()`, before any `onFirstFrame`. Does nothing unless
// `kFirstFrameFdVariable` is set.
void reportFirstFrame(QWidget& window);

}  // namespace kelvano

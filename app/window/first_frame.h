#pragma once

class QWidget;

namespace kelvano {

// The environment variable that asks a window program to say when its first frame is on the
// screen: it names an open file descriptor, to which one byte is written once the window's first
// frame has been painted and the window system has taken it; the program then quits. The start-up
// benchmark waits for that byte; nothing else sets it.
inline constexpr const char* kFirstFrameFdVariable = "KELVANO_FIRST_FRAME_FD";

// Call right after `window.show()`. Does nothing unless `kFirstFrameFdVariable` is set.
void reportFirstFrame(QWidget& window);

}  // namespace kelvano

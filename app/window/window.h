#pragma once

#include "app/command_line.h"

namespace kelvano {

// Opens the window (Qt Widgets) as `request` says and runs until it is closed, or renders one
// screen offscreen to a PNG. Returns the exit code.
int runWindow(const WindowRequest& request, int argc, char** argv);

}  // namespace kelvano

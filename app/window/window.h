#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace kelvano {

class MainWindow;
class RootFlow;

// Opens the window (Qt Widgets) as `request` says and runs until it is closed, or renders one
// screen offscreen to a PNG. Returns the exit code.
int runWindow(const WindowRequest& request, int argc, char** argv);

// The window and everything it runs on, set up as a launch sets them up: the live platform,
// telemetry, background work on Qt's event loop. A QApplication must exist.
class WindowSession {
public:
    // What a launch starts behind the first screen (the look at the Mac of a returning user)
    // starts at once, or waits for `startLaunchWork`.
    enum class LaunchWork { atOnce, whenAsked };

    explicit WindowSession(const WindowRequest& request, LaunchWork launch = LaunchWork::atOnce);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    MainWindow& window();
    RootFlow& root();
    // Starts what a launch starts, once.
    void startLaunchWork();
    // Runs Qt's event loop until no background work is left, then redraws.
    void settle();
    // Brings the window to a named screen (`stagedScreenNames`); 0, or the exit code of a failure
    // with its reason on standard error.
    int stage(const std::string& screenName);

private:
    struct Parts;
    bool styled_;
    std::unique_ptr<Parts> parts_;
};

// The screens `--screenshot --screen NAME` can show for the product.
std::vector<std::string> stagedScreenNames(const ProductConfig& product);

}  // namespace kelvano

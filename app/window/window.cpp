#include "app/window/window.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/changes_command.h"
#include "app/window/first_frame.h"
#include "app/window/main_window.h"
#include "app/window/theme.h"
#include "product/telemetry_setup.h"
#include "screens/recording.h"
#include "screens/screens.h"

namespace kelvano {
namespace {

// The main queue on Qt's event loop. Work posted to it changes screens, so the window redraws
// after it: once for everything that ran in one turn of the loop.
class QtMainQueue final : public MainQueue {
public:
    void onChanged(std::function<void()> action) { state_->changed = std::move(action); }

    void post(std::function<void()> work) override {
        QMetaObject::invokeMethod(
            qApp,
            [state = std::weak_ptr<State>(state_), work = std::move(work)] {
                work();
                const auto live = state.lock();
                if (!live || !live->changed || live->redrawPending)
                    return;
                live->redrawPending = true;
                QMetaObject::invokeMethod(
                    qApp,
                    [state] {
                        if (const auto again = state.lock()) {
                            again->redrawPending = false;
                            again->changed();
                        }
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    struct State {
        std::function<void()> changed;
        bool redrawPending = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class QtPlatform final : public PlatformActions {
public:
    void openURL(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
    void copyToClipboard(const std::string& text) override {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    }
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::string>)> chosen) override {
        QFileDialog dialog(nullptr, QString::fromStdString(request.message));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen(dialog.selectedFiles().front().toStdString());
        else
            chosen(std::nullopt);
    }
    bool openApplication(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
};

// Runs Qt's event loop until no background work is left.
void settle(BackgroundWork& work) {
    QCoreApplication::processEvents();
    while (work.pending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// Presses the first element whose identifier `matches`; false when there is none.
bool pressFirst(RootFlow& root, const std::function<bool(const std::string&)>& matches) {
    const Element tree = root.render();
    const Element* found = nullptr;
    forEachElement(tree, [&](const Element& element) {
        if (!found && element.onPress && matches(element.id))
            found = &element;
    });
    if (!found)
        return false;
    found->onPress();
    return true;
}

// A canned answer of the simulated Mac at `root` (see simulated/simulated_mac.h).
void answerOnSimulatedMac(const SystemRoot& root, const std::string& commandLine, int exitCode,
                          const std::string& standardError) {
    const std::filesystem::path folder =
        std::filesystem::path(root.path("/.simulated-mac/answers")) / commandLine;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "exit") << exitCode << "\n";
    std::ofstream(folder / "stderr") << standardError;
}

// The screens `--screenshot --screen NAME` shows, and how each is reached from the welcome screen:
// presses by identifier ("install-" is the first one starting so), "=settle" to let background
// work end, and canned failures of the simulated Mac.
struct StagedScreen {
    const char* name;
    bool runsInstalls;  // only on a simulated Mac
    std::vector<std::string> presses;
};

// The audit and the screens after it, the same in both products: reached by pushing their entry
// onto the stack ("=push:NAME"), as the flows do.
const std::vector<StagedScreen> kAfterTheFlow = {
    {"audit-foundations", false, {"=push:audit", "=settle"}},
    {"audit-terminal", true, {"=no-warp", "=push:audit", "=settle", "audit-stage-skip", "=settle"}},
    {"audit-report", false, {"=push:audit", "=settle", "audit-stage-skip", "=settle"}},
    // The audit's close ("Java is working", the build-intent card) ends the report, above its Done.
    {"completion", false, {"=push:audit", "=settle", "audit-stage-skip", "=settle"}},
    {"next-step", false, {"=push:nextStep"}},
    {"content-offer", false, {"=push:contentOffer"}},
    {"guided-help", false, {"=push:guidedHelpOffer"}},
    {"guided-help-unavailable", false, {"=push:guidedHelpOffer", "offer-guided_help_plan-primary"}},
    {"ai-coding", false, {"=push:aiCodingOffer"}},
};

std::vector<StagedScreen> withAfterTheFlow(std::vector<StagedScreen> screens) {
    screens.insert(screens.end(), kAfterTheFlow.begin(), kAfterTheFlow.end());
    return screens;
}

const std::vector<StagedScreen>& stagedScreens(const ProductConfig& product) {
    static const std::vector<StagedScreen> claude = withAfterTheFlow({
        {"consent", false, {}},
        {"welcome", false, {}},
        {"loading", false, {"welcome-diagnose-button"}},
        {"diagnosis", false, {"welcome-diagnose-button", "=settle"}},
        {"domain", false, {"welcome-diagnose-button", "=settle", "diagnosis-continue"}},
        {"progress",
         true,
         {"welcome-diagnose-button", "=settle", "diagnosis-continue", "install-", "=settle"}},
        {"failed-sheet",
         true,
         {"=install-fails", "welcome-diagnose-button", "=settle", "diagnosis-continue", "install-",
          "=settle"}},
        {"outcome",
         false,
         {"welcome-diagnose-button", "=settle", "diagnosis-continue", "=skip-to:paid-plan-continue",
          "paid-plan-continue", "=settle", "=skip-to:finish-here", "finish-here"}},
        {"feedback",
         false,
         {"welcome-diagnose-button", "=settle", "diagnosis-continue", "=skip-to:paid-plan-continue",
          "paid-plan-continue", "=settle", "=skip-to:finish-here", "finish-here",
          "outcome-resolved", "nps-score-8"}},
    });
    static const std::vector<StagedScreen> java = [] {
        const std::vector<std::string> diagnose = {"welcome-diagnose-button", "=settle"};
        const auto then = [](std::vector<std::string> steps, const std::vector<std::string>& more) {
            steps.insert(steps.end(), more.begin(), more.end());
            return steps;
        };
        const auto installed = then(diagnose, {"diagnosis-d1-install-chosen", "=settle",
                                               "remediation-continue", "=settle"});
        return withAfterTheFlow({
            {"consent", false, {}},
            {"welcome", false, {}},
            {"diagnose", false, diagnose},
            {"chooser", false, then(diagnose, {"diagnosis-d1-pick-java-21"})},
            {"sheet", true, then(diagnose, {"diagnosis-d1-install-chosen", "=settle"})},
            // The install's sheet once the install has failed, before it is closed.
            {"failed-sheet", true,
             then({"=install-fails"}, then(diagnose, {"diagnosis-d1-install-chosen", "=settle"}))},
            {"verify-followup", true, installed},
            {"zprofile-sheet", true, then(installed, {"verify-set-java-home", "=settle"})},
            {"verify-pass", true,
             then(installed, {"verify-set-java-home", "=settle", "zprofile-apply",
                              "remediation-continue", "=settle"})},
            {"verify-fail", true, then({"=java-fails"}, installed)},
            // What the visit changed, on the verification's result.
            {"changes", true,
             then(installed, {"verify-set-java-home", "=settle", "zprofile-apply",
                              "remediation-continue", "=settle", "change-", "=settle"})},
            {"error", true,
             then({"=install-fails"},
                  then(diagnose, {"diagnosis-d1-install-chosen", "=settle", "remediation-close"}))},
        });
    }();
    return product.flow() == SetupFlow::setupWorkflow ? claude : java;
}

// Brings the window to the screen the screenshot asks for; 0, or the exit code of a failure.
int stageScreen(const WindowRequest& options, RootFlow& root, BackgroundWork& work) {
    const auto& screens = stagedScreens(*options.product);
    const auto staged = std::find_if(screens.begin(), screens.end(), [&](const StagedScreen& s) {
        return s.name == options.screenName;
    });
    if (staged == screens.end()) {
        std::string names;
        for (const auto& screen : screens)
            names += std::string(names.empty() ? "" : ", ") + screen.name;
        std::cerr << "Unknown screen \"" << options.screenName << "\". Screens: " << names << ".\n";
        return 2;
    }
    if (staged->runsInstalls && !options.onDemoMac && options.services.root.directory() == "/") {
        std::cerr << "The " << staged->name
                  << " screenshot runs an install, so it is taken on a simulated Mac: add --demo "
                     "or --root DIR.\n";
        return 2;
    }
    for (const std::string& press : staged->presses) {
        if (press == "=settle") {
            settle(work);
        } else if (press == "=java-fails") {
            answerOnSimulatedMac(options.services.root, "java -version", 1,
                                 "The operation couldn’t be completed. Unable to locate a Java "
                                 "Runtime.\n");
        } else if (press.starts_with("=push:")) {
            root.context().navigation->push(*screenAfterTheFlow(press.substr(6), "java_verified"));
        } else if (press.starts_with("=skip-to:")) {
            // Skips each step until the one with the identifier shows.
            const std::string wanted = press.substr(9);
            for (int skips = 0; !findElement(root.render(), wanted); ++skips) {
                if (skips == 40 || !pressFirst(root, [](const std::string& id) {
                        return id == "stage-skip" || id == "stage-continue";
                    })) {
                    std::cerr << "Couldn't reach the " << staged->name << " screen on this Mac ("
                              << wanted << " isn't there).\n";
                    return 1;
                }
                settle(work);
            }
        } else if (press == "=no-warp") {
            std::error_code ignored;
            std::filesystem::remove_all(options.services.root.path("/Applications/Warp.app"),
                                        ignored);
        } else if (press == "=install-fails") {
            for (const char* cask : {"temurin@25", "claude"})
                answerOnSimulatedMac(
                    options.services.root, std::string("brew install --cask ") + cask, 1,
                    std::string("Error: Download failed on Cask '") + cask + "'\n");
        } else {
            // An id ending in "-" names the first element it starts.
            const bool prefix = press.ends_with("-");
            if (!pressFirst(root, [&](const std::string& id) {
                    return prefix ? id.starts_with(press) : id == press;
                })) {
                if (press == "install-")
                    std::cerr << "This Mac has nothing to install, so there is no progress screen "
                                 "to show.\n";
                else
                    std::cerr << "Couldn't reach the " << staged->name << " screen on this Mac ("
                              << press << " isn't there).\n";
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

struct WindowSession::Parts {
    explicit Parts(const WindowRequest& request)
        : options(request),
          services(request.services),
          telemetryService(telemetryConfiguration(*request.product, services)),
          telemetry(telemetryService),
          work(main),
          root(AppContext{.services = services,
                          .product = request.product,
                          .main = &main,
                          .work = &work,
                          .telemetry = &telemetry,
                          .platform = &platform,
                          .navigation = &navigation,
                          .makeReport = reportMaker(*request.product, services)}),
          window(root, request.onDemoMac) {}

    WindowRequest options;
    AppServices services;
    TelemetryService telemetryService;
    LiveTelemetry telemetry;
    QtPlatform platform;
    QtMainQueue main;
    BackgroundWork work;
    AppNavigation navigation;
    RootFlow root;
    MainWindow window;
};

// The application's style, set before the first widget is made.
static bool styled() {
#ifndef __APPLE__
    // Off a Mac, one style that draws from the palette everywhere.
    if (!qApp->style() || qApp->style()->objectName() != "kelvano")
        QApplication::setStyle(makeWindowStyle());
#endif
    return true;
}

WindowSession::WindowSession(const WindowRequest& request, LaunchWork launch)
    : styled_(styled()), parts_(std::make_unique<Parts>(request)) {
    parts_->work.onDelivered([this] { parts_->window.refresh(); });
    parts_->main.onChanged([this] { parts_->window.refresh(); });
    if (launch == LaunchWork::atOnce)
        startLaunchWork();
    parts_->window.refresh();
}

void WindowSession::startLaunchWork() {
    parts_->root.appear();
}

WindowSession::~WindowSession() {
    // Background work (the probes of the loading screen, the launch profile) ends before the
    // services it uses go away.
    kelvano::settle(parts_->work);
}

MainWindow& WindowSession::window() {
    return parts_->window;
}

RootFlow& WindowSession::root() {
    return parts_->root;
}

void WindowSession::settle() {
    kelvano::settle(parts_->work);
    parts_->window.refresh();
}

int WindowSession::stage(const std::string& screenName) {
    WindowRequest options = parts_->options;
    options.screenName = screenName;
    const int staged = stageScreen(options, parts_->root, parts_->work);
    parts_->window.refresh();
    return staged;
}

std::vector<std::string> stagedScreenNames(const ProductConfig& product) {
    std::vector<std::string> names;
    for (const auto& screen : stagedScreens(product))
        names.push_back(screen.name);
    return names;
}

int runWindow(const WindowRequest& options, int argc, char** argv) {
    if (options.screenshotFile && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const ProductConfig& product = *options.product;
    QApplication::setOrganizationName("Tallowby");
    QApplication::setApplicationName(QString::fromStdString(product.displayName()));

    WindowRequest request = options;
    if (options.screenshotFile) {
        // A screenshot shows a screen as a first launch would; it never records consent on the Mac.
        request.services.store->set(
            product.preferenceKey(".consented"),
            options.screenName == "consent" ? std::nullopt : std::optional<PreferenceValue>(true));
    }
    // An open window starts the look at the Mac once its first frame is on the screen: on a
    // machine of two cores, the look's programs would otherwise slow that frame down. (If the
    // frame never comes, as for a window opened hidden, it starts a little later all the same.)
    WindowSession session(request, options.screenshotFile ? WindowSession::LaunchWork::atOnce
                                                          : WindowSession::LaunchWork::whenAsked);
    MainWindow& window = session.window();
    if (options.screenshotFile) {
        // KELVANO_SCREENSHOT_SIZE=1420x900 takes the screenshot at that size of window.
        if (const char* size = std::getenv("KELVANO_SCREENSHOT_SIZE")) {
            int width = 0;
            int height = 0;
            if (std::sscanf(size, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
                std::cerr << "KELVANO_SCREENSHOT_SIZE is WIDTHxHEIGHT, as in 1420x900.\n";
                return 2;
            }
            window.resize(width, height);
        }
        if (const int staged = session.stage(options.screenName); staged != 0)
            return staged;
        window.show();
        QCoreApplication::processEvents();
        const QPixmap picture = window.picture();
        if (!picture.save(QString::fromStdString(*options.screenshotFile), "PNG")) {
            std::cerr << "Couldn't write the screenshot to " << *options.screenshotFile << ".\n";
            return 1;
        }
        return 0;
    }
    window.rememberGeometry();
    window.show();
    reportFirstFrame(window);
    onFirstFrame(window, [&session] { session.startLaunchWork(); });
    QTimer::singleShot(std::chrono::seconds(2), &window, [&session] { session.startLaunchWork(); });
    return QApplication::exec();
}

}  // namespace kelvano

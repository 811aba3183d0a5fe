#include "app/window/window.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include <cstdlib>
#include <iostream>

#include "app/window/main_window.h"
#include "product/telemetry_setup.h"
#include "screens/recording.h"
#include "screens/screens.h"

namespace kelvano {
namespace {

// The main queue on Qt's event loop.
class QtMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    }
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

}  // namespace

int runWindow(const WindowRequest& options, int argc, char** argv) {
    if (options.screenshotFile && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const ProductConfig& product = *options.product;
    QApplication::setApplicationName(QString::fromStdString(product.displayName()));

    AppServices services = AppServices::live(options.root);
    if (options.screenshotFile) {
        // A screenshot shows a screen as a first launch would; it never records consent on the Mac.
        services.store->set(
            product.preferenceKey(".consented"),
            options.screenName == "consent" ? std::nullopt : std::optional<PreferenceValue>(true));
    }
    TelemetryService telemetryService(telemetryConfiguration(product, services));
    LiveTelemetry telemetry(telemetryService);
    QtPlatform platform;
    QtMainQueue main;
    BackgroundWork work(main);
    AppNavigation navigation;
    RootFlow root(AppContext{.services = services,
                             .product = &product,
                             .main = &main,
                             .work = &work,
                             .telemetry = &telemetry,
                             .platform = &platform,
                             .navigation = &navigation});
    MainWindow window(root, options.onDemoMac);
    work.onDelivered([&window] { window.refresh(); });
    root.appear();

    if (options.screenshotFile) {
        const std::string& screen = options.screenName;
        if (screen == "loading" || screen == "diagnosis" || screen == "progress")
            navigation.push(Screen::setupWorkflow());
        else if (screen != "consent" && screen != "welcome") {
            std::cerr << "Unknown screen \"" << screen
                      << "\". Screens: consent, welcome, loading, diagnosis, progress.\n";
            return 2;
        }
        // The diagnosis needs the probes; the other screens are shown as they first appear.
        if (screen == "diagnosis" || screen == "progress")
            settle(work);
        // The progress screen after the first install the setup offers, run to its end.
        if (screen == "progress") {
            if (!options.onDemoMac && options.root.directory() == "/") {
                std::cerr
                    << "The progress screenshot runs an install, so it is taken on a simulated "
                       "Mac: add --demo or --root DIR.\n";
                return 2;
            }
            const bool shown =
                pressFirst(root,
                           [](const std::string& id) { return id == "diagnosis-continue"; }) &&
                pressFirst(root, [](const std::string& id) { return id.starts_with("install-"); });
            if (!shown) {
                std::cerr
                    << "This Mac has nothing to install, so there is no progress screen to show.\n";
                return 1;
            }
            settle(work);
        }
        window.refresh();
        window.show();
        QCoreApplication::processEvents();
        const QPixmap picture = window.grab();
        if (!picture.save(QString::fromStdString(*options.screenshotFile), "PNG")) {
            std::cerr << "Couldn't write the screenshot to " << *options.screenshotFile << ".\n";
            return 1;
        }
        // Background work (the probes of the loading screen, the launch profile) ends before the
        // services it uses go away.
        settle(work);
        return 0;
    }
    window.refresh();
    window.show();
    return QApplication::exec();
}

}  // namespace kelvano

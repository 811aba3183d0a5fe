#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvano {
namespace {

// A sheet: Return presses its default button; Escape and the close box take its way out, and
// a sheet without one (an install that has finished) stays up until its own button closes it.
class Sheet final : public QDialog {
public:
    Sheet(QWidget* parent, std::function<QPushButton*()> defaultButton,
          std::function<void()> cancel)
        : QDialog(parent), defaultButton_(std::move(defaultButton)), cancel_(std::move(cancel)) {}

    void reject() override { cancel_(); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (QPushButton* button = defaultButton_()) {
                button->click();
                return;
            }
        }
        QDialog::keyPressEvent(event);
    }

    // Made active with nothing focused (the window system may activate it after the app asked
    // for its focus): its default button, else its first control, takes the keyboard.
    void changeEvent(QEvent* event) override {
        QDialog::changeEvent(event);
        if (event->type() != QEvent::ActivationChange || !isActiveWindow())
            return;
        QWidget* focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused))
            return;
        if (QPushButton* button = defaultButton_())
            button->setFocus(Qt::ActiveWindowFocusReason);
        else
            focusNextChild();
    }

public:
    void focusFirstControl() {
        if (!focusNextChild())
            setFocus(Qt::OtherFocusReason);
    }

private:
    std::function<QPushButton*()> defaultButton_;
    std::function<void()> cancel_;
};

QScrollArea* scrollingHost(QWidget*& host) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop for Tab of its own, where nothing would show focus: Tab moves between the
    // controls in it, and scrolls to each.
    scroll->setFocusPolicy(Qt::NoFocus);
    host = new QWidget;
    host->setObjectName("content");
    scroll->setWidget(host);
    return scroll;
}

}  // namespace

MainWindow::MainWindow(RootFlow& root, bool onDemoMac, Theme theme)
    : root_(root), onDemoMac_(onDemoMac), theme_(std::move(theme)) {
    setPalette(theme_.palette());
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    back_ = new QPushButton(QString::fromUtf8("‹ Back"));
    back_->setObjectName("navigation-back");
    back_->setAccessibleName("Back");
    back_->setFlat(true);
    QPalette linkColoured = theme_.palette();
    linkColoured.setColor(QPalette::ButtonText, theme_.link);
    back_->setPalette(linkColoured);
    QFont font = back_->font();
    font.setPointSize(pointSize(Element::Style::body));
    back_->setFont(font);
    // Space presses it; Return is the screen's default button's.
    back_->setAutoDefault(false);
    QObject::connect(back_, &QPushButton::clicked, [this] {
        root_.goBack();
        refresh();
    });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 0);
    bar->addWidget(back_);
    bar->addStretch();
    layout->addLayout(bar);
    QWidget* content = nullptr;
    layout->addWidget(scrollingHost(content));
    setCentralWidget(frame);
    const auto openLink = [this](const std::string& url) {
        root_.context().platform->openURL(url);
    };
    renderer_ = std::make_unique<ViewRenderer>(
        content, [this] { refresh(); }, openLink, theme_);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight + 20);
}

void MainWindow::refresh() {
    std::string title = root_.windowTitle();
    if (onDemoMac_)
        title += " — demo Mac (simulated; nothing on this machine changes)";
    setWindowTitle(QString::fromStdString(title));
    Element tree = root_.render();
    // A sheet the screen shows goes into a dialog of its own, modal to this window.
    std::optional<Element> sheet;
    if (hasSheet(tree)) {
        sheet = std::move(tree.children.back().children.front());
        // Through a local: assigning a child to its own parent would read the child after the
        // assignment has freed it.
        Element screen = std::move(tree.children.front());
        tree = std::move(screen);
    }
    // Behind a sheet the way back is there but out of use, so nothing under the sheet moves.
    back_->setVisible(root_.showsWindowBack());
    back_->setEnabled(!sheet);
    const bool appeared = renderer_->show(std::move(tree));
    if (sheet) {
        showSheet(*sheet);
    } else {
        // Back from a sheet, focus goes where it goes on a screen that appears, not to whatever
        // control took it while the screen's buttons were disabled under the sheet.
        const bool sheetClosed = sheet_ != nullptr;
        closeSheet();
        // The keyboard is back in the window (not every window manager hands it back).
        if (sheetClosed && isVisible())
            activateWindow();
        // A screen whose default button waits (disabled while it looks) gets focus there once
        // it can be pressed.
        // So does a screen where nothing has focus (the control that had it went, or was
        // disabled, in an update).
        if (appeared || sheetClosed || !focusWidget())
            focusPending_ = true;
        if (focusPending_) {
            if (QWidget* first = renderer_->firstFocus()) {
                first->setFocus(Qt::OtherFocusReason);
                focusPending_ = false;
            }
        }
    }
}

void MainWindow::showSheet(const Element& content) {
    if (!sheet_) {
        sheet_ = new Sheet(
            this, [this] { return sheetRenderer_ ? sheetRenderer_->defaultButton() : nullptr; },
            [this] { cancelSheet(); });
        sheet_->setObjectName("sheet");
#ifdef Q_OS_MACOS
        // Slides down from the title bar, as a Mac sheet does.
        sheet_->setWindowFlags((sheet_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
#endif
        sheet_->setWindowModality(Qt::WindowModal);
        sheet_->setMinimumSize(kSheetMinimumWidth, kSheetMinimumHeight);
        // As wide as its column of text at most, however wide the window.
        sheet_->resize(std::clamp(width() - 120, kSheetMinimumWidth,
                                  ViewRenderer::kReadableWidth + kSheetMargins),
                       kSheetMinimumHeight + 60);
        sheet_->setPalette(theme_.palette());
        auto* layout = new QVBoxLayout(sheet_);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* host = nullptr;
        layout->addWidget(scrollingHost(host));
        const auto openLink = [this](const std::string& url) {
            root_.context().platform->openURL(url);
        };
        sheetRenderer_ = std::make_unique<ViewRenderer>(
            host, [this] { refresh(); }, openLink, theme_);
        sheetRenderer_->layOutAsSheet();
    }
    sheet_->setWindowTitle(windowTitle());
    const bool appeared = sheetRenderer_->show(content);
    const bool opened = !sheet_->isVisible();
    if (opened) {
        sheet_->show();
        // The keyboard goes with the sheet: nothing behind it can be pressed.
        sheet_->activateWindow();
    }
    // Where the keyboard is; in the background, the sheet's own focus (what it gets back).
    QWidget* focused = QGuiApplication::applicationState() == Qt::ApplicationActive
                           ? QApplication::focusWidget()
                           : sheet_->focusWidget();
    if (appeared || opened || !focused || !sheet_->isAncestorOf(focused)) {
        // Its field or default button; while it has neither (it is still reading, say), its
        // first control (Cancel).
        if (QWidget* first = sheetRenderer_->firstFocus())
            first->setFocus(Qt::OtherFocusReason);
        else
            static_cast<Sheet*>(sheet_)->focusFirstControl();
    }
}

void MainWindow::cancelSheet() {
    if (!sheetRenderer_)
        return;
    if (const Element* way = sheetRenderer_->cancelElement())
        way->onPress();
    refresh();
}

void MainWindow::closeSheet() {
    if (!sheet_)
        return;
    sheet_->hide();
    sheet_->deleteLater();
    sheet_ = nullptr;
    sheetRenderer_.reset();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (QPushButton* button = renderer_->defaultButton()) {
                button->click();
                return;
            }
            break;
        case Qt::Key_Escape:
            // Back, whether the window shows it or the screen shows its own.
            if (root_.canGoBack() && !sheet_) {
                root_.goBack();
                refresh();
                return;
            }
            break;
        default:
            break;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::rememberGeometry() {
    remembers_ = true;
    QSettings settings;
    const QByteArray saved = settings.value("window/geometry").toByteArray();
    if (!saved.isEmpty())
        restoreGeometry(saved);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (remembers_) {
        QSettings settings;
        settings.setValue("window/geometry", saveGeometry());
    }
    QMainWindow::closeEvent(event);
}

QPixmap MainWindow::picture() {
    QPixmap picture = grab();
    if (sheet_ && sheet_->isVisible()) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, theme_.dark ? 110 : 70));
        const QPixmap over = sheet_->grab();
        const int x = (picture.width() - over.width()) / 2;
        painter.setPen(theme_.border);
        painter.drawRect(x - 1, 39, over.width() + 1, over.height() + 1);
        painter.drawPixmap(x, 40, over);
    }
    return picture;
}

}  // namespace kelvano

#include "app/window/main_window.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvano {

MainWindow::MainWindow(RootFlow& root, bool onDemoMac) : root_(root), onDemoMac_(onDemoMac) {
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    back_ = new QPushButton(QString::fromUtf8("‹ Back"));
    back_->setObjectName("navigation-back");
    back_->setFlat(true);
    QObject::connect(back_, &QPushButton::clicked, [this] {
        root_.goBack();
        refresh();
    });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 0);
    bar->addWidget(back_);
    bar->addStretch();
    layout->addLayout(bar);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    scroll->setWidget(content);
    layout->addWidget(scroll);
    setCentralWidget(frame);
    renderer_ = std::make_unique<ViewRenderer>(content, [this] { refresh(); });
    resize(720, 720);
}

void MainWindow::refresh() {
    std::string title = root_.windowTitle();
    if (onDemoMac_)
        title += " — demo Mac (simulated; nothing on this machine changes)";
    setWindowTitle(QString::fromStdString(title));
    Element tree = root_.render();
    // A sheet the screen shows goes into a dialog of its own, modal to this window.
    std::optional<Element> sheet;
    if (tree.kind == Element::Kind::column && !tree.children.empty() &&
        tree.children.back().kind == Element::Kind::sheet &&
        !tree.children.back().children.empty()) {
        sheet = std::move(tree.children.back().children.front());
        tree = std::move(tree.children.front());
    }
    back_->setVisible(root_.canGoBack() && !sheet);
    renderer_->show(std::move(tree));
    if (sheet)
        showSheet(*sheet);
    else
        closeSheet();
}

void MainWindow::showSheet(const Element& content) {
    sheetContent_ = content;
    if (!sheet_) {
        sheet_ = new QDialog(this);
        sheet_->setWindowModality(Qt::WindowModal);
        sheet_->setMinimumSize(560, 420);
        auto* layout = new QVBoxLayout(sheet_);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* host = new QWidget;
        scroll->setWidget(host);
        layout->addWidget(scroll);
        sheetRenderer_ = std::make_unique<ViewRenderer>(host, [this] { refresh(); });
        // Escape or the close box: the sheet's own way out (Cancel, or Close once it failed).
        QObject::connect(sheet_, &QDialog::rejected, [this] {
            for (const char* id : {"remediation-cancel", "zprofile-cancel", "remediation-close"}) {
                if (const Element* way = findElement(sheetContent_, id);
                    way && way->enabled && way->onPress) {
                    way->onPress();
                    break;
                }
            }
            refresh();
        });
    }
    sheetRenderer_->show(content);
    if (!sheet_->isVisible())
        sheet_->show();
}

void MainWindow::closeSheet() {
    if (!sheet_)
        return;
    sheet_->hide();
    sheet_->deleteLater();
    sheet_ = nullptr;
    sheetRenderer_.reset();
}

QPixmap MainWindow::picture() {
    QPixmap picture = grab();
    if (sheet_ && sheet_->isVisible()) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
        const QPixmap over = sheet_->grab();
        painter.drawPixmap((picture.width() - over.width()) / 2, 40, over);
    }
    return picture;
}

}  // namespace kelvano

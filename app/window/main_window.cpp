#include "app/window/main_window.h"

#include <QHBoxLayout>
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
    back_->setVisible(root_.canGoBack());
    renderer_->show(root_.render());
}

}  // namespace kelvano

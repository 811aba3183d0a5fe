#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>

#include <memory>

#include "app/command_line.h"
#include "app/window/view_renderer.h"
#include "screens/screens.h"

namespace kelvano {

// The one window: a back button while the stack has screens, and the shown screen's view tree.
class MainWindow final : public QMainWindow {
public:
    MainWindow(RootFlow& root, bool onDemoMac);
    // Renders the shown screen again (after every action and every background result).
    void refresh();
    ViewRenderer& renderer() { return *renderer_; }
    // The window as it looks, with a sheet that is up drawn over it.
    QPixmap picture();

private:
    void showSheet(const Element& content);
    void closeSheet();

    RootFlow& root_;
    bool onDemoMac_;
    QPushButton* back_;
    std::unique_ptr<ViewRenderer> renderer_;
    // A modal sheet over the window while the screen shows one.
    QDialog* sheet_ = nullptr;
    std::unique_ptr<ViewRenderer> sheetRenderer_;
    Element sheetContent_;
};

}  // namespace kelvano

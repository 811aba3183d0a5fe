#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>

#include <memory>

#include "app/command_line.h"
#include "app/window/theme.h"
#include "app/window/view_renderer.h"
#include "screens/screens.h"

namespace kelvano {

// The one window: a back button while the stack has screens, and the shown screen's view tree.
// A sheet the screen shows opens as a window-modal dialog over it. Return presses the default
// (prominent) button, Escape takes a sheet's way out or goes back, and focus lands on the first
// field or the default button when a screen appears.
class MainWindow final : public QMainWindow {
public:
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 700;
    static constexpr int kSheetMinimumWidth = 560;
    static constexpr int kSheetMinimumHeight = 420;
    // The sheet's margins around its column of text.
    static constexpr int kSheetMargins = 56;

    MainWindow(RootFlow& root, bool onDemoMac, Theme theme = Theme::forSystem());
    // Renders the shown screen again (after every action and every background result).
    void refresh();
    ViewRenderer& renderer() { return *renderer_; }
    // The sheet's renderer while one is up, else null.
    ViewRenderer* sheetRenderer() { return sheetRenderer_.get(); }
    QDialog* sheet() { return sheet_; }
    // The window as it looks, with a sheet that is up drawn over it.
    QPixmap picture();
    // Puts the window where it was when last closed, and remembers where it is when closed.
    void rememberGeometry();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showSheet(const Element& content);
    void closeSheet();
    // Escape or the sheet's close box: the sheet's own way out (Cancel, or Close once it failed),
    // when it has one.
    void cancelSheet();

    RootFlow& root_;
    bool onDemoMac_;
    Theme theme_;
    bool remembers_ = false;
    // The shown screen (or the one a sheet closed over) has not had its first focus yet.
    bool focusPending_ = false;
    QPushButton* back_;
    std::unique_ptr<ViewRenderer> renderer_;
    // A modal sheet over the window while the screen shows one.
    QDialog* sheet_ = nullptr;
    std::unique_ptr<ViewRenderer> sheetRenderer_;
};

}  // namespace kelvano

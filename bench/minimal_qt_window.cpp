// The baseline of the start-up benchmark: a Qt Widgets window that shows one label, its first
// frame reported the way kelvano reports its own (app/window/first_frame.h).
#include <QApplication>
#include <QLabel>

#include "app/window/first_frame.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label("Is your Mac ready for Claude Code?");
    label.resize(720, 720);
    label.show();
    kelvano::reportFirstFrame(label);
    return QApplication::exec();
}

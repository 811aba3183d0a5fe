// The baseline of the window benchmark: a Qt Widgets program that paints one label and exits.
#include <QApplication>
#include <QLabel>
#include <QPixmap>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label("Is your Mac ready for Claude Code?");
    label.resize(720, 720);
    label.show();
    QCoreApplication::processEvents();
    const QPixmap picture = label.grab();
    return picture.save(argc > 1 ? argv[1] : "/dev/null", "PNG") ? 0 : 1;
}

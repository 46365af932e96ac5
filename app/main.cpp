// gta3patch-gui: the patcher's window. It takes no arguments of its own.
#include <QApplication>

#include "Form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window is a tool window, which Qt leaves out of its last-window
    // count; TForm1 ends the loop itself when it closes.
    QApplication::setQuitOnLastWindowClosed(false);

    gta3::TForm1 form;
    form.show();
    return QApplication::exec();
}

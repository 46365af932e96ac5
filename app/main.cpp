// gta3patch-gui: the patcher's window. Its one argument of its own is
// --version.
#include <QApplication>
#include <iostream>
#include <string_view>

#include "Form1.h"
#include "Version.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it needs no display.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << gta3::kVersionLine << '\n';
        return 0;
    }
    QApplication app(argc, argv);
    // The window is a tool window, which Qt leaves out of its last-window
    // count; TForm1 ends the loop itself when it closes.
    QApplication::setQuitOnLastWindowClosed(false);

    gta3::TForm1 form;
    form.show();
    return QApplication::exec();
}

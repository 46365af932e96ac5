// gta3patch-gui: the patcher's window. `gta3patch-gui --version` says the
// version; `gta3patch-gui MOD` (what a file manager runs to open a mod)
// applies MOD once the window is up, in its game folder as the window's own
// runs find it.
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
    // Qt took its own options out of argv: what is left is the mod.
    if (argc == 2) form.OpenMod(argv[1]);
    return QApplication::exec();
}

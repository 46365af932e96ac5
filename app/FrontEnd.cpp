#include "FrontEnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

namespace gta3 {

void TStandardErrorBox::ShowError(const std::string& message) {
    QMessageBox::critical(parent_, QGuiApplication::applicationDisplayName(),
                          QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
}

void TEventLoopExit::ExitProgram(int code) {
    std::fflush(nullptr);
    // exit() rather than quit(): quit() would first ask every window to close.
    QCoreApplication::exit(code);
}

}  // namespace gta3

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

namespace {

QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

bool TStandardUndoBoxes::Confirm(const std::string& question) {
    return QMessageBox::question(parent_, QGuiApplication::applicationDisplayName(), Latin1(question)) ==
           QMessageBox::Yes;
}

void TStandardUndoBoxes::ShowResult(const std::string& text) {
    QMessageBox::information(parent_, QGuiApplication::applicationDisplayName(), Latin1(text));
}

void TEventLoopExit::ExitProgram(int code) {
    std::fflush(nullptr);
    // exit() rather than quit(): quit() would first ask every window to close.
    QCoreApplication::exit(code);
}

}  // namespace gta3

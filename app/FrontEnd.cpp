/*
 * Puts Qt behind the window's service interfaces: message boxes, the folder dialog, stored
 * settings, the desktop's opener and the end of the event loop. Two kinds of text cross this
 * border and must not be mixed: messages are read as Latin-1, while paths go through QFile's file
 * name encoding in both directions.
 */
#include "FrontEnd.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QStringList>
#include <QUrl>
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
    // Closing the box without an answer does not give Yes either, so it counts as a refusal.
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

namespace {

// Paths in the file system's encoding, as the open-file dialog gives them.
std::string LocalBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The inverse of LocalBytes: a path is turned into a QString here to be stored or opened, and
// LocalBytes turns a stored one back into bytes.
QString LocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// QSettings cannot be copied; returning the unnamed object builds it directly in the caller's
// expression, where it lives until the statement ends.
QSettings Settings() { return QSettings(QStringLiteral("gta3patch"), QStringLiteral("gta3patch-gui")); }

}  // namespace

std::optional<std::string> TGameFolderDialog::ChooseGameFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        parent_, QStringLiteral("Choose the game folder (the one holding gta3.exe and the folder models)"));
    // A cancelled dialog gives an empty string, which must not reach the caller as a chosen
    // folder.
    if (folder.isEmpty()) return std::nullopt;
    return LocalBytes(folder);
}

std::string TStoredSettings::GameFolder() const {
    // A key never written gives an invalid QVariant, whose string is empty: the "none chosen yet"
    // of the interface.
    return LocalBytes(Settings().value(QStringLiteral("GameFolder")).toString());
}

void TStoredSettings::SetGameFolder(const std::string& folder) {
    Settings().setValue(QStringLiteral("GameFolder"), LocalPath(folder));
}

std::vector<std::string> TStoredSettings::RecentMods() const {
    std::vector<std::string> mods;
    // The loop keeps the returned list alive; the temporary QSettings it came from is no longer
    // needed by then.
    for (const QString& mod : Settings().value(QStringLiteral("RecentMods")).toStringList())
        mods.push_back(LocalBytes(mod));
    return mods;
}

void TStoredSettings::SetRecentMods(const std::vector<std::string>& mods) {
    QStringList list;
    for (const std::string& mod : mods) list << LocalPath(mod);
    // Replaces the stored list as a whole and keeps the order given, so the newest-first rule is
    // the caller's to uphold.
    Settings().setValue(QStringLiteral("RecentMods"), list);
}

bool TSystemDesktop::OpenPath(const std::string& path) {
    // fromLocalFile takes the text as a path, not as a URL, so a '#' or '%' in a folder name stays
    // part of the name.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(LocalPath(path)));
}

}  // namespace gta3

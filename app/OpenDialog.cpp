#include "OpenDialog.h"

#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

namespace gta3 {

QString QtNameFilter(const char* filter) {
    const QString text = QString::fromLatin1(filter);
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    return text.left(bar) + QStringLiteral(" (") + text.mid(bar + 1) + QLatin1Char(')');
}

TOpenDialog::TOpenDialog(QWidget* parent) : dialog_(new QFileDialog(parent)) {
    // Qt's own dialog rather than the desktop's: it matches the pattern
    // ignoring case (mods are often renamed) and looks the same everywhere.
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setOption(QFileDialog::HideNameFilterDetails);
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name that names no file is accepted as it is.
    dialog_->setFileMode(QFileDialog::AnyFile);
    dialog_->setFilter(dialog_->filter() & ~QDir::CaseSensitive);
    dialog_->setNameFilter(QtNameFilter(kFilter));
    dialog_->setDefaultSuffix(QString::fromLatin1(kDefaultExt));

    nameBox_ = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameBox_) {
        nameCompleter_ = nameBox_->completer();
        nameBox_->setCompleter(nullptr);
    }
}

std::optional<std::string> TOpenDialog::ChooseModFile() {
    if (fileName_.isEmpty())
        dialog_->setDirectory(QDir::currentPath());
    else
        dialog_->selectFile(fileName_);
    // The completion list follows the folder's listing, which can arrive
    // after a name typed fast was confirmed. Opened then, over a closed
    // dialog, the list would be a popup that swallows the window's next
    // click; so it is attached to the name box only while the dialog is up.
    if (nameBox_) nameBox_->setCompleter(nameCompleter_);
    const int result = dialog_->exec();
    if (nameBox_) nameBox_->setCompleter(nullptr);
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) return std::nullopt;

    fileName_ = QFileInfo(files.first()).absoluteFilePath();
    QDir::setCurrent(QFileInfo(fileName_).absolutePath());
    return QFile::encodeName(fileName_).toStdString();
}

}  // namespace gta3

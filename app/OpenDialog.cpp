#include "OpenDialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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
}

std::optional<std::string> TOpenDialog::ChooseModFile() {
    if (fileName_.isEmpty())
        dialog_->setDirectory(QDir::currentPath());
    else
        dialog_->selectFile(fileName_);
    if (dialog_->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) return std::nullopt;

    fileName_ = QFileInfo(files.first()).absoluteFilePath();
    QDir::setCurrent(QFileInfo(fileName_).absolutePath());
    return QFile::encodeName(fileName_).toStdString();
}

}  // namespace gta3

// OD, the window's open-file dialog: one filter "GTA3 Mod Files" for
// *.GTA3_Mod, default extension .GTA3_Mod. A typed name that names no file is
// accepted (the run then fails to open it), choosing a file makes its folder
// the process's current folder, and the last chosen name is offered again.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "FormServices.h"

class QCompleter;
class QFileDialog;
class QLineEdit;
class QWidget;

namespace gta3 {

class TOpenDialog final : public TFileChooser {
public:
    // The filter as the form gives it: shown text "|" pattern.
    static constexpr const char* kFilter = "GTA3 Mod Files|*.GTA3_Mod";
    static constexpr const char* kDefaultExt = "GTA3_Mod";

    // The dialog is a child of `parent` and lives as long as it does.
    explicit TOpenDialog(QWidget* parent);

    // Shows the dialog modally. Gives the chosen file's absolute path in the
    // file system's encoding, or nothing when cancelled.
    std::optional<std::string> ChooseModFile() override;

    QFileDialog& Dialog() { return *dialog_; }
    const QString& FileName() const { return fileName_; }

private:
    QFileDialog* dialog_;  // owned by the parent widget
    QString fileName_;     // the last chosen file, empty before the first
    // The dialog's file-name box and its completion list, which is attached
    // to the box only while the dialog is up (see ChooseModFile).
    QLineEdit* nameBox_ = nullptr;
    QCompleter* nameCompleter_ = nullptr;
};

// "Shown text|pattern" as Qt writes a name filter: "Shown text (pattern)".
QString QtNameFilter(const char* filter);

}  // namespace gta3

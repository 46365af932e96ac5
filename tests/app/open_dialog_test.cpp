// OD, the real open-file dialog, driven through its own widgets.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "AppTestUtil.h"
#include "OpenDialog.h"
#include "TempDir.h"

namespace gta3::test {
namespace {

QStringList ListedNames(QFileDialog& dialog) {
    const QListView* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!list) return {};
    const QAbstractItemModel* model = list->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
        names << model->index(row, 0, list->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Mods are often renamed; the filter ignores the case of the extension.
TEST(OpenDialog, ListsModFilesWhateverTheCaseOfTheirExtension) {
    const TempDir dir;
    for (const char* name : {"a.GTA3_Mod", "b.gta3_mod", "c.GTA3_MOD", "d.txt", "e.GTA3_Mod.bak"})
        dir.Write(name, {1, 2, 3});
    QWidget parent;
    TOpenDialog od(&parent);
    od.Dialog().setDirectory(QString::fromStdString(dir.Path().string()));
    od.Dialog().show();

    const QStringList expected{"a.GTA3_Mod", "b.gta3_mod", "c.GTA3_MOD"};
    EXPECT_TRUE(WaitFor([&] { return ListedNames(od.Dialog()) == expected; }))
        << ListedNames(od.Dialog()).join(QLatin1Char(' ')).toStdString();
    od.Dialog().hide();
}

// Runs `action` on the dialog once it is up; cancels it if `action` did not
// close it.
void WhenShown(QFileDialog& dialog, const std::function<void(QLineEdit&)>& action) {
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        if (QLineEdit* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) action(*edit);
        if (dialog.isVisible()) dialog.reject();
    });
}

// A typed name that names no file is taken, with the default extension; its
// folder becomes the current folder; the next time the dialog offers it again.
TEST(OpenDialog, TakesATypedNameOfNoFileAndOffersItAgain) {
    const TempDir dir;
    const CurrentFolderGuard guard;
    std::filesystem::create_directories(dir.Path() / "mods");
    std::filesystem::current_path(dir.Path());
    QWidget parent;
    TOpenDialog od(&parent);

    WhenShown(od.Dialog(), [&](QLineEdit& edit) {
        edit.setText(QStringLiteral("mods/new mod"));
        static_cast<QDialog&>(od.Dialog()).accept();  // the Open button
    });
    const std::optional<std::string> chosen = od.ChooseModFile();
    const std::filesystem::path mods = std::filesystem::canonical(dir.Path() / "mods");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (mods / "new mod.GTA3_Mod").string());
    EXPECT_EQ(std::filesystem::current_path(), mods);

    std::filesystem::current_path(dir.Path());
    QString offered, offeredFolder;
    WhenShown(od.Dialog(), [&](QLineEdit& edit) {
        offered = edit.text();
        offeredFolder = od.Dialog().directory().absolutePath();
    });
    EXPECT_FALSE(od.ChooseModFile().has_value());
    EXPECT_EQ(offered, QStringLiteral("new mod.GTA3_Mod"));
    EXPECT_EQ(offeredFolder.toStdString(), mods.string());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.Path()));  // a cancel changes nothing
}

// A name typed fast and confirmed at once: the folder's listing, and with it
// the name box's completion list, can arrive after the dialog closed. That
// list must not open then: as a popup it would swallow the window's next
// click.
TEST(OpenDialog, NoCompletionListOpensAfterTheDialogClosed) {
    const TempDir dir;
    const CurrentFolderGuard guard;
    for (const char* name : {"example.GTA3_Mod", "example2.GTA3_Mod"}) dir.Write(name, {1});
    std::filesystem::current_path(dir.Path());
    QWidget parent;
    TOpenDialog od(&parent);

    for (int round = 0; round < 2; ++round) {
        WhenShown(od.Dialog(), [&](QLineEdit& edit) {
            EXPECT_NE(edit.completer(), nullptr);  // completion works while the dialog is up
            edit.setFocus();
            for (const QChar c : QStringLiteral("exa")) {
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(&edit, &key);
            }
            static_cast<QDialog&>(od.Dialog()).accept();
        });
        ASSERT_TRUE(od.ChooseModFile().has_value());
        WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "round " << round;
        std::filesystem::current_path(dir.Path());
    }
}

}  // namespace
}  // namespace gta3::test

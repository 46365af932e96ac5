// gta3patch-gui-shot MODFILE OUTPUT.png [MENU.png APPLIED.png]: shows the
// window, runs the patch as if MODFILE had been picked in the dialog, and
// saves a picture of the window (with its frame, when a window manager draws
// one); then, when asked, one with the Game menu open and one of "Mods
// applied here". Used by app/screenshot.sh under a virtual X display; not
// installed.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "AppliedRunsWindow.h"
#include "Form1.h"

namespace {

// Answers the dialog with one file, as the user would pick it.
class TPickedFile final : public gta3::TFileChooser {
public:
    explicit TPickedFile(QString path) : path_(QFileInfo(path).absoluteFilePath()) {}
    std::optional<std::string> ChooseModFile() override {
        QDir::setCurrent(QFileInfo(path_).absolutePath());
        return QFile::encodeName(path_).toStdString();
    }

private:
    QString path_;
};

// Lets the window manager place and frame the window and the log paint.
constexpr int kSettleMs = 1500;

bool Save(const QWidget& on, const QRect& area, const QString& file) {
    const QPixmap shot = on.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.save(file, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 && args.size() != 5) {
        std::fprintf(stderr, "usage: gta3patch-gui-shot MODFILE OUTPUT.png [MENU.png APPLIED.png]\n");
        return 2;
    }

    TPickedFile picked(args[1]);
    gta3::TForm1 form(gta3::TFormServices{&picked, nullptr, nullptr});
    form.show();

    int result = 1;
    QTimer::singleShot(kSettleMs, &form, [&] {
        form.Button1->click();
        QTimer::singleShot(kSettleMs, &form, [&] {
            result = Save(form, form.frameGeometry(), args[2]) ? 0 : 1;
            if (result != 0 || args.size() == 3) {
                QCoreApplication::exit(result);
                return;
            }
            // The Game menu, open under its title.
            form.FillGameMenu();
            form.GameMenu->popup(form.MenuBar->mapToGlobal(form.MenuBar->actionGeometry(form.GameMenu->menuAction()).bottomLeft()));
            QTimer::singleShot(kSettleMs, &form, [&] {
                result = Save(form, form.frameGeometry().united(form.GameMenu->geometry()), args[3]) ? 0 : 1;
                form.GameMenu->close();
                form.ShowAppliedRuns();
                QTimer::singleShot(kSettleMs, &form, [&] {
                    const gta3::TAppliedRunsWindow& applied = form.AppliedRuns();
                    if (result == 0) result = Save(applied, applied.frameGeometry(), args[4]) ? 0 : 1;
                    QCoreApplication::exit(result);
                });
            });
        });
    });
    QApplication::exec();
    return result;
}

// gta3patch-gui-shot MODFILE OUTPUT.png: shows the window, runs the patch as
// if MODFILE had been picked in the dialog, and saves a picture of the window
// (with its frame, when a window manager draws one). Used by
// app/screenshot.sh under a virtual X display; not installed.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: gta3patch-gui-shot MODFILE OUTPUT.png\n");
        return 2;
    }

    TPickedFile picked(args[1]);
    gta3::TForm1 form(gta3::TFormServices{&picked, nullptr, nullptr});
    form.show();

    int result = 1;
    QTimer::singleShot(kSettleMs, &form, [&] {
        form.Button1->click();
        QTimer::singleShot(kSettleMs, &form, [&] {
            const QRect frame = form.frameGeometry();
            const QPixmap shot = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            result = shot.save(args[2], "PNG") ? 0 : 1;
            if (result != 0) std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
            QCoreApplication::exit(result);
        });
    });
    QApplication::exec();
    return result;
}

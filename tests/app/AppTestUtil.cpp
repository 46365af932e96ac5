/*
 * Gives queued answers in place of the file dialog, restores the current folder, and runs the
 * event loop with a time limit.
 */
#include "AppTestUtil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace gta3::test {

std::optional<std::string> FakeChooser::ChooseModFile() {
    ++calls;
    if (onChoose) onChoose();
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    // Made absolute first, as a bare file name has an empty parent path.
    if (answer) std::filesystem::current_path(std::filesystem::absolute(*answer).parent_path());
    return answer;
}

CurrentFolderGuard::CurrentFolderGuard() : saved_(std::filesystem::current_path()) {}

CurrentFolderGuard::~CurrentFolderGuard() {
    std::error_code ignored;
    // The error_code overload keeps a saved folder that is gone from throwing out of the
    // destructor.
    std::filesystem::current_path(saved_, ignored);
}

int RunEventLoop(const std::function<void()>& start, int timeoutMs) {
    QTimer::singleShot(0, start);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(timeoutMs);
    return QApplication::exec();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again, so a condition met by the last events counts even when time is up.
    return done();
}

int FormPixels(const QWidget& widget, int value) {
    const QScreen* screen = widget.screen();
    const double scale = screen ? screen->logicalDotsPerInchY() / 96.0 : 1.0;
    // Adding 0.5 rounds: at 120 dpi, 25 becomes 31.25 and gives 31.
    return static_cast<int>(value * scale + 0.5);
}

}  // namespace gta3::test

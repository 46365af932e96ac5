// The window around a run: the log's text, the end of the program, no input
// during a run, and the log painted while a run is still going.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AppTestUtil.h"

namespace gta3::test {
namespace {

using Lines = std::vector<std::string>;

std::string AllBytes() {
    std::string text;
    for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
    return text;
}

struct LogCase {
    const char* what;
    Lines added;      // AddLogLine, one by one
    std::string tail; // then AppendToLastLogLine, unless empty
    Lines expected;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.what; }

class LogTest : public testing::TestWithParam<LogCase> {};

TEST_P(LogTest, ReadsBackByteForByte) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    const LogCase& c = GetParam();
    for (const std::string& line : c.added) form.AddLogLine(line);
    if (!c.tail.empty()) form.AppendToLastLogLine(c.tail);
    EXPECT_EQ(form.LogLines(), c.expected);
}

const std::string kLong(600, 'x');

INSTANTIATE_TEST_SUITE_P(
    Log, LogTest,
    testing::Values(
        LogCase{"OneLine", {"Let's start modding :)"}, "", {"Let's start modding :)"}},
        LogCase{"EmptyFirstLineStaysALine", {"", "Indexing models\\gta3.dir"}, "", {"", "Indexing models\\gta3.dir"}},
        LogCase{"OnlyAnEmptyLine", {""}, "", {""}},
        LogCase{"EveryByteLineBreaksIncluded", {AllBytes(), "next"}, "", {AllBytes(), "next"}},
        LogCase{"LineBreakInTheSuffix", {"a"}, "\r\n", {"a\r\n"}},
        LogCase{"AppendGoesToTheLastLine",
                {"Indexing a", "Check OK, Injecting hud/radar00 "},
                " - OK!",
                {"Indexing a", "Check OK, Injecting hud/radar00  - OK!"}},
        LogCase{"AppendToAWrappedLineEndsTheWholeLine", {kLong}, " - OK!", {kLong + " - OK!"}},
        LogCase{"HighBytesInTheSuffix", {"a"}, "\xE4\xF6\xFC\xFF", {"a\xE4\xF6\xFC\xFF"}}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.what); });

TEST(Log, ClearEmptiesItAndTheNextLineIsTheFirst) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.AddLogLine("one");
    form.AddLogLine("two");
    form.ClearLog();
    EXPECT_TRUE(form.LogLines().empty());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    form.AddLogLine("three");
    EXPECT_EQ(form.LogLines(), Lines{"three"});
}

TEST(Window, Button2EndsTheEventLoopWithZero) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    EXPECT_EQ(RunEventLoop([&] { form.Button2->click(); }), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(fakes.exit.codes.empty());
}

// The window manager's close arrives at the window's QWindow as a close
// event. Qt leaves tool windows out of its last-window count, so without the
// form's own handling the loop would go on.
TEST(Window, ClosingByTheCaptionBarEndsTheEventLoopWithZero) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    const int code = RunEventLoop([&] {
        QCloseEvent close;
        QApplication::sendEvent(form.windowHandle(), &close);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(form.isVisible());
}

// Clicks, keys and a close that arrive during a run are dropped: they start
// no second run, neither during the run nor after it.
TEST(Window, TakesNoInputDuringARun) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    fakes.chooser.onChoose = [&] {
        EXPECT_TRUE(form.Running());
        if (fakes.chooser.calls > 1) return;
        const QPointF inside(10, 10);
        for (QPushButton* button : {form.Button1, form.Button2}) {
            QApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, inside, button->mapToGlobal(inside),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, inside, button->mapToGlobal(inside),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        QApplication::postEvent(form.Button1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
        QApplication::postEvent(form.Button1, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
        QApplication::postEvent(&form, new QCloseEvent);
    };
    const int code = RunEventLoop([&] {
        form.Button1->click();
        QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
    });
    EXPECT_EQ(code, 7);  // nothing ended the loop before
    EXPECT_EQ(fakes.chooser.calls, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Running());

    form.Button1->click();  // after the run, the window takes clicks again
    EXPECT_EQ(fakes.chooser.calls, 2);
}

class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// A slow run (lines coming every 50 ms) is painted while it goes on, and its
// newest line is in view.
TEST(Window, PaintsTheLogDuringARunWithTheNewestLineInView) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Memo1->isVisible(); }));
    QApplication::processEvents();

    PaintCounter counter;
    form.Memo1->viewport()->installEventFilter(&counter);
    std::vector<bool> newestInView;
    fakes.chooser.onChoose = [&] {
        for (int i = 0; i < 100; ++i) form.AddLogLine("line " + std::to_string(i));
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int paintsBefore = counter.paints;
            form.AddLogLine("slow line " + std::to_string(i));
            newestInView.push_back(counter.paints > paintsBefore);
        }
    };
    form.Button1->click();

    EXPECT_EQ(newestInView, std::vector<bool>(4, true)) << "the log was not painted as lines came";
    QScrollBar* bar = form.Memo1->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    const QTextCursor bottom =
        form.Memo1->cursorForPosition(QPoint(2, form.Memo1->viewport()->height() - 4));
    EXPECT_EQ(bottom.block().text(), QStringLiteral("slow line 3"));
}

}  // namespace
}  // namespace gta3::test

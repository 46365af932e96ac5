// The form as laid out: captions, places and sizes, the log's settings and
// the open-file dialog's filter and default extension.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>
#include <functional>

#include "AppTestUtil.h"

namespace gta3::test {
namespace {

// QDebug prints a QVariant's type along with its value, so a failure also shows when only the
// types differ.
QString Show(const QVariant& value) {
    QString text;
    QDebug(&text) << value;
    return text;
}

// Scales and rounds each number on its own, so the form must do the same to match. At 120 dpi the
// numbers 2, 3, 166, 25 become 2.5, 3.75, 207.5 and 31.25, which gives 3, 4, 208, 31.
QRect FormRect(const QWidget& widget, int left, int top, int width, int height) {
    return QRect(FormPixels(widget, left), FormPixels(widget, top), FormPixels(widget, width),
                 FormPixels(widget, height));
}

// One expectation about a new form. The expected value is a function of the form too, because
// lengths depend on the screen the form is on. `what` also becomes the test's name.
struct FormFact {
    const char* what;
    std::function<QVariant(TForm1&)> actual;
    std::function<QVariant(TForm1&)> expected;
};

// GoogleTest finds this by the type's namespace and uses it to print the parameter in its
// messages; without it the struct would show as raw bytes.
void PrintTo(const FormFact& fact, std::ostream* out) { *out << fact.what; }

class FormFactTest : public testing::TestWithParam<FormFact> {};

// Runs once per fact, each time on a form of its own, so no fact can depend on what another did.
TEST_P(FormFactTest, HoldsOnTheNewForm) {
    // Declared before the form, so the services whose addresses the form is given are destroyed
    // after it.
    FakeServices fakes;
    TForm1 form(fakes.Services());
    const FormFact& fact = GetParam();
    const QVariant actual = fact.actual(form);
    const QVariant expected = fact.expected(form);
    EXPECT_EQ(actual, expected) << fact.what << ": " << Show(actual).toStdString() << " instead of "
                                << Show(expected).toStdString();
}

// Holds a QString, the type that the caption and name getters return, so both sides of the
// comparison have the same type.
QVariant Text(const char* text) { return QString::fromLatin1(text); }

// Lengths are written as at 96 dpi and scaled through FormPixels or FormRect. Enum values and
// flags are compared as bool or int, which QVariant can compare and print without further help.
const FormFact kFormFacts[] = {
    {"Form1 caption", [](TForm1& f) { return QVariant(f.windowTitle()); },
     [](TForm1&) { return Text("TAMBRIL GTA3 IMG/TXD Patcher 0.1b"); }},
    {"Form1 object name", [](TForm1& f) { return QVariant(f.objectName()); }, [](TForm1&) { return Text("Form1"); }},
    {"Form1 client area", [](TForm1& f) { return QVariant(f.ClientArea->size()); },
     [](TForm1& f) { return QVariant(QSize(FormPixels(f, 350), FormPixels(f, 210))); }},
    {"Form1 is its menu bar over its client area",
     [](TForm1& f) { return QVariant(QRect(QPoint(0, 0), f.size())); },
     [](TForm1& f) { return QVariant(f.MenuBar->geometry().united(f.ClientArea->geometry())); }},
    {"Form1 menu bar ends where the client area begins",
     [](TForm1& f) { return QVariant(f.MenuBar->geometry().bottom() + 1); },
     [](TForm1& f) { return QVariant(f.ClientArea->geometry().top()); }},
    {"Form1 is a tool window", [](TForm1& f) { return QVariant(f.windowType() == Qt::Tool); },
     [](TForm1&) { return QVariant(true); }},
    {"Form1 font height", [](TForm1& f) { return QVariant(f.font().pixelSize()); },
     [](TForm1& f) { return QVariant(FormPixels(f, 11)); }},
    {"Button1 caption", [](TForm1& f) { return QVariant(f.Button1->text()); },
     [](TForm1&) { return Text("Seled mod and start patching"); }},
    {"Button1 place and size", [](TForm1& f) { return QVariant(f.Button1->geometry()); },
     [](TForm1& f) { return QVariant(FormRect(f, 2, 3, 166, 25)); }},
    {"Button1 object name", [](TForm1& f) { return QVariant(f.Button1->objectName()); },
     [](TForm1&) { return Text("Button1"); }},
    {"Button2 caption", [](TForm1& f) { return QVariant(f.Button2->text()); }, [](TForm1&) { return Text("Exit"); }},
    {"Button2 place and size", [](TForm1& f) { return QVariant(f.Button2->geometry()); },
     [](TForm1& f) { return QVariant(FormRect(f, 183, 3, 166, 25)); }},
    {"Button2 object name", [](TForm1& f) { return QVariant(f.Button2->objectName()); },
     [](TForm1&) { return Text("Button2"); }},
    {"Memo1 place and size", [](TForm1& f) { return QVariant(f.Memo1->geometry()); },
     [](TForm1& f) { return QVariant(FormRect(f, 0, 32, 349, 177)); }},
    {"Memo1 object name", [](TForm1& f) { return QVariant(f.Memo1->objectName()); },
     [](TForm1&) { return Text("Memo1"); }},
    {"Memo1 selectable by mouse and keys",
     [](TForm1& f) { return QVariant(static_cast<int>(f.Memo1->textInteractionFlags())); },
     [](TForm1&) { return QVariant(static_cast<int>(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)); }},
    {"Memo1 empty", [](TForm1& f) { return QVariant(f.Memo1->toPlainText()); }, [](TForm1&) { return Text(""); }},
    {"OD object name", [](TForm1& f) { return QVariant(f.OD.Dialog().objectName()); }, [](TForm1&) { return Text("OD"); }},
    {"OD filter", [](TForm1& f) { return QVariant(f.OD.Dialog().nameFilters()); },
     [](TForm1&) { return QVariant(QStringList{QStringLiteral("GTA3 Mod Files (*.GTA3_Mod)")}); }},
    {"OD shows the filter's name only",
     [](TForm1& f) { return QVariant(f.OD.Dialog().testOption(QFileDialog::HideNameFilterDetails)); },
     [](TForm1&) { return QVariant(true); }},
    {"OD default extension", [](TForm1& f) { return QVariant(f.OD.Dialog().defaultSuffix()); },
     [](TForm1&) { return Text("GTA3_Mod"); }},
    {"OD accepts a name that names no file",
     [](TForm1& f) { return QVariant(f.OD.Dialog().fileMode() == QFileDialog::AnyFile); },
     [](TForm1&) { return QVariant(true); }},
    {"OD opens", [](TForm1& f) { return QVariant(f.OD.Dialog().acceptMode() == QFileDialog::AcceptOpen); },
     [](TForm1&) { return QVariant(true); }},
};

INSTANTIATE_TEST_SUITE_P(Form, FormFactTest, testing::ValuesIn(kFormFacts),
                         [](const testing::TestParamInfo<FormFact>& info) {
                             // Keeps letters and digits only, since GoogleTest allows no spaces or
                             // punctuation in a test name: "Button1 place and size" becomes
                             // Button1placeandsize. The results must differ, so two facts may not
                             // differ in spaces or punctuation alone.
                             std::string name;
                             // The cast below is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// The form's small font is there so that both captions show whole: the text
// fits the part of the button that the style leaves for its contents.
TEST(Form, ButtonCaptionsFitTheirButtons) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    for (const QPushButton* button : {form.Button1, form.Button2}) {
        QStyleOptionButton option;
        // Takes the state, rectangle, font metrics and palette from the button. The caption is not
        // among them and is set separately.
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        EXPECT_LE(metrics.horizontalAdvance(button->text()), contents.width()) << button->text().toStdString();
        EXPECT_LE(metrics.height(), contents.height()) << button->text().toStdString();
    }
}

// What the user can do with the window and its log, rather than the
// settings that make it so.
TEST(Form, SizeIsFixed) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    const QSize size = form.size();
    // Both directions are tried, since a maximum size alone would stop the doubling but not the
    // halving.
    form.resize(size * 2);
    // Lets any resize still under way take effect before the size is read.
    QApplication::processEvents();
    EXPECT_EQ(form.size(), size);
    form.resize(size / 2);
    QApplication::processEvents();
    EXPECT_EQ(form.size(), size);
}

TEST(Form, LogTakesNoTypingButScrollsAndWraps) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    form.AddLogLine("Let's start modding :)");
    form.Memo1->setFocus();
    // In an editable box the letter, Backspace and Return would each change the text once End has
    // moved the cursor behind it. Only X carries text, because that is what an editor inserts for
    // a letter.
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_X, Qt::Key_Backspace, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_X ? QStringLiteral("x") : QString());
        QApplication::sendEvent(form.Memo1, &press);
    }
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("Let's start modding :)"));

    const QScrollBar* bar = form.Memo1->verticalScrollBar();
    // Checked with a single line in the log, so the bar must be set to show at all times and not
    // just when needed.
    EXPECT_TRUE(bar->isVisible()) << "even before the log fills";
    // The box is 177 form pixels high, far too little for a hundred lines, so the bar must get a
    // range to scroll over.
    for (int i = 0; i < 100; ++i) form.AddLogLine("Check OK, Injecting generic.txd/road  - OK!");
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0);

    // One word without a space: breaking between words alone would leave it on a single line wider
    // than the box. The line count and the horizontal range of 0 below show that it is broken
    // inside the word.
    form.AddLogLine(std::string(300, 'w'));
    QApplication::processEvents();
    // The line just added is the last block, and its layout counts the rows on screen that it
    // wraps into.
    const QTextBlock last = form.Memo1->document()->lastBlock();
    ASSERT_NE(last.layout(), nullptr);
    EXPECT_GT(last.layout()->lineCount(), 1) << "a long line wraps at the box's width";
    EXPECT_EQ(form.Memo1->horizontalScrollBar()->maximum(), 0);
}

TEST(Form, TabGoesFromTheLogToButton1ToButton2) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    // A widget gets the keyboard focus only in an active window, so the form is made active by
    // hand.
    QApplication::setActiveWindow(&form);
    // Stops the test if the log never gets the focus, as the loop below sends its first key to the
    // focused widget and needs one to exist.
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == form.Memo1; }));
    // The third step goes from Button2 back to the log, so the order is a closed ring. The first
    // shows that the log lets Tab move on and does not keep the key for itself.
    for (QWidget* next : std::initializer_list<QWidget*>{form.Button1, form.Button2, form.Memo1}) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Goes to whichever widget has the focus now, so each step starts where the one before it
        // ended.
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

}  // namespace
}  // namespace gta3::test

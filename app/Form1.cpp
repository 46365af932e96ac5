#include "Form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <zlib.h>

#include "AppliedRunsWindow.h"
#include "Journal.h"
#include "Paths.h"
#include "Version.h"

namespace gta3 {

namespace {

// Sizes on the form are given for 96 dpi.
constexpr double kFormDpi = 96.0;
// The form's font is 8 point at 96 dpi: 11 pixels high.
constexpr int kFontPixels = 11;

// A line break inside a log line would split it in the document. CR and LF are
// shown as their control pictures instead, which no Latin-1 byte gives, so
// the line still reads back as written.
constexpr char16_t kCrPicture = u'\u240D';
constexpr char16_t kLfPicture = u'\u240A';

QString LogText(const std::string& bytes) {
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (bytes.find_first_of("\r\n") != std::string::npos)
        text.replace(QLatin1Char('\r'), QChar(kCrPicture)).replace(QLatin1Char('\n'), QChar(kLfPicture));
    return text;
}

std::string LogBytes(QString text) {
    text.replace(QChar(kCrPicture), QLatin1Char('\r')).replace(QChar(kLfPicture), QLatin1Char('\n'));
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

TForm1::TForm1(TFormServices services)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      OD(this),
      ownErrorBox_(this),
      ownUndoBoxes_(this),
      ownFolderChooser_(this),
      chooser_(services.chooser ? *services.chooser : OD),
      exit_(services.exit ? *services.exit : ownExit_),
      errorBox_(services.errorBox ? *services.errorBox : ownErrorBox_),
      undoBoxes_(services.undoBoxes ? *services.undoBoxes : ownUndoBoxes_),
      controller_(*this, *this, chooser_, exit_, errorBox_, undoBoxes_,
                  TDeskServices{services.folderChooser ? services.folderChooser : &ownFolderChooser_,
                                services.settings ? services.settings : &ownSettings_,
                                services.desktop ? services.desktop : &ownDesktop_}) {
    BuildControls();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
    const QScreen* screen = this->screen();
    const double scale = screen ? screen->logicalDotsPerInchY() / kFormDpi : 1.0;
    const auto px = [scale](int value) { return static_cast<int>(value * scale + 0.5); };
    const auto place = [&px](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(px(left), px(top), px(width), px(height));
    };

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kCaption));
    move(px(527), px(337));
    // The desktop's own sans-serif face at the form's size: at the usual
    // 10 point, Button1's caption would not fit its button.
    QFont formFont = font();
    formFont.setPixelSize(px(kFontPixels));
    setFont(formFont);

    // The menu bar takes its own height above the client area, which keeps
    // the form's size; the window grows by the bar.
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    BuildMenus();
    const int barHeight = MenuBar->sizeHint().height();
    MenuBar->setGeometry(0, 0, px(350), barHeight);
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setGeometry(0, barHeight, px(350), px(210));
    setFixedSize(px(350), barHeight + px(210));
    setAcceptDrops(true);

    Button1 = new QPushButton(QString::fromLatin1(kButton1Caption), ClientArea);
    Button1->setObjectName(QStringLiteral("Button1"));
    place(Button1, 2, 3, 166, 25);

    Button2 = new QPushButton(QString::fromLatin1(kButton2Caption), ClientArea);
    Button2->setObjectName(QStringLiteral("Button2"));
    place(Button2, 183, 3, 166, 25);

    Memo1 = new QPlainTextEdit(ClientArea);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    place(Memo1, 0, 32, 349, 177);
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setUndoRedoEnabled(false);  // a long log would otherwise keep every step
    Memo1->setTabChangesFocus(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    OD.Dialog().setObjectName(QStringLiteral("OD"));

    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Button2);
    Memo1->setFocus();

    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = BuildMemo1Menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(Memo1->viewport()->mapToGlobal(at));
    });
    connect(Button1, &QPushButton::clicked, this, [this] { controller_.OnButton1Clicked(); });
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
}

void TForm1::OnTriggered(QAction* action, std::function<void()> handler) {
    connect(action, &QAction::triggered, this, std::move(handler), Qt::QueuedConnection);
}

void TForm1::BuildMenus() {
    ModMenu = MenuBar->addMenu(QStringLiteral("&Mod"));
    ModMenu->setObjectName(QStringLiteral("ModMenu"));
    GameMenu = MenuBar->addMenu(QStringLiteral("&Game"));
    GameMenu->setObjectName(QStringLiteral("GameMenu"));
    HelpMenu = MenuBar->addMenu(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    connect(ModMenu, &QMenu::aboutToShow, this, &TForm1::FillModMenu);
    connect(GameMenu, &QMenu::aboutToShow, this, &TForm1::FillGameMenu);
    FillModMenu();
    FillGameMenu();
    QAction* howTo = HelpMenu->addAction(QStringLiteral("&How to use"));
    howTo->setObjectName(QStringLiteral("HowToUse"));
    OnTriggered(howTo, [this] { ShowHowToUse(); });
    QAction* about = HelpMenu->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("About"));
    OnTriggered(about, [this] { ShowAbout(); });
}

void TForm1::FillModMenu() {
    ModMenu->clear();
    QAction* open = ModMenu->addAction(QStringLiteral("&Open and apply..."));
    open->setObjectName(QStringLiteral("OpenAndApply"));
    OnTriggered(open, [this] { controller_.OnButton1Clicked(); });
    QAction* preview = ModMenu->addAction(QStringLiteral("&Preview..."));
    preview->setObjectName(QStringLiteral("Preview"));
    OnTriggered(preview, [this] { controller_.Preview(); });
    const std::vector<std::string> recent = controller_.RecentMods();
    if (!recent.empty()) ModMenu->addSeparator();
    for (size_t i = 0; i < recent.size(); ++i) {
        // "&1 name.GTA3_Mod": the digit is the entry's key; "&" in the name doubled.
        QString name = QFile::decodeName(QByteArray::fromStdString(HostFileName(recent[i])));
        QAction* entry = ModMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name.replace(
            QLatin1Char('&'), QStringLiteral("&&"))));
        entry->setObjectName(QStringLiteral("RecentMod%1").arg(i + 1));
        entry->setToolTip(QFile::decodeName(QByteArray::fromStdString(recent[i])));
        const std::string mod = recent[i];
        OnTriggered(entry, [this, mod] { controller_.ApplyRecentMod(mod); });
    }
    ModMenu->addSeparator();
    QAction* exit = ModMenu->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("ExitAction"));
    OnTriggered(exit, [this] { Button2Click(); });
}

void TForm1::FillGameMenu() {
    GameMenu->clear();
    QAction* choose = GameMenu->addAction(QStringLiteral("&Choose game folder..."));
    choose->setObjectName(QStringLiteral("ChooseGameFolder"));
    OnTriggered(choose, [this] { controller_.ChooseGameFolder(); });
    GameMenu->addSeparator();
    QAction* undo = GameMenu->addAction(QStringLiteral("&Undo the last run"));
    undo->setObjectName(QStringLiteral("MenuUndoLastRun"));
    undo->setEnabled(!controller_.Running());
    OnTriggered(undo, [this] { controller_.UndoLastRun(); });
    AddUndoARunMenu(*GameMenu);
    GameMenu->actions().back()->setText(QStringLiteral("Undo a &run"));
    QAction* applied = GameMenu->addAction(QStringLiteral("&Mods applied here..."));
    applied->setObjectName(QStringLiteral("ModsAppliedHere"));
    OnTriggered(applied, [this] { ShowAppliedRuns(); });
    GameMenu->addSeparator();
    QAction* openFolder = GameMenu->addAction(QStringLiteral("&Open game folder"));
    openFolder->setObjectName(QStringLiteral("OpenGameFolder"));
    OnTriggered(openFolder, [this] { controller_.OpenGameFolder(); });
}

TAppliedRunsWindow& TForm1::AppliedRuns() {
    if (!appliedRuns_) appliedRuns_ = new TAppliedRunsWindow(this, controller_);
    return *appliedRuns_;
}

void TForm1::ShowAppliedRuns() {
    TAppliedRunsWindow& window = AppliedRuns();
    if (window.isVisible()) window.Refresh();
    window.show();
    window.raise();
    window.activateWindow();
}

std::string TForm1::ReadmePath() {
    const QString program = QCoreApplication::applicationDirPath();
    const QStringList candidates = {program + QStringLiteral("/README.md"),
                                    program + QStringLiteral("/README.txt"),
                                    program + QStringLiteral("/../share/doc/gta3patch/README.md"),
                                    program + QStringLiteral("/../share/doc/gta3patch/README.md.gz"),
                                    program + QStringLiteral("/../README.md"),
                                    program + QStringLiteral("/../../README.md")};
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) {
            const QByteArray bytes = QFile::encodeName(QFileInfo(candidate).canonicalFilePath());
            return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    return {};
}

void TForm1::ShowHowToUse() {
    std::string readme = ReadmePath();
    const std::string gz = ".gz";
    if (readme.size() > gz.size() && readme.compare(readme.size() - gz.size(), gz.size(), gz) == 0) {
        // A browser shows text, not gzip: the README unpacked into a folder
        // of the window's own, removed when it goes.
        if (!readmeFolder_) readmeFolder_ = std::make_unique<QTemporaryDir>();
        const std::string unpacked = QFile::encodeName(readmeFolder_->filePath(QStringLiteral("README.txt"))).toStdString();
        std::string text;
        if (gzFile in = gzopen(readme.c_str(), "rb")) {
            char block[16384];
            int got = 0;
            while ((got = gzread(in, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
            gzclose(in);
        }
        QFile out(QFile::decodeName(QByteArray::fromStdString(unpacked)));
        if (readmeFolder_->isValid() && !text.empty() && out.open(QIODevice::WriteOnly) &&
            out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size())) {
            out.close();
            readme = unpacked;
        }
    }
    TDesktop& desktop = *controller_.Desk().desktop;
    if (readme.empty() || !desktop.OpenPath(readme))
        errorBox_.ShowError(readme.empty() ? "The README is not installed beside the program."
                                           : "The browser could not be started. The README is " + readme);
}

void TForm1::ShowAbout() {
    const std::string text = std::string(kCaption) + "\n" + kVersionLine +
                             "\n\nApplies GTA3 texture mods (.GTA3_Mod) to the game's IMG and TXD files, and takes "
                             "them back.\nLicense: MIT (the LICENSE file beside the README).\n\nThe undo "
                             "journals live in the folder " + std::string(kJournalFolder) +
                             " of each game folder; this one's is " + JournalFolder(controller_.GameFolder()) + ".";
    QMessageBox::about(this, QGuiApplication::applicationDisplayName(),
                       QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::OpenMod(const std::string& modFile) {
    QMetaObject::invokeMethod(this, [this, modFile] { controller_.OnApplyMod(modFile); }, Qt::QueuedConnection);
}

// A drop of one local file: applied once the drop's own handling is over.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!controller_.Running() && data->hasUrls() && data->urls().size() == 1 && data->urls().front().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (controller_.Running() || urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    const QByteArray path = QFile::encodeName(urls.front().toLocalFile());
    OpenMod(std::string(path.constData(), static_cast<size_t>(path.size())));
}

QMenu* TForm1::BuildMemo1Menu() {
    QMenu* menu = Memo1->createStandardContextMenu();
    menu->addSeparator();
    QAction* undo = menu->addAction(QString::fromLatin1(kUndoCaption));
    undo->setObjectName(QStringLiteral("UndoLastRun"));
    undo->setEnabled(!controller_.Running());
    // Queued: an undo shows its boxes and paints the log, and so runs event
    // loops of its own; run from inside the menu's handler, those would
    // delete the menu (it closes itself with WA_DeleteOnClose) under its own
    // code. From the window's event loop, after the menu has closed, none is
    // on the stack.
    connect(undo, &QAction::triggered, this, [this] { controller_.UndoLastRun(); }, Qt::QueuedConnection);
    AddUndoARunMenu(*menu);
    return menu;
}

// The still-applied runs, each entry taking back its own run; during a run
// the submenu is grayed and left empty (the journals are being written).
void TForm1::AddUndoARunMenu(QMenu& menu) {
    QMenu* runs = menu.addMenu(QString::fromLatin1(TFormController::kUndoARunCaption));
    runs->setObjectName(QStringLiteral("UndoARun"));
    runs->menuAction()->setObjectName(QStringLiteral("UndoARunAction"));
    if (controller_.Running()) {
        runs->menuAction()->setEnabled(false);
        return;
    }
    const std::vector<TUndoChoice> choices = controller_.UndoChoices();
    for (const TUndoChoice& choice : choices) {
        // Each byte as its Latin-1 character, as the undo boxes show the
        // mod's name; "&" doubled, or it would mark a shortcut key.
        QString caption = QString::fromLatin1(choice.Caption.data(), static_cast<qsizetype>(choice.Caption.size()));
        QAction* entry = runs->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
        const int number = choice.Number;
        // Queued, as "Undo the last run" is: not from inside the menu's code.
        connect(entry, &QAction::triggered, this, [this, number] { controller_.UndoRun(number); },
                Qt::QueuedConnection);
    }
    if (choices.empty()) runs->addAction(QString::fromLatin1(TFormController::kNoRunCaption))->setEnabled(false);
}

void TForm1::Button1Click() {
    controller_.Button1Click();
}

void TForm1::Button2Click() {
    controller_.Button2Click();
}

void TForm1::CloseWindow() {
    close();
}

// During a run: input that arrived meanwhile is drained and dropped at the
// end, so a click made during the run starts nothing later.
void TForm1::BeginRun() {
    QCoreApplication::instance()->installEventFilter(this);
}

void TForm1::EndRun() {
    FlushPendingLines();
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!controller_.MayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Qt does not count a tool window as a last window: closing this one
    // would leave the event loop running, so end it here.
    QCoreApplication::exit(0);
}

bool TForm1::IsInputForThisWindow(QObject* watched, const QEvent* event) const {
    if (!IsUserInput(event->type()) || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<const QWidget*>(watched)->window();
    return window == this || (appliedRuns_ && window == appliedRuns_);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (controller_.Running() && IsInputForThisWindow(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

void TForm1::AddLogLine(const std::string& line) {
    pending_.push_back(LogText(line));
    controller_.LogChanged();
}

void TForm1::AppendToLastLogLine(const std::string& suffix) {
    if (!pending_.empty()) {
        pending_.back() += LogText(suffix);
    } else if (documentLines_ > 0) {
        QTextCursor cursor(Memo1->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(LogText(suffix));
    } else {
        pending_.push_back(LogText(suffix));
    }
    controller_.LogChanged();
}

void TForm1::ClearLog() {
    pending_.clear();
    Memo1->clear();
    documentLines_ = 0;
}

std::vector<std::string> TForm1::LogLines() const {
    std::vector<std::string> lines;
    lines.reserve(documentLines_ + pending_.size());
    if (documentLines_ > 0) {
        const QTextDocument* document = Memo1->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            lines.push_back(LogBytes(block.text()));
    }
    for (const QString& line : pending_) lines.push_back(LogBytes(line));
    return lines;
}

// Moves the pending lines into the document in one insertion, so the text
// box lays out and repaints once for them instead of once per line.
void TForm1::FlushPendingLines() {
    if (pending_.empty()) return;
    qsizetype length = 0;
    for (const QString& line : pending_) length += line.size() + 1;
    QString text;
    text.reserve(length);
    for (const QString& line : pending_) {
        if (documentLines_ > 0 || !text.isEmpty()) text += QLatin1Char('\n');  // a new block
        text += line;
    }
    // An empty first line adds nothing but counts: the document's one
    // block is that line.
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    documentLines_ += pending_.size();
    pending_.clear();
    ShowNewestLine();
}

void TForm1::ShowNewestLine() {
    QScrollBar* bar = Memo1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Outside a run the event loop paints; inside one, the run holds the thread,
// so the events (input dropped by the filter) are handled here.
void TForm1::ShowLog(bool paint) {
    FlushPendingLines();
    if (paint) QCoreApplication::processEvents();
}

}  // namespace gta3

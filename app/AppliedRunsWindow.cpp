/*
 * Shows the runs the controller reports and lets one of them be taken back or forgotten. Refresh
 * copies the runs into rows_, rebuilds the list from that copy and restores the choice; each list
 * item carries its run's number. Selecting an item leads to UpdateButtons, which finds that number
 * in rows_ and enables the buttons its state allows. A button click passes the number to the
 * controller, then calls Refresh again. The number 0 means that no run is chosen.
 */
#include "AppliedRunsWindow.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace gta3 {

namespace {

QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// No state passes both this test and MayForget, so at most one of the two buttons is enabled; a
// state that passes neither grays both.
bool MayTakeBack(TRunState state) {
    return state == TRunState::Applied || state == TRunState::Interrupted || state == TRunState::PartlyUndone;
}

bool MayForget(TRunState state) { return state == TRunState::Damaged || state == TRunState::Stale; }

}  // namespace

TAppliedRunsWindow::TAppliedRunsWindow(QWidget* parent, TFormController& controller)
    : QDialog(parent), controller_(controller) {
    setObjectName(QStringLiteral("AppliedRuns"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(false);

    Folder = new QLabel(this);
    Folder->setObjectName(QStringLiteral("Folder"));
    Folder->setWordWrap(true);
    Folder->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Runs = new QTreeWidget(this);
    Runs->setObjectName(QStringLiteral("Runs"));
    Runs->setRootIsDecorated(false);
    Runs->setAllColumnsShowFocus(true);
    Runs->setSelectionMode(QAbstractItemView::SingleSelection);
    Runs->setHeaderLabels({QStringLiteral("Run"), QStringLiteral("Mod"), QStringLiteral("Date and time"),
                           QStringLiteral("Textures"), QStringLiteral("State")});
    Runs->setWordWrap(true);

    TakeBack = new QPushButton(QString::fromLatin1(kTakeBackCaption), this);
    TakeBack->setObjectName(QStringLiteral("TakeBack"));
    Forget = new QPushButton(QString::fromLatin1(kForgetCaption), this);
    Forget->setObjectName(QStringLiteral("Forget"));
    Close = new QPushButton(QString::fromLatin1(kCloseCaption), this);
    Close->setObjectName(QStringLiteral("Close"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(TakeBack);
    buttons->addWidget(Forget);
    buttons->addStretch();
    buttons->addWidget(Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Folder);
    layout->addWidget(Runs);
    layout->addLayout(buttons);
    resize(560, 260);

    // Refresh selects items from code, which fires this as well, so rows_ has to match the list by
    // then.
    connect(Runs, &QTreeWidget::itemSelectionChanged, this, &TAppliedRunsWindow::UpdateButtons);
    // Queued: the question and answer boxes run event loops of their own,
    // which must not run inside the button's own click handling.
    connect(TakeBack, &QPushButton::clicked, this, [this] {
        // Read when the queued call runs, not at the click, so the choice may be gone by then.
        const int number = ChosenRun();
        if (number == 0) return;
        controller_.UndoRun(number);
        Refresh();
    }, Qt::QueuedConnection);
    connect(Forget, &QPushButton::clicked, this, [this] {
        const int number = ChosenRun();
        if (number == 0) return;
        controller_.ForgetRun(number);
        Refresh();
    }, Qt::QueuedConnection);
    connect(Close, &QPushButton::clicked, this, &QDialog::close);
}

void TAppliedRunsWindow::showEvent(QShowEvent* event) {
    Refresh();
    QDialog::showEvent(event);
}

void TAppliedRunsWindow::Refresh() {
    // Must come before Runs->clear(), which deletes the item holding the number.
    const int chosen = ChosenRun();
    const TAppliedRuns runs = controller_.AppliedRuns();
    rows_ = runs.Rows;
    // A problem replaces the heading only; rows that came with it are still listed.
    if (!runs.Problem.empty())
        Folder->setText(Latin1(runs.Problem));
    else if (runs.Rows.empty())
        Folder->setText(Latin1("No mod has been applied in " + runs.Folder + " by this program."));
    else
        Folder->setText(Latin1("Runs in " + runs.Folder + ", newest first:"));
    Runs->clear();
    for (const TAppliedRunRow& row : rows_) {
        std::string state = row.StateText;
        if (!row.Command.empty()) state += "; `" + row.Command + "` deals with it";
        // A run without a mod name gets a blank Textures cell instead of a count.
        auto* item = new QTreeWidgetItem(Runs, {QString::number(row.Number), Latin1(row.Mod), Latin1(row.When),
                                                row.Mod.empty() ? QString() : QString::number(row.Textures),
                                                Latin1(state)});
        item->setData(0, Qt::UserRole, row.Number);
        // Column 4 is State, whose text can be longer than its cell.
        item->setToolTip(4, Latin1(state));
    }
    // Stops before State: the header stretches its last column over the width left.
    for (int column = 0; column < 4; ++column) Runs->resizeColumnToContents(column);
    if (chosen != 0) ChooseRun(chosen);
    // Reached without a current item when nothing was chosen or the chosen run is gone: with 4
    // chosen and only 5 and 3 now listed, 5 is selected.
    if (!Runs->currentItem() && Runs->topLevelItemCount() > 0) Runs->setCurrentItem(Runs->topLevelItem(0));
    // Needed for an empty list, where no item gets selected to trigger it.
    UpdateButtons();
}

int TAppliedRunsWindow::ChosenRun() const {
    const QTreeWidgetItem* item = Runs->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TAppliedRunsWindow::ChooseRun(int number) {
    // A number not in the list leaves the current item as it was.
    for (int i = 0; i < Runs->topLevelItemCount(); ++i)
        if (Runs->topLevelItem(i)->data(0, Qt::UserRole).toInt() == number)
            Runs->setCurrentItem(Runs->topLevelItem(i));
}

void TAppliedRunsWindow::UpdateButtons() {
    const int chosen = ChosenRun();
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const TAppliedRunRow& r) { return r.Number == chosen; });
    // The end check comes first because row may be dereferenced only when a run was found.
    TakeBack->setEnabled(row != rows_.end() && MayTakeBack(row->State));
    Forget->setEnabled(row != rows_.end() && MayForget(row->State));
}

}  // namespace gta3

// "Mods applied here": a small window listing the game folder's runs, newest
// first (number, mod, date and time, textures written, state in words), with
// "Take back" (the chosen run alone, later runs kept), "Forget" (a damaged or
// stale run's journal dropped) and "Close". The list is read afresh when the
// window opens and after each action.
#pragma once

#include <QDialog>

#include "FormController.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace gta3 {

class TAppliedRunsWindow final : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "Mods applied here";
    static constexpr const char* kTakeBackCaption = "&Take back";
    static constexpr const char* kForgetCaption = "&Forget";
    static constexpr const char* kCloseCaption = "&Close";

    // A child of `parent`, living as long as it does; the actions go to
    // `controller`.
    TAppliedRunsWindow(QWidget* parent, TFormController& controller);

    // Reads the runs again and shows them; the run chosen before stays chosen.
    void Refresh();
    // The run chosen in the list; 0 when none.
    int ChosenRun() const;
    void ChooseRun(int number);

    QLabel* Folder;
    QTreeWidget* Runs;
    QPushButton* TakeBack;
    QPushButton* Forget;
    QPushButton* Close;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateButtons();

    TFormController& controller_;
    std::vector<TAppliedRunRow> rows_;
};

}  // namespace gta3

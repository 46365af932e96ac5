// The window's log during a run: N lines added through Button1's click, as
// the Patcher adds them (a line, then " - OK!" appended), against a plain
// QPlainTextEdit that appends and shows each line as it comes. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <optional>
#include <string>

#include "Form1.h"

namespace {

std::string Line(int64_t i) { return "Check OK, Injecting generic.txd/texture" + std::to_string(i) + " "; }

// Writes the lines from inside the run, then cancels.
class TLineWriter final : public gta3::TFileChooser {
public:
    std::optional<std::string> ChooseModFile() override {
        for (int64_t i = 0; i < count; ++i) {
            form->AddLogLine(Line(i));
            form->AppendToLastLogLine(" - OK!");
        }
        return std::nullopt;
    }
    gta3::TForm1* form = nullptr;
    int64_t count = 0;
};

void BM_FormLogDuringRun(benchmark::State& state) {
    TLineWriter writer;
    gta3::TForm1 form(gta3::TFormServices{&writer, nullptr, nullptr});
    writer.form = &form;
    writer.count = state.range(0);
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        form.ClearLog();
        form.Button1->click();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlainTextEditPerLine(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setUndoRedoEnabled(false);
    edit.resize(349, 177);
    edit.show();
    QApplication::processEvents();
    for (auto _ : state) {
        edit.clear();
        for (int64_t i = 0; i < state.range(0); ++i) {
            edit.appendPlainText(QString::fromLatin1(Line(i) + " - OK!"));
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        }
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FormLogDuringRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextEditPerLine)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

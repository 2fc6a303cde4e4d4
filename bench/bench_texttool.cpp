// Typing into a floating text of the text tool, through the whole main window as the program
// installs it: a click of the Text tool places the text in a 1024 x 1024 24-bit picture shown at
// 100 %, the font window takes a height of 64 pixels (plain and antialiased), and each character
// is typed into its text box, then the event loop runs until every update it caused is painted
// (the text rendered again, the composite and the view). The counter is the time per key; every
// iteration types a line of 16 characters (after a line break from the second line on) onto the
// text typed so far, up to 4 lines, then the text starts again, untimed. The CPU time counts
// every thread.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include "bench/bench_qtapp.h"
#include "commands/qt/maincmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/fontdlg.h"
#include "editor/qt/pntbox.h"

using namespace kv;

namespace {

constexpr int Side = 1024;
constexpr int LineChars = 16;
constexpr int Lines = 4;

std::unique_ptr<TFrameList> MakeDocument()
{
    auto doc = std::make_unique<TFrameList>();
    TFastLayerList* layers = doc->AddFrame(false)->Layers.get();
    layers->SetSize(Side, Side, 24);
    TDIBSurface& s = *static_cast<TFastLayer*>(layers->GetLayer(0))->Surface;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            s.SetPixel(x, y, uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | 0x80);
    layers->UpdateComposite();
    return doc;
}

void TypeIntoFloatingText(benchmark::State& State, bool Antialias)
{
    kvbench::ShellFolder();
    TFormMain form;
    kvbench::ShowMainWindow(form, QSize(1600, 1200));
    TFormEdit* edit = CreateEditWindow(form);
    edit->SetDocument(MakeDocument());
    QWidget* sub = edit->parentWidget();
    sub->resize(1100, 1000);
    QApplication::processEvents();
    if (QAction* text = form.FindAction("actToolText"))
        text->trigger();
    edit->SetZoom(100);
    QApplication::processEvents();
    kvbench::SendMouse(edit->PaintBox, QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton);
    kvbench::SendMouse(edit->PaintBox, QEvent::MouseButtonRelease, QPoint(40, 40), Qt::NoButton);
    QApplication::processEvents();
    TFormFont* font = edit->FontDialog;
    if (!font) {
        State.SkipWithError("the text tool placed no floating text");
        return;
    }
    font->EditSize->setValue(64);
    font->EditBorder->setValue(0);
    font->CheckAnti->setChecked(Antialias);
    font->Memo->setFocus();
    QApplication::processEvents();
    if (const int i = font->ComboFont->findText("DejaVu Sans"); i >= 0)
        font->ComboFont->setCurrentIndex(i);
    QApplication::processEvents();
    const char* chars = "Korvelle types!?";
    int line = 0;
    int64_t keys = 0;
    for (auto _ : State) {
        if (line == Lines) {
            State.PauseTiming();
            font->Memo->clear();
            QApplication::processEvents();
            line = 0;
            State.ResumeTiming();
        } else if (line > 0) {
            QTest::keyClick(font->Memo, Qt::Key_Return);
            QApplication::processEvents();
            ++keys;
        }
        for (int i = 0; i < LineChars; ++i) {
            QTest::keyClick(font->Memo, chars[i]);
            QApplication::processEvents();
            ++keys;
        }
        ++line;
    }
    State.counters["per_char"] =
        benchmark::Counter(double(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    edit->CloseFontDialog(false);
    kvbench::CloseImageWindow(edit);
}

void BM_TextToolTyping64(benchmark::State& State) { TypeIntoFloatingText(State, false); }
void BM_TextToolTyping64Antialiased(benchmark::State& State) { TypeIntoFloatingText(State, true); }
BENCHMARK(BM_TextToolTyping64)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_TextToolTyping64Antialiased)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

// The hex dump's paint on the offscreen platform: one full view of a 64 KiB page with changed
// bytes and a selection, and one scroll step (top one row down, then painted). The goal is
// under 4 ms each, so that scrolling keeps 60 frames per second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <vector>

#include "gui/HexDump.h"

namespace {

using nalor::gui::HexDump;

QApplication& App() {
    static int argc = 1;
    static char name[] = "nalor-hexdump-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

struct Page {
    std::vector<uint8_t> data = std::vector<uint8_t>(64 * 1024);
    std::vector<uint8_t> reference;
    Page() {
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
        reference = data;
        for (size_t i = 0; i < data.size(); i += 97) data[i] ^= 0xFF;
    }
};

// A dump the size of the flash data page's, shown, with every column of its page.
void SetUp(HexDump& dump, const Page& page, uint32_t extraStyles) {
    dump.setStyles(extraStyles);
    dump.resize(760, 520);
    dump.setData(page.data.data(), page.reference.data(), page.data.size());
    dump.setSelection(40, 72);
    dump.show();
    QApplication::processEvents();
}

void BM_PaintFullView(benchmark::State& state) {
    App();
    const Page page;
    HexDump dump;
    SetUp(dump, page, state.range(0) ? nalor::gui::kColDec | nalor::gui::kColBin | nalor::gui::kHeaderRow : 0);
    for (auto _ : state) dump.repaint();
    state.counters["elements"] = double(dump.model().visible());
}
BENCHMARK(BM_PaintFullView)->Arg(0)->Arg(1)->ArgName("allColumns")->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
    App();
    const Page page;
    HexDump dump;
    SetUp(dump, page, state.range(0) ? nalor::gui::kColDec | nalor::gui::kColBin | nalor::gui::kHeaderRow : 0);
    const int perRow = dump.model().elementsPerRow();
    const qsizetype last = qsizetype(dump.model().scrollRange()) * perRow;
    for (auto _ : state) {
        dump.setTop(dump.model().top() >= last ? 0 : dump.model().top() + perRow);
        dump.repaint();
    }
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(1)->ArgName("allColumns")->Unit(benchmark::kMillisecond);

}  // namespace

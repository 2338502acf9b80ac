// The paste into another application, from the call to the text arriving in the paste
// target program (tests/programs/PasteTarget.cpp), side by side with xdotool posting
// Ctrl+V into the same focused window with the same clipboard:
//   BM_PasteService     ClipboardPasteService::paste, its fixed 0.05 s keystroke delay
//                       taken out (a ManualClock passes it at once), until "pasted"
//   BM_XdotoolCtrlV     `xdotool key ctrl+v` started, until "pasted"
// Needs an X server with XTEST ($DISPLAY); bench/compare-paste.sh starts one.
#include "velory/dictation/ClipboardPasteService.h"

#include "bench/PasteTargetBenchMain.h"
#include "tests/programs/PasteTargetProcess.h"
#include "velory/tasks/TaskClock.h"
#include "velory/platform/x11/X11AccessibilityTrust.h"
#include "velory/platform/x11/X11ClipboardReadWatcher.h"
#include "velory/platform/x11/X11Display.h"
#include "velory/platform/qt/QtPasteClipboard.h"
#include "velory/platform/x11/X11KeystrokeInjector.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace velory;
using namespace velory::app;

const QString kText = QStringLiteral("the dictated text, a sentence of ordinary length.");

test::PasteTarget* target = nullptr;

void BM_PasteService(benchmark::State& state) {
    auto display = x11::openDisplay();
    x11::X11AccessibilityTrust trust(display.get());
    x11::X11KeystrokeInjector injector(display.get());
    x11::X11ClipboardReadWatcher watcher(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    ManualClock clock;
    TaskClock taskClock(clock);
    qt::QtPasteClipboard clipboard(QApplication::clipboard());
    ClipboardPasteService service(clipboard, trust, injector, watcher, taskClock);
    int restores = 0;
    QObject::connect(&service, &ClipboardPasteService::restoreFinished, &service, [&] { ++restores; });

    for (auto _ : state) {
        std::optional<bool> result;
        [](ClipboardPasteService& s, std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await s.paste(kText);
        }(service, result);
        clock.advance(ClipboardPasteService::kKeystrokeDelay);
        if (target->pasted() != kText) state.SkipWithError("the target pasted something else");
        state.PauseTiming();
        test::processEventsUntil([&] { return result.has_value() && !service.hasPendingRestore(); });
        state.ResumeTiming();
    }
}

void BM_XdotoolCtrlV(benchmark::State& state) {
    QApplication::clipboard()->setText(kText);
    for (auto _ : state) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
        if (target->pasted() != kText) state.SkipWithError("the target pasted something else");
        state.PauseTiming();
        test::processEventsUntil([&] { return xdotool.state() == QProcess::NotRunning; });
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PasteService)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XdotoolCtrlV)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return velory::bench::runWithPasteTarget(argc, argv, target); }

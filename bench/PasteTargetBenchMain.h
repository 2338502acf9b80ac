// The entry of the benchmarks that paste into the paste target program: a QApplication,
// the target started with its window focused (published in `target` while the benchmarks
// run), then the benchmarks. GUI thread.
#pragma once

#include "tests/programs/PasteTargetProcess.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace velory::bench {

inline int runWithPasteTarget(int argc, char** argv, test::PasteTarget*& target) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    test::PasteTarget pasteTarget;
    target = &pasteTarget;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    target = nullptr;
    return 0;
}

}  // namespace velory::bench

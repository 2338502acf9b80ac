// The history window over 100,000 stored transcripts, on the GUI thread as the application
// runs it: from making the window's content to its first painted list, and a search as
// typed from its start (Return, as the delayed search would) to the updated list showing
// its first page, and a query typed key by key into the field until its list shows (the
// delayed search runs on the application's manual clock: typed faster than its delay, only
// the whole query is searched; slower, every prefix is). The store's own side-by-side with
// the plain statement is TranscriptSearchBench. Beside each, the longest stall of the GUI
// thread while it ran, measured by a 1 ms timer.
#include "bench/RunFolder.h"
#include "bench/TranscriptBulkFill.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/history/HistoryView.h"
#include "velory/history/HistoryWidgets.h"
#include "velory/history/TranscriptHistoryTab.h"

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/storage/TranscriptStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

namespace velory::app {
namespace {

using namespace std::chrono_literals;
using bench::runFolder;

constexpr int kStoredTranscripts = 100'000;

std::string dictationText(std::mt19937& random) {
    static const char* words[] = {"please", "send", "the", "report", "to", "team", "tomorrow", "meeting", "notes",
                                  "about", "launch", "plan", "会議", "資料", "確認", "お願い", "来週", "review"};
    std::uniform_int_distribution<int> count(15, 40), pick(0, std::size(words) - 1), hundred(0, 99);
    std::string text = "memo ";
    for (int i = count(random); i > 0; --i) text += std::string(words[pick(random)]) + ' ';
    const int rare = hundred(random);
    if (rare == 0) text += "budget 50% approved";
    if (rare == 1) text += "予算案を承認";
    return text;
}

// The longest gap between ticks of a 1 ms timer on the GUI thread while it lives.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// One application state over a file of 100,000 transcripts.
struct Fixture {
    Fixture() {
        const auto data = runFolder().path() / "data";
        std::filesystem::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        const auto file = TranscriptStore::databasePath();
        { TranscriptStore migrate(file); }
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        bench::bulkInsertTranscripts(db, kStoredTranscripts, dictationText);
        services = std::make_unique<AppServices>(AppServices::simulated());
        clock = dynamic_cast<ManualClock*>(services->clock.get());
        state = std::make_unique<AppState>(*services);
    }
    ~Fixture() {
        state.reset();
        services.reset();
    }
    std::unique_ptr<AppServices> services;
    ManualClock* clock = nullptr;
    std::unique_ptr<AppState> state;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void waitForTab(TranscriptHistoryTab& tab) {
    while (tab.pendingTasks() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void BM_OpenToFirstPaintedList(benchmark::State& state) {
    Fixture& f = fixture();
    qint64 stall = 0;
    for (auto _ : state) {
        StallMeter meter;
        HistoryView view(*f.state);
        view.resize(700, 560);
        waitForTab(*view.transcriptTab());
        benchmark::DoNotOptimize(view.grab());
        stall = std::max(stall, meter.longestMs());
    }
    state.counters["longestStallMs"] = static_cast<double>(stall);
}
BENCHMARK(BM_OpenToFirstPaintedList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Return in the search field to the list painted with the results.
void BM_SearchAsTyped(benchmark::State& state) {
    static const char* const queries[] = {"budget", "予算案", "b", "memo", "予算", "zebra"};
    const QString query = QString::fromUtf8(queries[state.range(0)]);
    Fixture& f = fixture();
    HistoryView view(*f.state);
    view.resize(700, 560);
    TranscriptHistoryTab& tab = *view.transcriptTab();
    waitForTab(tab);
    qint64 stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab.headerBar()->field()->setText(query);  // the delayed search is not let run
        state.ResumeTiming();
        StallMeter meter;
        tab.performSearch();
        waitForTab(tab);
        benchmark::DoNotOptimize(view.grab());
        stall = std::max(stall, meter.longestMs());
    }
    state.SetLabel(queries[state.range(0)]);
    state.counters["shown"] = static_cast<double>(tab.state().records.size());
    state.counters["longestStallMs"] = static_cast<double>(stall);
}
BENCHMARK(BM_SearchAsTyped)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lets the manual clock's time pass for the application: the sleeps it ends resume on this
// thread, and what they start runs to its end.
void passTime(Fixture& f, std::chrono::milliseconds time, TranscriptHistoryTab& tab) {
    const int sleeping = f.services->taskClock->pendingSleeps();
    f.clock->advance(time);
    // A sleep that reached its deadline is resumed by a queued call from the clock's thread.
    QElapsedTimer waited;
    waited.start();
    while (f.services->taskClock->pendingSleeps() == sleeping && sleeping > 0 && waited.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
    waitForTab(tab);
}

// Each key typed as a key press the field receives, `interval` of the application's time
// apart, then the delayed search's time: to the list of the whole query, painted.
void BM_TypingAQuery(benchmark::State& state) {
    static const char* const queries[] = {"budget", "予算案", "memo", "zebra"};
    const QString query = QString::fromUtf8(queries[state.range(0)]);
    const std::chrono::milliseconds interval{state.range(1)};
    Fixture& f = fixture();
    HistoryView view(*f.state);
    view.resize(700, 560);
    TranscriptHistoryTab& tab = *view.transcriptTab();
    QLineEdit* field = tab.headerBar()->field();
    waitForTab(tab);
    qint64 stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        field->clear();
        passTime(f, DelayedSearch::kDelay, tab);
        state.ResumeTiming();
        StallMeter meter;
        for (const QChar c : query) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
            passTime(f, interval, tab);
        }
        passTime(f, DelayedSearch::kDelay, tab);
        benchmark::DoNotOptimize(view.grab());
        stall = std::max(stall, meter.longestMs());
        if (field->text() != query || tab.state().searchQuery != query) state.SkipWithError("the query was not typed");
    }
    state.SetLabel(std::string(queries[state.range(0)]) + (interval < DelayedSearch::kDelay ? ", typed quickly" : ", every prefix searched"));
    state.counters["shown"] = static_cast<double>(tab.state().records.size());
    state.counters["longestStallMs"] = static_cast<double>(stall);
}
BENCHMARK(BM_TypingAQuery)
    ->ArgsProduct({{0, 1, 2, 3}, {120, 400}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velory::app

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

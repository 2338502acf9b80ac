#include "VeloryCore/audio/ChunkedAudioBuffer.h"

#include "VeloryCore/audio/SpoolFolder.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/Uuid.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::add;
using test::samples;
using test::silence;
using test::tone;
using Chunk = ChunkedAudioBuffer::AudioChunkData;

std::vector<float> readFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

std::vector<float> slice(const std::vector<float>& s, double fromSeconds, double toSeconds) {
    return {s.begin() + static_cast<std::ptrdiff_t>(samples(fromSeconds)),
            s.begin() + static_cast<std::ptrdiff_t>(samples(toSeconds))};
}

std::size_t filesIn(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class ChunkedAudioBufferTest : public ::testing::Test {
protected:
    // The meeting's settings: 10 s chunks, cut at 0.3 s of silence below 0.01.
    std::unique_ptr<ChunkedAudioBuffer> meeting(double target = 10.0, double overlap = 0.0) {
        return make(target, overlap, 0.3, 0.01f, false);
    }
    // The monologue's settings: 30 s chunks and pause cuts after 1.5 s of silence.
    std::unique_ptr<ChunkedAudioBuffer> monologue() { return make(30.0, 0.0, 0.3, 0.005f, true); }

    std::unique_ptr<ChunkedAudioBuffer> make(double target, double overlap, double silenceSeconds, float rms,
                                             bool vad) {
        auto buffer = std::make_unique<ChunkedAudioBuffer>(target, overlap, silenceSeconds, rms, vad, 1.5, clock_,
                                                           spool_);
        buffer->onChunkReady.set([this](const Chunk& chunk) { chunks_.push_back(chunk); });
        return buffer;
    }

    // Appends `signal` in pieces of `pieceSeconds`, as a capture callback would.
    static void feed(ChunkedAudioBuffer& buffer, const std::vector<float>& signal, double pieceSeconds) {
        const std::size_t piece = samples(pieceSeconds);
        for (std::size_t at = 0; at < signal.size(); at += piece)
            buffer.append(std::span<const float>(signal).subspan(at, std::min(piece, signal.size() - at)));
    }

    test::TempDir dir_;
    std::filesystem::path spool_ = dir_ / "spool";
    ManualClock clock_;
    std::vector<Chunk> chunks_;
};

TEST_F(ChunkedAudioBufferTest, MeetingCutsTenSecondsWhenTheTenthSecondArrives) {
    auto buffer = meeting();
    buffer->start();
    const auto signal = tone(20.0);
    for (int second = 0; second < 10; ++second) {
        EXPECT_TRUE(chunks_.empty()) << second;
        buffer->append(std::span<const float>(signal).subspan(samples(second), samples(1.0)));
    }
    ASSERT_EQ(chunks_.size(), 1u);
    EXPECT_EQ(chunks_[0].pcmData.size(), 160000u);
    EXPECT_EQ(chunks_[0].startOffset, 0.0);
    EXPECT_EQ(chunks_[0].endOffset, 10.0);
    EXPECT_EQ(chunks_[0].index, 0);
    EXPECT_EQ(chunks_[0].pcmData, slice(signal, 0, 10));

    feed(*buffer, slice(signal, 10, 20), 1.0);
    ASSERT_EQ(chunks_.size(), 2u);
    EXPECT_EQ(chunks_[1].startOffset, 10.0);
    EXPECT_EQ(chunks_[1].endOffset, 20.0);
    EXPECT_EQ(chunks_[1].index, 1);
    EXPECT_EQ(chunks_[1].pcmData, slice(signal, 10, 20));
    EXPECT_DOUBLE_EQ(buffer->recordedDuration(), 20.0);
}

TEST_F(ChunkedAudioBufferTest, CutMovesToTheStartOfTheLongestSilentStretchNearTheNominalEnd) {
    struct Pause {
        double from, to;
    };
    struct Case {
        const char* name;
        std::vector<Pause> pauses;
        double expectedEnd;
    };
    const std::vector<Case> cases{
        {"a 0.4 s pause at 8 s", {{8.0, 8.4}}, 8.0},
        {"a 0.3 s pause is just long enough", {{7.0, 7.3}}, 7.0},
        {"a 0.2 s pause is too short", {{8.0, 8.2}}, 10.0},
        {"of two equal pauses the earlier wins", {{6.0, 6.4}, {8.0, 8.4}}, 6.0},
        {"a longer pause beats a nearer shorter one", {{5.5, 6.1}, {9.0, 9.4}}, 5.5},
        {"a pause more than 5 s before the nominal end is out of reach", {{3.0, 4.0}}, 10.0},
        {"a pause running into the nominal end", {{9.6, 10.0}}, 9.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chunks_.clear();
        auto signal = tone(12.0);
        for (const auto& p : c.pauses)
            std::fill(signal.begin() + static_cast<std::ptrdiff_t>(samples(p.from)),
                      signal.begin() + static_cast<std::ptrdiff_t>(samples(p.to)), 0.0f);
        auto buffer = meeting();
        buffer->start();
        feed(*buffer, signal, 1.0);
        ASSERT_EQ(chunks_.size(), 1u);
        EXPECT_DOUBLE_EQ(chunks_[0].endOffset, c.expectedEnd);
        EXPECT_EQ(chunks_[0].pcmData, slice(signal, 0, c.expectedEnd));
        // The next chunk starts exactly where the cut was made.
        const auto final = buffer->stop();
        ASSERT_TRUE(final);
        EXPECT_DOUBLE_EQ(final->startOffset, c.expectedEnd);
        EXPECT_EQ(final->pcmData, slice(signal, c.expectedEnd, 12.0));
    }
}

TEST_F(ChunkedAudioBufferTest, OverlapReachesBackBeforeThePreviousEnd) {
    auto buffer = meeting(10.0, 2.0);
    buffer->start();
    const auto signal = tone(25.0);
    feed(*buffer, signal, 1.0);
    ASSERT_EQ(chunks_.size(), 2u);
    EXPECT_EQ(chunks_[1].startOffset, 8.0);
    EXPECT_EQ(chunks_[1].endOffset, 20.0);
    EXPECT_EQ(chunks_[1].pcmData, slice(signal, 8, 20));
    const auto final = buffer->stop();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->startOffset, 18.0);
    EXPECT_EQ(final->pcmData, slice(signal, 18, 25));
}

TEST_F(ChunkedAudioBufferTest, SlowDeliveryCutsOnceTheTargetTimeHasPassed) {
    auto buffer = meeting();
    buffer->start();
    const auto signal = tone(7.0);
    // One second of audio every two seconds: after 10 s only 5 s are pending.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(chunks_.empty()) << i;
        clock_.advance(2s);
        buffer->append(std::span<const float>(signal).subspan(samples(i), samples(1.0)));
    }
    ASSERT_EQ(chunks_.size(), 1u);
    EXPECT_EQ(chunks_[0].endOffset, 5.0);
    EXPECT_EQ(chunks_[0].pcmData, slice(signal, 0, 5));

    // Time alone does not cut half a second or less.
    clock_.advance(30s);
    buffer->append(std::span<const float>(signal).subspan(samples(5.0), 8000));
    EXPECT_EQ(chunks_.size(), 1u);
    buffer->append(std::span<const float>(signal).subspan(samples(5.5), 1));
    ASSERT_EQ(chunks_.size(), 2u);
    EXPECT_EQ(chunks_[1].startOffset, 5.0);
    EXPECT_EQ(chunks_[1].pcmData.size(), 8001u);
}

TEST_F(ChunkedAudioBufferTest, MonologueCutsAtAPauseAfterSpeech) {
    auto buffer = monologue();
    buffer->start();
    std::vector<float> signal = tone(2.0);
    add(signal, silence(1.5));
    const std::size_t speech = samples(2.0);
    feed(*buffer, std::vector<float>(signal.begin(), signal.begin() + speech), 0.1);
    // 14 silent tenths are not yet the 1.5 s pause; the 15th is.
    for (int i = 0; i < 14; ++i) buffer->append(std::span<const float>(signal).subspan(speech + samples(0.1) * i, 1600));
    EXPECT_TRUE(chunks_.empty());
    buffer->append(std::span<const float>(signal).subspan(speech + samples(1.4), 1600));
    ASSERT_EQ(chunks_.size(), 1u);
    EXPECT_EQ(chunks_[0].startOffset, 0.0);
    EXPECT_DOUBLE_EQ(chunks_[0].endOffset, 3.5);
    EXPECT_EQ(chunks_[0].index, 0);
    EXPECT_EQ(chunks_[0].pcmData, signal);

    // Silence with no speech since the cut never makes a pause cut, however long.
    feed(*buffer, silence(5.0), 0.1);
    EXPECT_EQ(chunks_.size(), 1u);
    // New speech and a pause cut again, from where the last chunk ended.
    feed(*buffer, tone(1.0), 0.1);
    feed(*buffer, silence(1.5), 0.1);
    ASSERT_EQ(chunks_.size(), 2u);
    EXPECT_DOUBLE_EQ(chunks_[1].startOffset, 3.5);
    EXPECT_DOUBLE_EQ(chunks_[1].endOffset, 11.0);
    EXPECT_EQ(chunks_[1].index, 1);
}

TEST_F(ChunkedAudioBufferTest, StopDeliversEveryPendingSampleAsTheFinalChunk) {
    struct Case {
        std::size_t pendingSamples;
        bool finalChunk;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{8000, true}, Case{8001, true}, Case{40000, true}}) {
        SCOPED_TRACE(c.pendingSamples);
        chunks_.clear();
        auto buffer = meeting();
        buffer->start();
        auto signal = tone(10.0);
        add(signal, tone(static_cast<double>(c.pendingSamples) / test::kRate, 0.2f));
        feed(*buffer, signal, 1.0);
        ASSERT_EQ(chunks_.size(), 1u);

        const auto result = buffer->stop(false);
        EXPECT_EQ(result.totalSamples, static_cast<std::int64_t>(signal.size()));
        ASSERT_EQ(result.finalChunk.has_value(), c.finalChunk);
        if (!c.finalChunk) continue;
        EXPECT_EQ(result.finalChunk->index, 1);
        EXPECT_EQ(result.finalChunk->startOffset, 10.0);
        EXPECT_DOUBLE_EQ(result.finalChunk->endOffset, static_cast<double>(signal.size()) / test::kRate);
        EXPECT_EQ(result.finalChunk->pcmData, std::vector<float>(signal.begin() + 160000, signal.end()));
        // The owner hears of it through the callback too.
        ASSERT_EQ(chunks_.size(), 2u);
        EXPECT_EQ(chunks_[1], *result.finalChunk);
    }
}

TEST_F(ChunkedAudioBufferTest, StopRemovesOrHandsOverTheSpoolFile) {
    auto buffer = meeting();
    buffer->start();
    ASSERT_EQ(filesIn(spool_), 1u);
    feed(*buffer, tone(3.0), 1.0);
    EXPECT_FALSE(buffer->stop(false).fileURL);
    EXPECT_EQ(filesIn(spool_), 0u);
    ASSERT_EQ(chunks_.size(), 1u);
    chunks_.clear();

    // A restarted buffer gets a new file, fresh counters and indexes from 0.
    buffer->start();
    const auto signal = tone(12.5);
    feed(*buffer, signal, 0.5);
    const auto result = buffer->stopKeepingFile();
    ASSERT_TRUE(result.fileURL);
    EXPECT_EQ(result.fileURL->parent_path(), spool_);
    const std::string name = result.fileURL->filename().string();
    EXPECT_TRUE(name.starts_with("velory_meeting_")) << name;
    EXPECT_TRUE(name.ends_with(".pcm")) << name;
    EXPECT_TRUE(Uuid::fromString(name.substr(15, 36))) << name;
    EXPECT_EQ(result.totalSamples, static_cast<std::int64_t>(signal.size()));
    EXPECT_EQ(readFloats(*result.fileURL), signal);
    ASSERT_EQ(chunks_.size(), 2u);
    EXPECT_EQ(chunks_[0].index, 0);
    EXPECT_EQ(chunks_[1].index, 1);
    EXPECT_EQ(chunks_[1].endOffset, 12.5);

    struct stat info{};
    ASSERT_EQ(::stat(result.fileURL->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600);
    ASSERT_EQ(::stat(spool_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700);

    EXPECT_EQ(buffer->stop(true), ChunkedAudioBuffer::StopResult{});
    EXPECT_TRUE(std::filesystem::exists(*result.fileURL));
}

TEST_F(ChunkedAudioBufferTest, CallbackMayCallBackIntoTheBuffer) {
    auto buffer = meeting();
    std::optional<ChunkedAudioBuffer::StopResult> stopped;
    buffer->onChunkReady.set([&](const Chunk& chunk) {
        chunks_.push_back(chunk);
        if (chunk.index == 0) stopped = buffer->stop(false);
    });
    buffer->start();
    const auto signal = tone(10.5);
    feed(*buffer, std::vector<float>(signal.begin(), signal.begin() + samples(10.0)), 1.0);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->totalSamples, 160000);
    EXPECT_FALSE(stopped->finalChunk);
    EXPECT_THROW(buffer->append(signal), ChunkedAudioBuffer::BufferError);
}

TEST_F(ChunkedAudioBufferTest, AppendOnAnIdleBufferFailsAsNotStarted) {
    auto buffer = meeting();
    const auto signal = tone(0.1);
    try {
        buffer->append(signal);
        FAIL() << "append before start";
    } catch (const ChunkedAudioBuffer::BufferError& error) {
        EXPECT_EQ(error.kind(), ChunkedAudioBuffer::BufferError::Kind::notStarted);
        EXPECT_STREQ(error.what(), "Buffer has not been started.");
    }
    buffer->start();
    buffer->append(signal);
    buffer->stop();
    EXPECT_THROW(buffer->append(signal), ChunkedAudioBuffer::BufferError);
    EXPECT_EQ(buffer->stop(true), ChunkedAudioBuffer::StopResult{});
}

TEST_F(ChunkedAudioBufferTest, AFailedWriteIsReportedAndNotCounted) {
    auto buffer = meeting();
    buffer->start();
    const auto signal = tone(3.0);
    buffer->append(std::span<const float>(signal).first(samples(1.0)));

    // Limit files to 1.5 s of audio: the next 2 s append writes half and fails.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = samples(1.5) * sizeof(float);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    try {
        buffer->append(std::span<const float>(signal).subspan(samples(1.0), samples(2.0)));
        ADD_FAILURE() << "the write should have failed";
    } catch (const ChunkedAudioBuffer::BufferError& error) {
        EXPECT_EQ(error.kind(), ChunkedAudioBuffer::BufferError::Kind::fileWriteFailed);
        EXPECT_EQ(std::string(error.what()), std::string("Failed to write audio data: ") + std::strerror(EFBIG));
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_DOUBLE_EQ(buffer->recordedDuration(), 1.0);

    // The buffer goes on, and the half-written piece does not end up in the recording.
    buffer->append(std::span<const float>(signal).subspan(samples(1.0), samples(2.0)));
    const auto result = buffer->stopKeepingFile();
    ASSERT_TRUE(result.fileURL);
    EXPECT_EQ(readFloats(*result.fileURL), signal);
    ASSERT_TRUE(result.finalChunk);
    EXPECT_EQ(result.finalChunk->pcmData, signal);
}

TEST_F(ChunkedAudioBufferTest, StartFailsWithoutAPrivateSpoolFolder) {
    const auto expectStartFails = [&](const std::filesystem::path& folder) {
        ChunkedAudioBuffer buffer(10, 0, 0.3, 0.01f, false, 1.5, clock_, folder);
        try {
            buffer.start();
            ADD_FAILURE() << "start in " << folder;
        } catch (const ChunkedAudioBuffer::BufferError& error) {
            EXPECT_EQ(error.kind(), ChunkedAudioBuffer::BufferError::Kind::fileWriteFailed);
            EXPECT_STREQ(error.what(), "Failed to write audio data: Could not create temp file for audio buffer");
        }
        EXPECT_THROW(buffer.append(tone(0.1)), ChunkedAudioBuffer::BufferError);
    };
    // The first failure of the process creates the logger: the reason logged is still the
    // one that made the spool fail.
    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);
    std::ofstream(dir_ / "file") << "x";
    expectStartFails(dir_ / "file" / "spool");
    log::removeSink(sink);
    EXPECT_TRUE(sink->contains(std::strerror(ENOTDIR))) << (sink->entries().empty() ? "" : sink->entries()[0].message);

    // A link in place of the folder is not followed, wherever it points.
    std::filesystem::create_directory(dir_ / "elsewhere");
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "link");
    expectStartFails(dir_ / "link");
    EXPECT_EQ(filesIn(dir_ / "elsewhere"), 0u);

    // A folder of another user is not used (only root can make one to try).
    std::filesystem::create_directory(dir_ / "theirs");
    if (::chown((dir_ / "theirs").c_str(), 4242, 4242) == 0) expectStartFails(dir_ / "theirs");

    // Our own folder left with a wider mode is narrowed before use.
    std::filesystem::create_directory(dir_ / "wide");
    std::filesystem::permissions(dir_ / "wide", std::filesystem::perms::all);
    ChunkedAudioBuffer buffer(10, 0, 0.3, 0.01f, false, 1.5, clock_, dir_ / "wide");
    buffer.start();
    struct stat info{};
    ASSERT_EQ(::stat((dir_ / "wide").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700);
}

TEST_F(ChunkedAudioBufferTest, StaleSweepRemovesOnlyOrphanedOldSpoolFiles) {
    std::filesystem::create_directory(spool_, dir_.path());
    std::filesystem::permissions(spool_, std::filesystem::perms::owner_all);
    const auto now = std::filesystem::file_time_type::clock::now();
    const auto makeFile = [&](const std::string& name, std::chrono::minutes age) {
        std::ofstream(spool_ / name) << "x";
        std::filesystem::last_write_time(spool_ / name, now - age);
        return spool_ / name;
    };
    const auto orphan = makeFile("velory_meeting_6F9619FF-8B86-4D01-B42D-00CF4FC964FF.pcm", 120min);
    const auto recent = makeFile("velory_meeting_7F9619FF-8B86-4D01-B42D-00CF4FC964FF.pcm", 10min);
    const auto otherExtension = makeFile("velory_meeting_8F9619FF-8B86-4D01-B42D-00CF4FC964FF.wav", 120min);
    const auto otherName = makeFile("recording_9F9619FF-8B86-4D01-B42D-00CF4FC964FF.pcm", 120min);
    // A link is not a spool file, and what it points to is left alone.
    std::ofstream(dir_ / "outside.pcm") << "x";
    std::filesystem::last_write_time(dir_ / "outside.pcm", now - 120min);
    std::filesystem::create_symlink(dir_ / "outside.pcm", spool_ / "velory_meeting_link.pcm");

    // A session that has been recording, then paused, for over an hour: its file is old
    // but still being written.
    auto live = meeting();
    live->start();
    live->append(tone(1.0));
    std::filesystem::path liveFile;
    for (const auto& entry : std::filesystem::directory_iterator(spool_))
        if (entry.path().filename().string().find("velory_meeting_") == 0 && entry.path() != orphan &&
            entry.path() != recent && entry.path() != otherExtension && !entry.is_symlink())
            liveFile = entry.path();
    ASSERT_FALSE(liveFile.empty());
    std::filesystem::last_write_time(liveFile, now - 120min);

    ChunkedAudioBuffer::removeStaleTempFiles(spool_, Clock::system());
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_TRUE(std::filesystem::exists(otherExtension));
    EXPECT_TRUE(std::filesystem::exists(otherName));
    EXPECT_TRUE(std::filesystem::is_symlink(spool_ / "velory_meeting_link.pcm"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside.pcm"));
    ASSERT_TRUE(std::filesystem::exists(liveFile));

    // The live file is intact and keeps growing.
    live->append(tone(1.0));
    const auto kept = live->stopKeepingFile();
    ASSERT_TRUE(kept.fileURL);
    EXPECT_EQ(*kept.fileURL, liveFile);
    EXPECT_EQ(std::filesystem::file_size(liveFile), 2 * samples(1.0) * sizeof(float));
    // Once its writer has let go and it has aged, it is an orphan like any other.
    std::filesystem::last_write_time(liveFile, now - 120min);
    ChunkedAudioBuffer::removeStaleTempFiles(spool_, Clock::system());
    EXPECT_FALSE(std::filesystem::exists(liveFile));
    EXPECT_TRUE(std::filesystem::exists(recent));
}

TEST_F(ChunkedAudioBufferTest, DefaultSpoolFolderIsOnDiskInTheUsersCache) {
    test::ScopedEnvironment cache("XDG_CACHE_HOME", dir_.path().string());
    test::ScopedEnvironment home("HOME", (dir_ / "home").string());
    EXPECT_EQ(SpoolFolder::defaultPath(), dir_ / "velory" / "spool");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // ignored, as the XDG rules say
    EXPECT_EQ(SpoolFolder::defaultPath(), dir_ / "home" / ".cache" / "velory" / "spool");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(SpoolFolder::defaultPath(), dir_ / "home" / ".cache" / "velory" / "spool");
    ::unsetenv("HOME");
    EXPECT_EQ(SpoolFolder::defaultPath(),
              std::filesystem::temp_directory_path() / ("velory-" + std::to_string(::geteuid())));

    // The folders above the spool are made private too when missing, and the spool is
    // used at once.
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    const SpoolFolder::CreatedFile file = SpoolFolder::createFile(SpoolFolder::defaultPath());
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    ::close(file.fd);
    for (const auto& folder : {dir_ / "home" / ".cache", dir_ / "home" / ".cache" / "velory", SpoolFolder::defaultPath()})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
}

}  // namespace
}  // namespace velory

#include "VeloryCore/platform/diarization/ClusteringDiarizationEngine.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/platform/diarization/AgglomerativeClustering.h"
#include "VeloryCore/platform/diarization/BlockWorkers.h"
#include "VeloryCore/platform/diarization/CepstralFeatures.h"
#include "VeloryCore/platform/diarization/ViterbiResegmenter.h"
#include "VeloryCore/platform/whisper/BundledVadModel.h"
#include "VeloryCore/platform/whisper/VadModelFile.h"
#include "VeloryCore/platform/whisper/VoiceActivityDetector.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace velory {

namespace {

using diarization::AgglomerativeClustering;
using diarization::BlockWorkers;
using diarization::CepstralFeatures;
using diarization::ViterbiResegmenter;
using whisper::VoiceActivityDetector;

constexpr std::size_t kDimension = CepstralFeatures::kCoefficients;
constexpr double kFrameSeconds = double(CepstralFeatures::kHopSamples) / CepstralFeatures::kSampleRateHz;
// Where a frame's time is taken: the middle of its 25-ms window.
constexpr double kFrameCentreSeconds = double(CepstralFeatures::kFrameSamples) / 2 / CepstralFeatures::kSampleRateHz;

// Speech detection.
constexpr float kSpeechOnProbability = 0.5f;
constexpr float kSpeechOffProbability = 0.35f;
constexpr double kMinSpeechSeconds = 0.25;
constexpr double kMaxBridgedPauseSeconds = 0.5;
// The VAD runs in pieces of one minute (about 0.15 s of work each), the stop token read
// between them; the network's state carries across, so pieces change nothing.
constexpr std::size_t kVadPieceSamples = VoiceActivityDetector::kWindowSamples * 1875;

// Features are computed in blocks of one minute of frames.
constexpr std::size_t kFeatureBlockFrames = 6'000;

// Embedding windows: 1.5 s every 0.75 s.
constexpr std::size_t kWindowFrames = 150;
constexpr std::size_t kWindowStepFrames = 75;
constexpr std::size_t kEmbeddingDimension = 2 * kDimension;

struct SpeechStretch {
    double startSeconds;
    double endSeconds;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<SpeechStretch> speechStretches(const std::vector<float>& probabilities, double durationSeconds) {
    constexpr double kWindowSeconds = double(VoiceActivityDetector::kWindowSamples) / CepstralFeatures::kSampleRateHz;
    std::vector<SpeechStretch> stretches;
    bool speaking = false;
    double start = 0;
    for (std::size_t w = 0; w < probabilities.size(); ++w) {
        const double time = double(w) * kWindowSeconds;
        if (!speaking && probabilities[w] >= kSpeechOnProbability) {
            speaking = true;
            start = time;
        } else if (speaking && probabilities[w] < kSpeechOffProbability) {
            speaking = false;
            stretches.push_back({start, time});
        }
    }
    if (speaking) stretches.push_back({start, double(probabilities.size()) * kWindowSeconds});

    std::vector<SpeechStretch> bridged;
    for (const SpeechStretch& stretch : stretches) {
        if (!bridged.empty() && stretch.startSeconds - bridged.back().endSeconds < kMaxBridgedPauseSeconds)
            bridged.back().endSeconds = stretch.endSeconds;
        else
            bridged.push_back(stretch);
    }
    std::vector<SpeechStretch> kept;
    for (SpeechStretch stretch : bridged) {
        stretch.endSeconds = std::min(stretch.endSeconds, durationSeconds);
        if (stretch.endSeconds - stretch.startSeconds >= kMinSpeechSeconds) kept.push_back(stretch);
    }
    return kept;
}

// Sufficient statistics of a set of frames for one full-covariance Gaussian.
struct GaussianStatistics {
    double count = 0;
    Eigen::VectorXd sum = Eigen::VectorXd::Zero(kDimension);
    Eigen::MatrixXd scatter = Eigen::MatrixXd::Zero(kDimension, kDimension);

    void add(const float* frame) {
        const Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXf>(frame, kDimension).cast<double>();
        count += 1;
        sum += x;
        scatter.selfadjointView<Eigen::Lower>().rankUpdate(x);
    }
    void add(const GaussianStatistics& other) {
        count += other.count;
        sum += other.sum;
        scatter += other.scatter;
    }
    // log |Σ| of the maximum-likelihood Gaussian.
    double logDeterminant() const {
        const Eigen::VectorXd mean = sum / count;
        Eigen::MatrixXd covariance = Eigen::MatrixXd(scatter.selfadjointView<Eigen::Lower>()) / count - mean * mean.transpose();
        covariance.diagonal().array() += 1e-6;
        const Eigen::LDLT<Eigen::MatrixXd> ldlt(covariance);
        return ldlt.vectorD().array().max(1e-12).log().sum();
    }
};

// ΔBIC weighs a cluster by at most this many frames (30 s of speech). Its likelihood gain
// grows with the frames and its penalty with their logarithm only, so on long recordings
// it splits one voice by what was said: ten minutes of three voices gave 10 speakers
// uncapped, 9 at 30 s (DER 25%), 5 at 15 s (DER 35%); the short cases are the same either way.
constexpr double kBicFrameCap = 3'000;

// ΔBIC sees a recording with more speech than this (two minutes) as if it had this much:
// each cluster counts by its share of the speech. The evidence for keeping two clusters
// apart grows with their frames, so without it the longer a meeting went on the more
// speakers it found: ten minutes of three voices spoken six times over kept 22 of 26
// clusters through ΔBIC where ten minutes spoken once kept 11 of 46, and ended with 5
// speakers instead of 3.
// Two minutes is the middle of the range (1.5 to 2.5 minutes) in which every benchmark set,
// short, long or short ones laid end to end, is counted right and within its error goal.
constexpr double kBicSpeechFrames = 12'000;

// ΔBIC of keeping two clusters apart against one Gaussian for both: below 0, one explains
// the frames as well, net of the parameters two would add. `share` scales the frames that
// count (kBicSpeechFrames).
double deltaBic(const GaussianStatistics& a, const GaussianStatistics& b, double penaltyWeight, double share) {
    GaussianStatistics both = a;
    both.add(b);
    const double parameters = kDimension + kDimension * (kDimension + 1) / 2.0;
    const double na = std::min(a.count * share, kBicFrameCap), nb = std::min(b.count * share, kBicFrameCap);
    return 0.5 * ((na + nb) * both.logDeterminant() - na * a.logDeterminant() - nb * b.logDeterminant()) -
           penaltyWeight * 0.5 * parameters * std::log(na + nb);
}

// The log pitch of a speech frame, NaN when it is not voiced: the strongest normalised
// autocorrelation of 40 ms of the signal, taken down to 4 kHz, between 60 and 400 Hz.
constexpr std::size_t kPitchDecimation = 4;
constexpr std::size_t kPitchWindow = 160;  // 40 ms at 4 kHz
constexpr std::size_t kPitchShortestLag = 10, kPitchLongestLag = 67;
constexpr double kVoicedCorrelation = 0.6;

float logPitchAt(std::span<const float> samples, std::size_t frame) {
    const std::size_t first = frame * CepstralFeatures::kHopSamples;
    const std::size_t needed = (kPitchWindow + kPitchLongestLag) * kPitchDecimation;
    if (first + needed > samples.size()) return std::numeric_limits<float>::quiet_NaN();
    float x[kPitchWindow + kPitchLongestLag];
    double mean = 0;
    for (std::size_t i = 0; i < kPitchWindow + kPitchLongestLag; ++i) {
        float v = 0;
        for (std::size_t j = 0; j < kPitchDecimation; ++j) v += samples[first + i * kPitchDecimation + j];
        x[i] = v;
        mean += v;
    }
    mean /= double(kPitchWindow + kPitchLongestLag);
    for (float& v : x) v -= static_cast<float>(mean);
    double energy0 = 0;
    for (std::size_t i = 0; i < kPitchWindow; ++i) energy0 += double(x[i]) * x[i];
    if (energy0 <= 1e-9) return std::numeric_limits<float>::quiet_NaN();
    double best = 0;
    std::size_t bestLag = 0;
    for (std::size_t lag = kPitchShortestLag; lag <= kPitchLongestLag; ++lag) {
        double cross = 0, energy = 0;
        for (std::size_t i = 0; i < kPitchWindow; ++i) {
            cross += double(x[i]) * x[i + lag];
            energy += double(x[i + lag]) * x[i + lag];
        }
        const double r = cross / std::sqrt(energy0 * energy + 1e-12);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    if (best < kVoicedCorrelation) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::log(double(CepstralFeatures::kSampleRateHz / kPitchDecimation) / double(bestLag)));
}

}  // namespace

ClusteringDiarizationEngine::ClusteringDiarizationEngine(Settings settings) : settings_(settings) {
    vad_ = loadVad();
}

ClusteringDiarizationEngine::ClusteringDiarizationEngine(std::filesystem::path vadFile, Settings settings)
    : vadFile_(std::move(vadFile)), settings_(settings) {
    vad_ = loadVad();
}

std::unique_ptr<VoiceActivityDetector> ClusteringDiarizationEngine::loadVad() const {
    try {
        if (vadFile_) return std::make_unique<VoiceActivityDetector>(*vadFile_);
        const std::span<const char> model = whisper::BundledVadModel::bytes();
        if (const auto problem = whisper::BundledVadModel::problem(model))
            throw DiarizationEngineError("The built-in voice activity model is damaged: " + *problem + ".");
        return std::make_unique<VoiceActivityDetector>(model);
    } catch (const DiarizationEngineError&) {
        throw;
    } catch (const std::exception& error) {
        throw DiarizationEngineError(error.what());
    }
}

ClusteringDiarizationEngine::~ClusteringDiarizationEngine() = default;

bool ClusteringDiarizationEngine::modelsLoaded() const {
    std::lock_guard lock(mutex_);
    return vad_ != nullptr;
}

void ClusteringDiarizationEngine::unloadModels() {
    std::lock_guard lock(mutex_);
    vad_.reset();
}

DiarizationResult ClusteringDiarizationEngine::diarize(std::span<const float> samples, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    throwIfStopRequested(stop);
    const auto log = log::logger("SpeakerDiarization");
    const auto began = std::chrono::steady_clock::now();
    if (!vad_) vad_ = loadVad();
    vad_->reset();
    const double durationSeconds = double(samples.size()) / CepstralFeatures::kSampleRateHz;
    const std::size_t frameCount = CepstralFeatures::frameCount(samples.size());

    // 1 and 2 at once: the VAD on a thread of its own (its state runs front to back), the
    // features in blocks on the other workers.
    auto stageStart = std::chrono::steady_clock::now();
    std::vector<float> probabilities;
    std::exception_ptr vadError;
    auto runVad = [&] {
        try {
            probabilities.reserve(samples.size() / VoiceActivityDetector::kWindowSamples + 1);
            const std::size_t whole = samples.size() / VoiceActivityDetector::kWindowSamples * VoiceActivityDetector::kWindowSamples;
            for (std::size_t at = 0; at < whole; at += kVadPieceSamples) {
                throwIfStopRequested(stop);
                const auto piece = vad_->probabilities(samples.subspan(at, std::min(kVadPieceSamples, whole - at)));
                probabilities.insert(probabilities.end(), piece.begin(), piece.end());
            }
            if (whole < samples.size()) {
                // The last part-window, padded with silence: nothing follows it.
                std::vector<float> last(VoiceActivityDetector::kWindowSamples, 0.0f);
                std::copy(samples.begin() + static_cast<std::ptrdiff_t>(whole), samples.end(), last.begin());
                const auto piece = vad_->probabilities(last);
                probabilities.insert(probabilities.end(), piece.begin(), piece.end());
            }
        } catch (...) {
            vadError = std::current_exception();
        }
    };
    const CepstralFeatures cepstra;
    std::vector<float> features(frameCount * kDimension);
    const std::size_t featureBlocks = (frameCount + kFeatureBlockFrames - 1) / kFeatureBlockFrames;
    auto runFeatures = [&](const BlockWorkers& workers) {
        workers.run(
            featureBlocks,
            [&](std::size_t block) {
                const std::size_t first = block * kFeatureBlockFrames;
                const std::size_t count = std::min(kFeatureBlockFrames, frameCount - first);
                cepstra.compute(samples, first, count,
                                std::span<float>(features).subspan(first * kDimension, count * kDimension));
            },
            stop);
    };
    if (settings_.workers > 1) {
        std::exception_ptr featureError;
        {
            std::jthread vadThread(runVad);
            try {
                runFeatures(BlockWorkers(settings_.workers - 1));
            } catch (...) {
                featureError = std::current_exception();
            }
        }
        if (vadError) std::rethrow_exception(vadError);
        if (featureError) std::rethrow_exception(featureError);
    } else {
        runVad();
        if (vadError) std::rethrow_exception(vadError);
        runFeatures(BlockWorkers(1));
    }
    throwIfStopRequested(stop);
    const BlockWorkers workers(settings_.workers);
    const double vadAndFeatureSeconds = secondsSince(stageStart);

    // Speech frames, moved to the front of the feature buffer in time order; a frame is
    // speech when its centre lies in a stretch.
    const std::vector<SpeechStretch> stretches = speechStretches(probabilities, durationSeconds);
    probabilities = {};
    std::vector<std::size_t> frameOf;        // original frame of each speech frame
    std::vector<std::size_t> stretchStarts;  // first speech frame of each stretch
    std::vector<std::size_t> stretchOf;      // stretch of each entry of stretchStarts
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const auto first = static_cast<std::size_t>(
            std::max(0.0, std::ceil((stretches[s].startSeconds - kFrameCentreSeconds) / kFrameSeconds)));
        bool opened = false;
        for (std::size_t t = first; t < frameCount; ++t) {
            const double centre = double(t) * kFrameSeconds + kFrameCentreSeconds;
            if (centre >= stretches[s].endSeconds) break;
            if (centre < stretches[s].startSeconds) continue;
            if (!opened) {
                stretchStarts.push_back(frameOf.size());
                stretchOf.push_back(s);
                opened = true;
            }
            std::copy_n(features.begin() + static_cast<std::ptrdiff_t>(t * kDimension), kDimension,
                        features.begin() + static_cast<std::ptrdiff_t>(frameOf.size() * kDimension));
            frameOf.push_back(t);
        }
    }
    const std::size_t speechFrames = frameOf.size();
    features.resize(speechFrames * kDimension);
    features.shrink_to_fit();
    if (speechFrames == 0) {
        if (settings_.verbose)
            log->debug("Diarization: {:.1f} s of audio, no speech; VAD and features {:.2f} s", durationSeconds,
                       vadAndFeatureSeconds);
        return {};
    }

    // Normalised over the recording's speech: the channel and the level are no trait of a
    // speaker.
    {
        std::vector<double> mean(kDimension, 0.0), square(kDimension, 0.0);
        for (std::size_t i = 0; i < speechFrames; ++i)
            for (std::size_t k = 0; k < kDimension; ++k) {
                const double v = features[i * kDimension + k];
                mean[k] += v;
                square[k] += v * v;
            }
        for (std::size_t k = 0; k < kDimension; ++k) {
            mean[k] /= double(speechFrames);
            const double deviation = std::sqrt(std::max(1e-12, square[k] / double(speechFrames) - mean[k] * mean[k]));
            square[k] = 1.0 / deviation;
        }
        for (std::size_t i = 0; i < speechFrames; ++i)
            for (std::size_t k = 0; k < kDimension; ++k)
                features[i * kDimension + k] =
                    static_cast<float>((features[i * kDimension + k] - mean[k]) * square[k]);
    }

    // 3. Embeddings: windows laid inside each stretch; each window owns the frames up to the
    // next window's start (the last one, the rest of its stretch).
    stageStart = std::chrono::steady_clock::now();
    struct Window {
        std::size_t first, end, ownedEnd;
    };
    std::vector<Window> windows;
    for (std::size_t s = 0; s < stretchStarts.size(); ++s) {
        const std::size_t begin = stretchStarts[s];
        const std::size_t end = s + 1 < stretchStarts.size() ? stretchStarts[s + 1] : speechFrames;
        const std::size_t length = end - begin;
        const std::size_t count = length <= kWindowFrames ? 1 : 1 + (length - kWindowFrames) / kWindowStepFrames;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t first = begin + j * kWindowStepFrames;
            const bool last = j + 1 == count;
            windows.push_back({first, last ? end : first + kWindowFrames, last ? end : first + kWindowStepFrames});
        }
    }
    std::vector<float> embeddings(windows.size() * kEmbeddingDimension);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const double n = double(windows[w].end - windows[w].first);
        for (std::size_t k = 0; k < kDimension; ++k) {
            double sum = 0, square = 0;
            for (std::size_t i = windows[w].first; i < windows[w].end; ++i) {
                const double v = features[i * kDimension + k];
                sum += v;
                square += v * v;
            }
            const double mean = sum / n;
            embeddings[w * kEmbeddingDimension + k] = static_cast<float>(mean);
            embeddings[w * kEmbeddingDimension + kDimension + k] =
                static_cast<float>(std::sqrt(std::max(0.0, square / n - mean * mean)));
        }
    }
    {
        // Standardised over the recording, then of unit length for the cosine distance.
        for (std::size_t k = 0; k < kEmbeddingDimension; ++k) {
            double sum = 0, square = 0;
            for (std::size_t w = 0; w < windows.size(); ++w) {
                const double v = embeddings[w * kEmbeddingDimension + k];
                sum += v;
                square += v * v;
            }
            const double mean = sum / double(windows.size());
            const double deviation = std::sqrt(std::max(1e-12, square / double(windows.size()) - mean * mean));
            for (std::size_t w = 0; w < windows.size(); ++w)
                embeddings[w * kEmbeddingDimension + k] =
                    static_cast<float>((embeddings[w * kEmbeddingDimension + k] - mean) / deviation);
        }
        for (std::size_t w = 0; w < windows.size(); ++w) {
            double norm = 0;
            for (std::size_t k = 0; k < kEmbeddingDimension; ++k)
                norm += double(embeddings[w * kEmbeddingDimension + k]) * embeddings[w * kEmbeddingDimension + k];
            norm = std::sqrt(norm);
            for (std::size_t k = 0; k < kEmbeddingDimension; ++k)
                embeddings[w * kEmbeddingDimension + k] =
                    norm > 0 ? static_cast<float>(embeddings[w * kEmbeddingDimension + k] / norm) : 0.0f;
        }
    }
    const double embeddingSeconds = secondsSince(stageStart);
    throwIfStopRequested(stop);

    // 4. Clustering, then merging by ΔBIC over the clusters' own frames.
    stageStart = std::chrono::steady_clock::now();
    std::vector<int> windowSpeaker = AgglomerativeClustering::cluster(embeddings, kEmbeddingDimension,
                                                                      settings_.clusteringThreshold, workers, stop);
    embeddings = {};
    const int firstClusters = windowSpeaker.empty() ? 0 : *std::max_element(windowSpeaker.begin(), windowSpeaker.end()) + 1;
    std::vector<GaussianStatistics> statistics(static_cast<std::size_t>(firstClusters));
    std::vector<int> clusterOf(static_cast<std::size_t>(firstClusters));
    for (int c = 0; c < firstClusters; ++c) clusterOf[static_cast<std::size_t>(c)] = c;
    for (std::size_t w = 0; w < windows.size(); ++w)
        for (std::size_t i = windows[w].first; i < windows[w].ownedEnd; ++i)
            statistics[static_cast<std::size_t>(windowSpeaker[w])].add(&features[i * kDimension]);
    std::vector<bool> alive(static_cast<std::size_t>(firstClusters), true);
    // ΔBIC of every pair, kept: a merge changes only the pairs of the merged cluster.
    const std::size_t clusters = statistics.size();
    const double share = std::min(1.0, kBicSpeechFrames / double(speechFrames));
    std::vector<double> pairDelta(clusters * clusters, 0.0);
    auto updatePairs = [&](std::size_t i) {
        for (std::size_t j = 0; j < clusters; ++j)
            if (j != i && alive[j])
                pairDelta[i * clusters + j] = pairDelta[j * clusters + i] =
                    deltaBic(statistics[std::min(i, j)], statistics[std::max(i, j)], settings_.bicPenaltyWeight, share);
    };
    for (std::size_t i = 0; i < clusters; ++i) {
        throwIfStopRequested(stop);
        updatePairs(i);
    }
    for (;;) {
        throwIfStopRequested(stop);
        double best = 0;
        std::size_t a = 0, b = 0;
        for (std::size_t i = 0; i < clusters; ++i) {
            if (!alive[i]) continue;
            for (std::size_t j = i + 1; j < clusters; ++j) {
                if (alive[j] && pairDelta[i * clusters + j] < best) {
                    best = pairDelta[i * clusters + j];
                    a = i;
                    b = j;
                }
            }
        }
        if (!(best < 0)) break;
        statistics[a].add(statistics[b]);
        alive[b] = false;
        for (int& c : clusterOf)
            if (c == static_cast<int>(b)) c = static_cast<int>(a);
        updatePairs(a);
    }
    std::vector<int> rename(static_cast<std::size_t>(firstClusters), -1);
    int speakers = 0;
    for (int c = 0; c < firstClusters; ++c) {
        const auto root = static_cast<std::size_t>(clusterOf[static_cast<std::size_t>(c)]);
        if (rename[root] < 0) rename[root] = speakers++;
    }
    std::vector<int> frameSpeaker(speechFrames, 0);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const int speaker = rename[static_cast<std::size_t>(clusterOf[static_cast<std::size_t>(windowSpeaker[w])])];
        for (std::size_t i = windows[w].first; i < windows[w].ownedEnd; ++i) frameSpeaker[i] = speaker;
    }
    const double clusteringSeconds = secondsSince(stageStart);

    // 5. Re-segmentation.
    stageStart = std::chrono::steady_clock::now();
    std::vector<float> logPitch(speechFrames);
    workers.run(
        (speechFrames + kFeatureBlockFrames - 1) / kFeatureBlockFrames,
        [&](std::size_t block) {
            const std::size_t end = std::min(speechFrames, (block + 1) * kFeatureBlockFrames);
            for (std::size_t i = block * kFeatureBlockFrames; i < end; ++i) logPitch[i] = logPitchAt(samples, frameOf[i]);
        },
        stop);
    frameSpeaker = ViterbiResegmenter::resegment(features, kDimension, frameSpeaker, speakers, stretchStarts, workers,
                                                 stop, logPitch);
    const double resegmentSeconds = secondsSince(stageStart);
    features = {};

    // 6. Turns: runs of one speaker within a stretch; a change of speaker falls at the
    // centre of the first frame of the new one.
    DiarizationResult result;
    std::vector<int> number(static_cast<std::size_t>(speakers), -1);
    for (std::size_t s = 0; s < stretchStarts.size(); ++s) {
        const std::size_t begin = stretchStarts[s];
        const std::size_t end = s + 1 < stretchStarts.size() ? stretchStarts[s + 1] : speechFrames;
        const SpeechStretch& stretch = stretches[stretchOf[s]];
        std::size_t runStart = begin;
        while (runStart < end) {
            std::size_t runEnd = runStart;
            while (runEnd < end && frameSpeaker[runEnd] == frameSpeaker[runStart]) ++runEnd;
            const double start = runStart == begin ? stretch.startSeconds
                                                   : double(frameOf[runStart]) * kFrameSeconds + kFrameCentreSeconds;
            const double stop = runEnd == end ? stretch.endSeconds
                                              : double(frameOf[runEnd]) * kFrameSeconds + kFrameCentreSeconds;
            int& speaker = number[static_cast<std::size_t>(frameSpeaker[runStart])];
            if (speaker < 0) speaker = result.speakerCount++;
            result.turns.push_back({static_cast<float>(start), static_cast<float>(std::min(stop, durationSeconds)), {speaker}});
            runStart = runEnd;
        }
    }
    if (settings_.verbose)
        log->debug(
            "Diarization: {:.1f} s of audio, {} speech stretches, {} windows, {} clusters, {} speakers, {} turns; "
            "VAD and features {:.2f} s, embeddings {:.2f} s, clustering {:.2f} s, re-segmentation {:.2f} s, "
            "total {:.2f} s on {} workers",
            durationSeconds, stretches.size(), windows.size(), firstClusters, result.speakerCount, result.turns.size(),
            vadAndFeatureSeconds, embeddingSeconds, clusteringSeconds, resegmentSeconds, secondsSince(began),
            settings_.workers);
    return result;
}

ClusteringDiarizationEngine::Settings ClusteringDiarizationEngine::settingsFor(
    const DiarizationConfiguration& configuration) {
    Settings settings;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.workers = std::clamp(configuration.segmentationWorkers, 1, cores);
    settings.verbose = configuration.verbose;
    return settings;
}

DiarizationEngineFactory ClusteringDiarizationEngine::factory() {
    return [](const DiarizationConfiguration& configuration,
              std::stop_token stop) -> std::shared_ptr<DiarizationEngine> {
        throwIfStopRequested(stop);
        return std::make_shared<ClusteringDiarizationEngine>(settingsFor(configuration));
    };
}

DiarizationEngineFactory ClusteringDiarizationEngine::factory(std::filesystem::path vadFile) {
    return [vadFile = std::move(vadFile)](const DiarizationConfiguration& configuration,
                                          std::stop_token stop) -> std::shared_ptr<DiarizationEngine> {
        throwIfStopRequested(stop);
        return std::make_shared<ClusteringDiarizationEngine>(vadFile, settingsFor(configuration));
    };
}

}  // namespace velory

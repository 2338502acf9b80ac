#include "VeloryCore/platform/diarization/ViterbiResegmenter.h"

#include "VeloryCore/support/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace velory::diarization {

namespace {

constexpr double kVarianceFloor = 1e-3;

struct DiagonalMixture {
    std::size_t dimension = 0;
    std::vector<double> logWeights;  // per component
    std::vector<double> means;       // component x dimension
    std::vector<double> inverseVariances;
    std::vector<double> logNormalisers;  // per component: log weight - 0.5 (d log 2π + log |Σ|)

    void finish() {
        const std::size_t components = logWeights.size();
        logNormalisers.assign(components, 0.0);
        for (std::size_t c = 0; c < components; ++c) {
            double logDet = 0;
            for (std::size_t k = 0; k < dimension; ++k) logDet -= std::log(inverseVariances[c * dimension + k]);
            logNormalisers[c] =
                logWeights[c] - 0.5 * (double(dimension) * std::log(2.0 * std::numbers::pi) + logDet);
        }
    }

    // Log-likelihood of one frame; `scratch` holds each component's term.
    double logLikelihood(const float* frame, std::vector<double>& scratch) const {
        const std::size_t components = logWeights.size();
        double best = -std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < components; ++c) {
            double sum = 0;
            const double* mean = &means[c * dimension];
            const double* inverse = &inverseVariances[c * dimension];
            for (std::size_t k = 0; k < dimension; ++k) {
                const double d = frame[k] - mean[k];
                sum += d * d * inverse[k];
            }
            scratch[c] = logNormalisers[c] - 0.5 * sum;
            best = std::max(best, scratch[c]);
        }
        double total = 0;
        for (std::size_t c = 0; c < components; ++c) total += std::exp(scratch[c] - best);
        return best + std::log(total);
    }
};

// EM from evenly spaced frames as the first means: no random start, so no run differs.
DiagonalMixture train(const std::vector<const float*>& frames, std::size_t dimension, const std::stop_token& stop,
                      std::size_t mostComponents = ViterbiResegmenter::kComponents) {
    DiagonalMixture model;
    model.dimension = dimension;
    const std::size_t n = frames.size();
    const std::size_t components = std::max<std::size_t>(1, std::min(mostComponents, n / 20));

    std::vector<double> mean(dimension, 0.0), variance(dimension, 0.0);
    for (const float* frame : frames)
        for (std::size_t k = 0; k < dimension; ++k) mean[k] += frame[k];
    for (double& m : mean) m /= double(std::max<std::size_t>(n, 1));
    for (const float* frame : frames)
        for (std::size_t k = 0; k < dimension; ++k) variance[k] += (frame[k] - mean[k]) * (frame[k] - mean[k]);
    for (double& v : variance) v = std::max(kVarianceFloor, v / double(std::max<std::size_t>(n, 1)));

    model.logWeights.assign(components, -std::log(double(components)));
    model.means.resize(components * dimension);
    model.inverseVariances.resize(components * dimension);
    for (std::size_t c = 0; c < components; ++c) {
        const float* seed = n == 0 ? nullptr : frames[(2 * c + 1) * n / (2 * components)];
        for (std::size_t k = 0; k < dimension; ++k) {
            model.means[c * dimension + k] = seed ? seed[k] : 0.0;
            model.inverseVariances[c * dimension + k] = 1.0 / variance[k];
        }
    }
    model.finish();
    if (n == 0) return model;

    std::vector<double> scratch(components), weight(components), sum(components * dimension),
        square(components * dimension);
    for (int iteration = 0; iteration < ViterbiResegmenter::kTrainingIterations; ++iteration) {
        throwIfStopRequested(stop);
        std::fill(weight.begin(), weight.end(), 0.0);
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(square.begin(), square.end(), 0.0);
        for (const float* frame : frames) {
            const double total = model.logLikelihood(frame, scratch);
            for (std::size_t c = 0; c < components; ++c) {
                const double posterior = std::exp(scratch[c] - total);
                if (posterior < 1e-8) continue;
                weight[c] += posterior;
                for (std::size_t k = 0; k < dimension; ++k) {
                    sum[c * dimension + k] += posterior * frame[k];
                    square[c * dimension + k] += posterior * frame[k] * frame[k];
                }
            }
        }
        for (std::size_t c = 0; c < components; ++c) {
            // A component that lost its frames keeps its place but little weight.
            const double w = std::max(weight[c], 1e-3);
            model.logWeights[c] = std::log(w / double(n));
            for (std::size_t k = 0; k < dimension; ++k) {
                if (weight[c] < 1e-3) continue;
                const double m = sum[c * dimension + k] / w;
                const double v = std::max(kVarianceFloor, square[c * dimension + k] / w - m * m);
                model.means[c * dimension + k] = m;
                model.inverseVariances[c * dimension + k] = 1.0 / v;
            }
        }
        model.finish();
    }
    return model;
}

// Each frame's log-likelihood under each speaker's mixture (frame x speaker), the
// mixtures trained on the frames `labels` gives each speaker.
std::vector<float> scoreFrames(std::span<const float> frames, std::size_t dimension, const std::vector<int>& labels,
                               std::size_t k, const BlockWorkers& workers, const std::stop_token& stop) {
    const std::size_t n = labels.size();
    std::vector<std::vector<const float*>> training(k);
    {
        std::vector<std::size_t> counts(k, 0);
        for (int label : labels) ++counts[static_cast<std::size_t>(label)];
        std::vector<std::size_t> seen(k, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto s = static_cast<std::size_t>(labels[i]);
            // Every step-th frame of the speaker when it has more than the cap.
            const std::size_t step = (counts[s] + ViterbiResegmenter::kMaxTrainingFrames - 1) /
                                     ViterbiResegmenter::kMaxTrainingFrames;
            if (seen[s]++ % step == 0) training[s].push_back(&frames[i * dimension]);
        }
    }
    std::vector<DiagonalMixture> models(k);
    workers.run(k, [&](std::size_t s) { models[s] = train(training[s], dimension, stop); }, stop);

    constexpr std::size_t kBlock = ViterbiResegmenter::kScoreBlockFrames;
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<float> scores(n * k);
    workers.run(
        blocks,
        [&](std::size_t block) {
            std::vector<double> scratch(ViterbiResegmenter::kComponents);
            const std::size_t end = std::min(n, (block + 1) * kBlock);
            for (std::size_t i = block * kBlock; i < end; ++i)
                for (std::size_t s = 0; s < k; ++s)
                    scores[i * k + s] = static_cast<float>(models[s].logLikelihood(&frames[i * dimension], scratch));
        },
        stop);
    return scores;
}

// The likeliest speaker of every frame, a change of speaker costing kChangePenalty.
std::vector<int> viterbi(const std::vector<float>& scores, std::size_t k, const std::stop_token& stop) {
    const std::size_t n = scores.size() / k;
    std::vector<std::uint8_t> back(n * k);
    std::vector<double> score(k), next(k);
    for (std::size_t s = 0; s < k; ++s) score[s] = scores[s];
    for (std::size_t i = 1; i < n; ++i) {
        if (i % (ViterbiResegmenter::kScoreBlockFrames * 10) == 0) throwIfStopRequested(stop);
        const auto bestPrevious = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
        for (std::size_t s = 0; s < k; ++s) {
            const double stay = score[s];
            const double change = score[bestPrevious] - ViterbiResegmenter::kChangePenalty;
            const bool switched = change > stay;
            next[s] = (switched ? change : stay) + scores[i * k + s];
            back[i * k + s] = static_cast<std::uint8_t>(switched ? bestPrevious : s);
        }
        std::swap(score, next);
    }
    std::vector<int> result(n);
    if (n == 0) return result;
    auto state = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    for (std::size_t i = n; i-- > 0;) {
        result[i] = static_cast<int>(state);
        state = back[i * k + state];
    }
    return result;
}

// A distance between two speakers' pieces needs the spread of one of them at least: two
// pieces of one speaker, and one of the other (a speaker who said one sentence).
bool measurable(double countA, double countB) {
    return countA >= 1 && countB >= 1 && (countA >= 2 || countB >= 2);
}

// The spread within a speaker that a distance is measured in: the mean of the two
// speakers' variances, or the one that two pieces or more give.
double pooledSpread(double countA, double varianceA, double countB, double varianceB, double floor) {
    varianceA = std::max(floor, varianceA);
    varianceB = std::max(floor, varianceB);
    if (countA < 2) return varianceB;
    if (countB < 2) return varianceA;
    return 0.5 * (varianceA + varianceB);
}

struct Separation {
    std::size_t a, b;
    double value;
};

// How far apart two speakers' 1.5-s pieces lie: the squared distance of their mean
// statistics (mean and deviation of each feature over a piece) in units of the pieces'
// spread within a speaker, per statistic. Pieces average over what was said, frames do not.
std::vector<double> pieceDistances(std::span<const float> frames, std::size_t dimension, std::size_t k,
                                   const std::vector<int>& labels) {
    constexpr std::size_t kPiece = 150;
    const std::size_t n = labels.size();
    const std::size_t statistics = 2 * dimension;
    std::vector<double> sum(k * statistics, 0.0), square(k * statistics, 0.0), count(k, 0.0);
    std::vector<double> piece(statistics);
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = start;
        while (end < n && end - start < kPiece && labels[end] == labels[start]) ++end;
        if (end - start >= kPiece / 2) {
            const auto s = static_cast<std::size_t>(labels[start]);
            std::fill(piece.begin(), piece.end(), 0.0);
            for (std::size_t i = start; i < end; ++i)
                for (std::size_t d = 0; d < dimension; ++d) {
                    piece[d] += frames[i * dimension + d];
                    piece[dimension + d] += double(frames[i * dimension + d]) * frames[i * dimension + d];
                }
            const double length = double(end - start);
            for (std::size_t d = 0; d < dimension; ++d) {
                piece[d] /= length;
                piece[dimension + d] = std::sqrt(std::max(0.0, piece[dimension + d] / length - piece[d] * piece[d]));
            }
            count[s] += 1;
            for (std::size_t d = 0; d < statistics; ++d) {
                sum[s * statistics + d] += piece[d];
                square[s * statistics + d] += piece[d] * piece[d];
            }
        }
        start = end;
    }
    std::vector<double> distance(k * k, 0.0);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) {
            if (!measurable(count[a], count[b])) continue;  // too little: left to the frame scores
            double total = 0;
            for (std::size_t d = 0; d < statistics; ++d) {
                const double ma = sum[a * statistics + d] / count[a], mb = sum[b * statistics + d] / count[b];
                const double spread =
                    pooledSpread(count[a], square[a * statistics + d] / count[a] - ma * ma, count[b],
                                 square[b * statistics + d] / count[b] - mb * mb, 1e-6);
                total += (ma - mb) * (ma - mb) / spread;
            }
            distance[a * k + b] = distance[b * k + a] = total / double(statistics);
        }
    return distance;
}

// One mixture for every voice of the recording, trained on its speech (a background
// model), with the posteriors of its components for the frames the adapted margins look at:
// every step-th speech frame, at most kMostAdaptedFrames of them.
struct Background {
    DiagonalMixture model;
    std::size_t step = 1;
    std::vector<float> posteriors;  // looked-at frame x component
};

Background background(std::span<const float> frames, std::size_t dimension, const std::vector<int>& labels,
                      std::size_t k, const BlockWorkers& workers, const std::stop_token& stop) {
    constexpr std::size_t kMostAdaptedFrames = 60'000;
    const std::size_t n = labels.size();
    // As many frames of each speaker, so that no voice is the background by itself.
    std::vector<std::size_t> counts(k, 0), seen(k, 0);
    for (int label : labels) ++counts[static_cast<std::size_t>(label)];
    const std::size_t share = ViterbiResegmenter::kMaxTrainingFrames / k;
    std::vector<const float*> training;
    for (std::size_t i = 0; i < n; ++i) {
        const auto s = static_cast<std::size_t>(labels[i]);
        const std::size_t step = std::max<std::size_t>(1, counts[s] / share);
        if (seen[s]++ % step == 0) training.push_back(&frames[i * dimension]);
    }
    Background result;
    result.model = train(training, dimension, stop, ViterbiResegmenter::kBackgroundComponents);
    result.step = std::max<std::size_t>(1, (n + kMostAdaptedFrames - 1) / kMostAdaptedFrames);
    const std::size_t c = result.model.logWeights.size();
    const std::size_t looked = (n + result.step - 1) / result.step;
    result.posteriors.resize(looked * c);
    constexpr std::size_t kBlock = ViterbiResegmenter::kScoreBlockFrames;
    workers.run(
        (looked + kBlock - 1) / kBlock,
        [&](std::size_t block) {
            std::vector<double> scratch(c);
            for (std::size_t j = block * kBlock; j < std::min(looked, (block + 1) * kBlock); ++j) {
                const double total = result.model.logLikelihood(&frames[j * result.step * dimension], scratch);
                for (std::size_t m = 0; m < c; ++m)
                    result.posteriors[j * c + m] = static_cast<float>(std::exp(scratch[m] - total));
            }
        },
        stop);
    return result;
}

// [a * k + b]: the mean over a's frames of how much likelier a's model makes them than b's,
// where each speaker's model is the background model with its means moved towards the
// speaker's frames (MAP adaptation, means only). Two models adapted from one background
// differ where both speakers have frames of the same sounds, so what was said weighs less
// here than the voice does.
std::vector<double> adaptedMargins(std::span<const float> frames, std::size_t dimension, std::size_t k,
                                   const std::vector<int>& labels, const Background& ubm, const BlockWorkers& workers,
                                   const std::stop_token& stop) {
    const std::size_t c = ubm.model.logWeights.size();
    const std::size_t looked = ubm.posteriors.size() / c;
    std::vector<double> occupancy(k * c, 0.0), first(k * c * dimension, 0.0);
    for (std::size_t j = 0; j < looked; ++j) {
        const std::size_t i = j * ubm.step;
        const auto s = static_cast<std::size_t>(labels[i]);
        for (std::size_t m = 0; m < c; ++m) {
            const double g = ubm.posteriors[j * c + m];
            if (g < 1e-4) continue;
            occupancy[s * c + m] += g;
            double* sum = &first[(s * c + m) * dimension];
            for (std::size_t d = 0; d < dimension; ++d) sum[d] += g * frames[i * dimension + d];
        }
    }
    std::vector<DiagonalMixture> models(k, ubm.model);
    for (std::size_t s = 0; s < k; ++s)
        for (std::size_t m = 0; m < c; ++m)
            for (std::size_t d = 0; d < dimension; ++d)
                models[s].means[m * dimension + d] =
                    (first[(s * c + m) * dimension + d] + ViterbiResegmenter::kRelevance * ubm.model.means[m * dimension + d]) /
                    (occupancy[s * c + m] + ViterbiResegmenter::kRelevance);
    // Scored in fixed blocks of frames over the workers, each block summing apart; the
    // blocks' sums are added in their order, so any number of workers gives the same.
    constexpr std::size_t kBlock = ViterbiResegmenter::kScoreBlockFrames;
    const std::size_t blocks = (looked + kBlock - 1) / kBlock;
    std::vector<double> blockMargin(blocks * k * k, 0.0), blockOwned(blocks * k, 0.0);
    workers.run(
        blocks,
        [&](std::size_t block) {
            double* margin = &blockMargin[block * k * k];
            double* owned = &blockOwned[block * k];
            std::vector<double> scratch(c), score(k);
            for (std::size_t j = block * kBlock; j < std::min(looked, (block + 1) * kBlock); ++j) {
                const std::size_t i = j * ubm.step;
                const auto a = static_cast<std::size_t>(labels[i]);
                owned[a] += 1;
                for (std::size_t s = 0; s < k; ++s) score[s] = models[s].logLikelihood(&frames[i * dimension], scratch);
                for (std::size_t b = 0; b < k; ++b) margin[a * k + b] += score[a] - score[b];
            }
        },
        stop);
    std::vector<double> margin(k * k, 0.0), owned(k, 0.0);
    for (std::size_t block = 0; block < blocks; ++block) {
        for (std::size_t m = 0; m < k * k; ++m) margin[m] += blockMargin[block * k * k + m];
        for (std::size_t a = 0; a < k; ++a) owned[a] += blockOwned[block * k + a];
    }
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b) margin[a * k + b] /= std::max(1.0, owned[a]);
    return margin;
}

// The same for the voice's pitch: the squared distance of two speakers' mean log pitch
// over pieces, in units of its spread between a speaker's pieces. Pieces with too few
// voiced frames are left out.
std::vector<double> pitchDistances(std::span<const float> logPitch, std::size_t k, const std::vector<int>& labels) {
    constexpr std::size_t kPiece = 150;
    constexpr std::size_t kMinVoiced = 30;
    const std::size_t n = labels.size();
    std::vector<double> distance(k * k, 0.0);
    if (logPitch.size() != n) return distance;
    std::vector<double> sum(k, 0.0), square(k, 0.0), count(k, 0.0);
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = start;
        double pieceSum = 0;
        std::size_t voiced = 0;
        while (end < n && end - start < kPiece && labels[end] == labels[start]) {
            if (!std::isnan(logPitch[end])) {
                pieceSum += logPitch[end];
                ++voiced;
            }
            ++end;
        }
        if (voiced >= kMinVoiced) {
            const auto s = static_cast<std::size_t>(labels[start]);
            const double m = pieceSum / double(voiced);
            sum[s] += m;
            square[s] += m * m;
            count[s] += 1;
        }
        start = end;
    }
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) {
            if (!measurable(count[a], count[b])) continue;
            const double ma = sum[a] / count[a], mb = sum[b] / count[b];
            const double spread =
                pooledSpread(count[a], square[a] / count[a] - ma * ma, count[b], square[b] / count[b] - mb * mb, 1e-4);
            distance[a * k + b] = distance[b * k + a] = (ma - mb) * (ma - mb) / spread;
        }
    return distance;
}

// The two speakers told apart least surely, on a scale where 1 and more is apart. A pair is
// apart when either holds:
//  - their voices differ in kind: the smaller of the two mean frame margins (how much
//    likelier a's model makes a's frames than b's, and the reverse) times how many spreads
//    apart their 1.5-s pieces and their pitch lie, reaches kDistinctSeparation (a male and
//    a female voice: 200 and more; one voice split by what it said: under 80);
//  - their adapted margins both reach kMinAdaptedMargin (voices of one family).
// Both are means per frame or per piece, so they do not drift with the recording's length.
// A speaker with fewer than kMinSpeakerFrames frames goes first: its pieces and its
// adapted model rest on too little, so it stays only when its voice differs in kind from
// every other's, and otherwise joins the speaker it is least apart from.
Separation leastSeparatedPair(std::span<const float> frames, std::size_t dimension, std::span<const float> logPitch,
                              const Background& ubm, const std::vector<float>& scores, std::size_t k,
                              const std::vector<int>& labels, const BlockWorkers& workers,
                              const std::stop_token& stop) {
    const std::size_t n = labels.size();
    std::vector<double> margin(k * k, 0.0);  // [a * k + b]: sum over a's frames of score a - score b
    std::vector<std::size_t> owned(k, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<std::size_t>(labels[i]);
        ++owned[a];
        for (std::size_t b = 0; b < k; ++b) margin[a * k + b] += double(scores[i * k + a]) - scores[i * k + b];
    }
    auto mean = [&](std::size_t a, std::size_t b) { return owned[a] ? margin[a * k + b] / double(owned[a]) : 0.0; };
    const std::vector<double> distance = pieceDistances(frames, dimension, k, labels);
    const std::vector<double> pitchDistance = pitchDistances(logPitch, k, labels);
    auto inKind = [&](std::size_t a, std::size_t b) {
        return std::max(0.0, std::min(mean(a, b), mean(b, a))) * (distance[a * k + b] + pitchDistance[a * k + b]) /
               ViterbiResegmenter::kDistinctSeparation;
    };
    for (std::size_t a = 0; a < k; ++a) {
        if (owned[a] >= ViterbiResegmenter::kMinSpeakerFrames) continue;
        Separation nearest{a, a, std::numeric_limits<double>::infinity()};
        for (std::size_t b = 0; b < k; ++b)
            if (b != a && inKind(a, b) < nearest.value) nearest = {a, b, inKind(a, b)};
        if (nearest.value < 1 && nearest.a != nearest.b)
            return {std::min(a, nearest.b), std::max(a, nearest.b), -std::numeric_limits<double>::infinity()};
    }
    const std::vector<double> adapted = adaptedMargins(frames, dimension, k, labels, ubm, workers, stop);
    Separation least{0, 1, std::numeric_limits<double>::infinity()};
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) {
            const double apart = std::max(
                inKind(a, b), std::min(adapted[a * k + b], adapted[b * k + a]) / ViterbiResegmenter::kMinAdaptedMargin);
            if (apart < least.value) least = {a, b, apart};
        }
    return least;
}

// Speaker d leaves: its column goes, so the next Viterbi pass gives each of its frames to
// the likeliest of the others; the speakers after d move down one.
void dropSpeaker(std::vector<float>& scores, std::size_t k, std::size_t d, std::vector<int>& labels) {
    const std::size_t n = labels.size();
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t s = 0; s < k; ++s)
            if (s != d) scores[out++] = scores[i * k + s];
    scores.resize(n * (k - 1));
    for (int& label : labels) {
        if (label == static_cast<int>(d)) label = 0;  // a placeholder until that pass
        else if (label > static_cast<int>(d)) --label;
    }
}

}  // namespace

void ViterbiResegmenter::joinShortTurns(std::vector<int>& labels, const std::vector<std::size_t>& stretchStarts) {
    for (std::size_t s = 0; s < stretchStarts.size(); ++s) {
        const std::size_t begin = stretchStarts[s];
        const std::size_t end = s + 1 < stretchStarts.size() ? stretchStarts[s + 1] : labels.size();
        // Repeat until stable: a joined turn may make its neighbour's run longer.
        bool changed = true;
        while (changed) {
            changed = false;
            std::size_t runStart = begin;
            while (runStart < end) {
                std::size_t runEnd = runStart;
                while (runEnd < end && labels[runEnd] == labels[runStart]) ++runEnd;
                const bool whole = runStart == begin && runEnd == end;
                if (!whole && runEnd - runStart < kMinTurnFrames) {
                    const int neighbour = runStart > begin ? labels[runStart - 1] : labels[runEnd];
                    std::fill(labels.begin() + static_cast<std::ptrdiff_t>(runStart),
                              labels.begin() + static_cast<std::ptrdiff_t>(runEnd), neighbour);
                    changed = true;
                    break;
                }
                runStart = runEnd;
            }
        }
    }
}

std::vector<int> ViterbiResegmenter::resegment(std::span<const float> frames, std::size_t dimension,
                                               const std::vector<int>& labels, int speakers,
                                               const std::vector<std::size_t>& stretchStarts,
                                               const BlockWorkers& workers, std::stop_token stop,
                                               std::span<const float> logPitch) {
    const std::size_t n = labels.size();
    if (frames.size() != n * dimension) throw std::invalid_argument("Frames and labels differ in number.");
    if (speakers > 255) throw std::invalid_argument("Too many speakers to resegment.");
    if (speakers <= 1 || n == 0) {
        std::vector<int> result(labels);
        joinShortTurns(result, stretchStarts);
        return result;
    }
    const auto k = static_cast<std::size_t>(speakers);

    std::vector<float> scores = scoreFrames(frames, dimension, labels, k, workers, stop);
    std::vector<int> result = viterbi(scores, k, stop);
    joinShortTurns(result, stretchStarts);

    // Merging, on the scores at hand: of the two speakers told apart least surely, the one
    // with less speech leaves, and the Viterbi pass hands each of its frames to the likeliest
    // speaker that remains. Keeping the better of the two columns for a merged speaker
    // instead let a speaker that clustering had made of two voices' pieces lend its model to
    // the speaker it joined, which then took frames of the other voice and came closer to it
    // at every merge: ten minutes of three voices ended with the two male voices as one.
    const Background ubm = background(frames, dimension, result, k, workers, stop);
    std::size_t live = k;
    bool merged = false;
    while (live > 1) {
        throwIfStopRequested(stop);
        const auto [a, b, separation] = leastSeparatedPair(frames, dimension, logPitch, ubm, scores, live, result,
                                                                  workers, stop);
        if (separation >= 1) break;
        const auto ownedBy = [&](std::size_t s) { return std::count(result.begin(), result.end(), static_cast<int>(s)); };
        dropSpeaker(scores, live, ownedBy(a) >= ownedBy(b) ? b : a, result);
        --live;
        merged = true;
        result = viterbi(scores, live, stop);
        joinShortTurns(result, stretchStarts);
    }
    if (!merged) return result;
    // The speakers that remain, each modelled on all of its frames.
    scores = scoreFrames(frames, dimension, result, live, workers, stop);
    result = viterbi(scores, live, stop);
    joinShortTurns(result, stretchStarts);
    return result;
}

}  // namespace velory::diarization

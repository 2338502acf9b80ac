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
DiagonalMixture train(const std::vector<const float*>& frames, std::size_t dimension, const std::stop_token& stop) {
    DiagonalMixture model;
    model.dimension = dimension;
    const std::size_t n = frames.size();
    const std::size_t components = std::max<std::size_t>(1, std::min(ViterbiResegmenter::kComponents, n / 20));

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
                                               const BlockWorkers& workers, std::stop_token stop) {
    const std::size_t n = labels.size();
    if (frames.size() != n * dimension) throw std::invalid_argument("Frames and labels differ in number.");
    if (speakers > 255) throw std::invalid_argument("Too many speakers to resegment.");
    if (speakers <= 1 || n == 0) {
        std::vector<int> result(labels);
        joinShortTurns(result, stretchStarts);
        return result;
    }
    const auto k = static_cast<std::size_t>(speakers);

    std::vector<std::vector<const float*>> training(k);
    {
        std::vector<std::size_t> counts(k, 0);
        for (int label : labels) ++counts[static_cast<std::size_t>(label)];
        std::vector<std::size_t> seen(k, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto s = static_cast<std::size_t>(labels[i]);
            // Every step-th frame of the speaker when it has more than the cap.
            const std::size_t step = (counts[s] + kMaxTrainingFrames - 1) / kMaxTrainingFrames;
            if (seen[s]++ % step == 0) training[s].push_back(&frames[i * dimension]);
        }
    }
    std::vector<DiagonalMixture> models(k);
    workers.run(k, [&](std::size_t s) { models[s] = train(training[s], dimension, stop); }, stop);

    const std::size_t blocks = (n + kScoreBlockFrames - 1) / kScoreBlockFrames;
    std::vector<float> scores(n * k);
    workers.run(
        blocks,
        [&](std::size_t block) {
            std::vector<double> scratch(kComponents);
            const std::size_t end = std::min(n, (block + 1) * kScoreBlockFrames);
            for (std::size_t i = block * kScoreBlockFrames; i < end; ++i)
                for (std::size_t s = 0; s < k; ++s)
                    scores[i * k + s] = static_cast<float>(models[s].logLikelihood(&frames[i * dimension], scratch));
        },
        stop);

    std::vector<std::uint8_t> back(n * k);
    std::vector<double> score(k), next(k);
    for (std::size_t s = 0; s < k; ++s) score[s] = scores[s];
    for (std::size_t i = 1; i < n; ++i) {
        if (i % (kScoreBlockFrames * 10) == 0) throwIfStopRequested(stop);
        const auto bestPrevious = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
        for (std::size_t s = 0; s < k; ++s) {
            const double stay = score[s];
            const double change = score[bestPrevious] - kChangePenalty;
            const bool switched = change > stay;
            next[s] = (switched ? change : stay) + scores[i * k + s];
            back[i * k + s] = static_cast<std::uint8_t>(switched ? bestPrevious : s);
        }
        std::swap(score, next);
    }
    std::vector<int> result(n);
    auto state = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    for (std::size_t i = n; i-- > 0;) {
        result[i] = static_cast<int>(state);
        state = back[i * k + state];
    }
    joinShortTurns(result, stretchStarts);
    return result;
}

}  // namespace velory::diarization

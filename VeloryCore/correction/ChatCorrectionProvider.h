// ChatCorrectionProvider: the correction of the two cloud providers, which differ only in
// the chat client they build (endpoint, credential header, model). One call sends the
// mode's system prompt and the framed transcript with a token budget of four per input
// character plus 200 (at most 8192), repeats the request once after 0.25 s on a 5xx reply
// or a lost connection, and judges the reply: trimmed, empty or over-long replies give the
// input back, usable ones pass the repetition filter.
//
// Immutable after construction; correct() may run on many threads at once.
#pragma once

#include "VeloryCore/correction/ChatClient.h"
#include "VeloryCore/correction/TextCorrectionProvider.h"

#include <chrono>

namespace velory {

class ChatCorrectionProvider : public TextCorrectionProvider {
public:
    static constexpr double temperature = 0.2;
    static constexpr int maxRequestTokens = 8192;
    static constexpr std::chrono::milliseconds retryDelay{250};

    // Throws what the chat client throws (after the one retry), unchanged;
    // TruncatedCompletionError is not retried.
    TextCorrection correct(std::string_view text, CorrectionMode mode, std::string_view customPrompt,
                           const std::optional<std::string>& outputLanguage, std::span<const GlossaryEntry> glossary,
                           std::stop_token stop = {}) final;

    const ChatClient& client() const { return client_; }

protected:
    explicit ChatCorrectionProvider(ChatClient client) : client_(std::move(client)) {}
    // Checked before a request goes out (a blank text never gets that far).
    virtual void checkConfigured() const {}

private:
    const ChatClient client_;
};

}  // namespace velory

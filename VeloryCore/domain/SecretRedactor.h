// SecretRedactor: masks what could leak a credential or a private location before a text is
// shown or logged: API-key-like tokens and bearer tokens become "[REDACTED]"; URLs and paths
// under the temporary, system and user folders (including /home/NAME, /root and
// /run/user/UID, where a Linux user's name or id shows) become "[PATH]".
//
// Stateless; the expressions are compiled once per process and shared read-only, so
// redact() may be called from any thread at any time.
#pragma once

#include <string>
#include <string_view>

namespace velory {

class SecretRedactor {
public:
    SecretRedactor() = delete;

    // Applies the four masking rules in order, each to the output of the one before. Text
    // without anything to mask comes back byte for byte (invalid UTF-8 included); text with
    // a mask comes back as valid UTF-8, malformed sequences replaced by U+FFFD.
    static std::string redact(std::string_view text);
};

}  // namespace velory

#include "VeloryCore/domain/SecretRedactor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velory {
namespace {

struct RedactionCase {
    std::string input;
    std::string expected;
};

void expectAllRedacted(const std::vector<RedactionCase>& cases) {
    for (const RedactionCase& c : cases) {
        EXPECT_EQ(SecretRedactor::redact(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SecretRedactor, TextWithoutSecretsIsUnchanged) {
    expectAllRedacted({
        {"", ""},
        {"The request timed out after 60 seconds.", "The request timed out after 60 seconds."},
        {"音声ファイルが空です", "音声ファイルが空です"},
        {"ends with /var", "ends with /var"},
        {"/home alone", "/home alone"},
        {"/rooted/x and /runs/user/1 and /homework/x", "/rooted/x and /runs/user/1 and /homework/x"},
        {"Authorization: bearer abc.def", "Authorization: bearer abc.def"},
    });
}

TEST(SecretRedactor, MasksKeyLikeTokensWhereverTheirCharactersEnd) {
    expectAllRedacted({
        {"key-abc123def456", "[REDACTED]"},
        {"key-abc123def", "key-abc123def"},  // 9 characters after the prefix
        {"key-abc123defg", "[REDACTED]"},    // 10
        {"sk-proj_ABCdef123456789 rejected", "[REDACTED] rejected"},
        {"invalid key gsk_0123456789abcdefXYZ.", "invalid key [REDACTED]."},
        {"org-abcdefghijkl", "[REDACTED]"},
        {"xorg-abcdefghijkl", "xorg-abcdefghijkl"},  // tail of a longer word
        {"(key-abcdefghijkl-)", "([REDACTED])"},     // the hyphen is one of the token's characters
        {"キー: sk-abcdefghijklmnop です", "キー: [REDACTED] です"},
        // Japanese has no spaces: the key ends where its characters end, and it starts
        // after any letter that is not one of them.
        {"鍵はsk-abcdefghijklmnopです", "鍵は[REDACTED]です"},
        {"gsk_Q7xvABCDEFGHIJKLです。", "[REDACTED]です。"},
        {"éorg-abcdefghijkl", "é[REDACTED]"},
        {"sk-abcdefghijklmnop\u0301", "[REDACTED]\u0301"},
        {"a\u0301sk-AAAAAAAAAA", "a\u0301[REDACTED]"},  // a combining mark is no token character
        {"Bearer a\u0301sk-AAAAAAAAAA", "[REDACTED]\u0301[REDACTED]"},
        {"task-management-1234567", "task-management-1234567"},  // "sk-" inside a longer token
        {"SK-abcdefghijklmnop", "SK-abcdefghijklmnop"},
    });
}

TEST(SecretRedactor, MasksBearerTokensWithTheWordBearer) {
    expectAllRedacted({
        {"Authorization: Bearer abc.def-ghi_123", "Authorization: [REDACTED]"},
        {"Authorization: Bearer\t\tabc", "Authorization: [REDACTED]"},
        {"Bearer", "Bearer"},
        // The key rule runs first; its mask is not a token the bearer rule takes.
        {"Bearer sk-abcdefghijkl", "Bearer [REDACTED]"},
    });
}

TEST(SecretRedactor, MasksUrlsAndPrivatePaths) {
    expectAllRedacted({
        {"https://api.example.com/v1/chat?x=1 failed", "[PATH] failed"},
        {"http://127.0.0.1:8080/health", "[PATH]"},
        {"could not read (file:///tmp/recording.wav)", "could not read ([PATH])"},
        {"url='https://a.example/b' and \"http://c.example\"", "url='[PATH]' and \"[PATH]\""},
        {"/Users/alice/Library/x.db is locked", "[PATH] is locked"},
        {"/var/folders/ab/T/x /private/tmp/y /tmp/z", "[PATH] [PATH] [PATH]"},
        // A key inside a URL is masked first; the URL then goes whole.
        {"GET https://x.example/?key=key-abcdefghijkl", "GET [PATH]"},
        {"ftp://host/x", "ftp://host/x"},
    });
}

TEST(SecretRedactor, MasksLinuxUserPaths) {
    expectAllRedacted({
        {"open /home/alice/.local/share/velory/transcripts.db failed",
         "open [PATH] failed"},
        {"/home/alice", "[PATH]"},
        {"/root/.cache/velory/x.bin: No such file", "[PATH] No such file"},
        {"spool /run/user/1000/velory/spool.pcm full", "spool [PATH] full"},
        {"ファイル /home/太郎/録音.wav を開けません", "ファイル [PATH] を開けません"},
        {"(/home/bob/a b)", "([PATH] b)"},
    });
}

TEST(SecretRedactor, KeepsMalformedUtf8WhenNothingIsMasked) {
    const std::string malformed = "\xff\xfe abc \xed\xa0\x80 \xc3";
    EXPECT_EQ(SecretRedactor::redact(malformed), malformed);
    // Once something is masked the result is valid UTF-8: each malformed piece is U+FFFD.
    EXPECT_EQ(SecretRedactor::redact("\xff /tmp/x"), "\xef\xbf\xbd [PATH]");
}

}  // namespace
}  // namespace velory

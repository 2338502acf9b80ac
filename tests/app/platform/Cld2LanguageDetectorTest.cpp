// The dominant-language recognizer on CLD2 itself: the languages dictation and correction
// meet, mixed text, and texts that give no language (where CLD2's simple call would say
// English).
#include "VeloryCore/platform/cld2/Cld2LanguageDetector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velory {
namespace {

TEST(Cld2LanguageDetector, NamesTheDominantLanguageOrNone) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"今日は会議の議事録をまとめて、明日の午前中にチームへ共有する予定です。", "ja"},
        {"We will share the meeting notes with the team tomorrow morning after the review.", "en"},
        {"오늘 회의 내용을 정리해서 내일 아침에 팀원들에게 공유할 예정입니다.", "ko"},
        {"来週のリリースでは、Kubernetes と GitHub Actions の設定を見直して、デプロイの手順を簡単にします。", "ja"},
        {"", std::nullopt},
        {"12345 67890 2024", std::nullopt},
        {"   \n\t ", std::nullopt},
        {"\xff\xfe\xfd not text", std::nullopt},  // not UTF-8
    };
    const Cld2LanguageDetector detector;
    for (const Case& c : cases)
        EXPECT_EQ(detector.dominantLanguage(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace velory

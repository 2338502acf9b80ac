#include "VeloryCore/support/IcuText.h"

#include <unicode/uchar.h>

namespace velory::icutext {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isTrimmable(UChar32 c) {
    // The White_Space property is exactly the space separators plus U+0009..U+000D, U+0085,
    // U+2028 and U+2029.
    return u_isUWhiteSpace(c) != 0;
}

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end) {
        const UChar32 c = text.char32At(start);
        if (!isTrimmable(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        const UChar32 c = text.char32At(end - 1);
        if (!isTrimmable(c)) break;
        end -= U16_LENGTH(c);
    }
    return icu::UnicodeString(text, start, end - start);
}

}  // namespace velory::icutext

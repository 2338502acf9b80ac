// Small helpers shared by the text rules that work on ICU strings: conversion between the
// core's UTF-8 std::string and ICU's UTF-16 UnicodeString, the one trimming rule of the
// system, canonical equivalence, the regex backtrack limit and character iteration.
// Internal to VeloryCore: the public headers of the rules speak std::string only.
//
// Safe from any thread: shared ICU objects are immutable after their thread-safe creation,
// and the break iterator is one per thread.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velory::icutext {

// Malformed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence (ICU's rule).
// ICU strings hold fewer than 2^31 code units: longer input is cut there rather than
// misread.
icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

// True for the characters trimming removes: Unicode white space and line breaks (the
// space separators, tab, line feed to carriage return, U+0085, U+2028 and U+2029).
bool isTrimmable(UChar32 c);

// `text` without leading and trailing white space and line breaks.
icu::UnicodeString trimmed(const icu::UnicodeString& text);
// The same on the window [start, end) of `text`: moves the bounds inwards.
void trim(const icu::UnicodeString& text, int32_t& start, int32_t& end);

// ICU's canonical decomposition (NFD), a process-wide shared instance.
const icu::Normalizer2& nfd();

// A real character carries at most a few combining marks; Unicode's stream-safe format
// allows 30 in a row. ICU orders a segment's marks by insertion, which takes time
// quadratic in their number, so a longer run (only ever made to attack) is not reordered.
constexpr int32_t kMaxMarksPerSegment = 30;
// The end of the normalization segment (a character with the marks that attach to it)
// that starts at `start`; `marks` is set to the number of characters after the first.
int32_t segmentEnd(const icu::UnicodeString& text, int32_t start, int32_t& marks);
// `text` in canonical decomposition (NFD), except that a segment with more than
// kMaxMarksPerSegment marks is kept as it is. Linear in the length of the text.
icu::UnicodeString decomposed(const icu::UnicodeString& text);
// Canonical equivalence: a precomposed character equals its decomposed form (segments with
// more than kMaxMarksPerSegment marks compare as written).
bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b);

// Raises the matcher's backtrack memory limit to what an input of `inputLength` code units
// can need. ICU keeps an entry per repetition of a counted loop, and its default limit
// (8 MB) ends a search with an error part-way through a run of a few hundred thousand
// characters, which would leave a long token or loop untouched.
void fitBacktrackLimit(icu::RegexMatcher& matcher, int32_t inputLength);

// A character (extended grapheme cluster) break iterator owned by the calling thread. Each
// use starts with setText; nothing else on the thread may hold it across a call.
icu::BreakIterator& characterBreaks();

// The number of characters (extended grapheme clusters) of `text`.
std::size_t characterCount(const icu::UnicodeString& text);
// The last `count` characters of `text`; all of it when it has no more than that.
icu::UnicodeString lastCharacters(const icu::UnicodeString& text, std::size_t count);

}  // namespace velory::icutext

// Small helpers shared by the text rules that work on ICU strings: conversion between the
// core's UTF-8 std::string and ICU's UTF-16 UnicodeString, and the one trimming rule of the
// system. Internal to VeloryCore: the public headers of the rules speak std::string only.
//
// Pure functions, safe from any thread.
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace velory::icutext {

// Malformed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence (ICU's rule).
icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

// True for the characters trimming removes: Unicode white space and line breaks (the
// space separators, tab, line feed to carriage return, U+0085, U+2028 and U+2029).
bool isTrimmable(UChar32 c);

// `text` without leading and trailing white space and line breaks.
icu::UnicodeString trimmed(const icu::UnicodeString& text);

}  // namespace velory::icutext

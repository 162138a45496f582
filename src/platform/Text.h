// Text.h - text services: printf-style formatting, case mapping and the local date-time text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// One argument of Format: an integer, a text or a floating-point value.
using FormatArg = std::variant<int64_t, std::string, double>;

// Formats with %d (signed decimal), %x (hex), %s (text), %f, %% and the width/precision forms
// "%.2d" (at least two digits) and "%2.0f". An argument of the wrong kind or a missing argument
// is written as nothing; the function never raises.
std::string Format(const std::string& format, std::initializer_list<FormatArg> args);

// Upper-cases ASCII letters only; every other byte stays.
std::string UpperCaseAscii(std::string text);
// Lower-cases ASCII letters only.
std::string LowerCaseAscii(std::string text);
// Compares ignoring ASCII letter case.
bool SameTextAscii(const std::string& a, const std::string& b);
// The local date and time now: short date, a blank, long time ("2026-12-15 11:50:00").
std::string NowDateTimeText();

// The length of the UTF-8 sequence that starts at text[at] (1 to 4), or 0 when the bytes there
// are not one: a stray continuation byte, a sequence cut short, an overlong form, a surrogate or
// a value past U+10FFFF.
size_t Utf8SequenceLength(std::string_view text, size_t at);

// "1073741824", "512M", "2G", "64k": a byte count with an optional binary suffix. False when text
// is none of these (or overflows).
bool ParseByteCount(const std::string& text, uint64_t& bytes);

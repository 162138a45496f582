// Text.cpp - formatting, case mapping and the date-time text.
#include "platform/Text.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

// Parses "%[flags][width][.precision]conv" starting after '%'; returns the conversion character
// and fills the conversion text for snprintf.
char ParseConversion(const std::string& format, size_t& i, std::string& conversion) {
  // The '%' is put back because Format appends a length modifier and letter and passes the whole
  // to snprintf. For "%-8.2f" this holds "%-8.2" and 'f' is returned.
  conversion.assign(1, '%');
  while (i < format.size()) {
    const char c = format[i++];
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      conversion += c;
      continue;
    }
    return c;
  }
  return '\0';
}

// T must match the finished conversion exactly, since snprintf takes the value as an unchecked
// variable argument.
template <typename T>
std::string Printf(const std::string& conversion, T value) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
  if (n < 0) return {};
  // snprintf returns the length it wanted, not what it stored: a 200-character result is cut to
  // the 127 that fit.
  return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

// Each conversion other than "%%" uses up one argument, even when its type does not match and
// nothing is printed. Conversions left without an argument are dropped. "%.2f of %d" with 1.5 and
// 3 gives "1.50 of 3".
std::string Format(const std::string& format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size();) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    std::string conversion;
    const char conv = ParseConversion(format, i, conversion);
    if (conv == '%') {
      out += '%';
      continue;
    }
    if (conv == '\0' || next == args.end()) continue;
    const FormatArg& arg = *next++;
    switch (conv) {
      case 'd':
      case 'u':
        if (auto* v = std::get_if<int64_t>(&arg)) out += Printf(conversion + "lld", static_cast<long long>(*v));
        break;
      case 'x':
      case 'X':
        if (auto* v = std::get_if<int64_t>(&arg))
          out += Printf(conversion + (conv == 'x' ? "llx" : "llX"), static_cast<unsigned long long>(*v));
        break;
      case 's':
        // Strings are appended whole; width and precision have no effect on them.
        if (auto* v = std::get_if<std::string>(&arg)) out += *v;
        break;
      case 'f':
        if (auto* v = std::get_if<double>(&arg)) out += Printf(conversion + "f", *v);
        else if (auto* n = std::get_if<int64_t>(&arg)) out += Printf(conversion + "f", static_cast<double>(*n));
        break;
      default:
        break;
    }
  }
  return out;
}

// Bytes outside a to z pass unchanged, so multi-byte UTF-8 characters survive.
std::string UpperCaseAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string LowerCaseAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) { return UpperCaseAscii(a) == UpperCaseAscii(b); }

std::string NowDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

// Returns the byte length of the valid sequence starting at at, or 0 if it is malformed or cut
// off. at must lie inside text.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t value = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they are refused here.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = value << 6 | (next & 0x3F);
  }
  // Indexed by length, the least value that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Reads digits and an optional K, M or G as powers of 1024; bytes is set only on success. "512M"
// gives 512 << 20, or 536870912.
bool ParseByteCount(const std::string& text, uint64_t& bytes) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0) return false;
  unsigned shift = 0;
  if (i < text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      default: return false;
    }
    ++i;
    // "512MiB" and "512MB" read as "512M".
    if (i < text.size() && (text[i] == 'i' || text[i] == 'I')) ++i;
    if (i < text.size() && (text[i] == 'b' || text[i] == 'B')) ++i;
  }
  if (i != text.size()) return false;
  // Refuses a value whose top bits the shift would lose: 17179869183G still fits, 17179869184G
  // does not.
  if (shift > 0 && value > (UINT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}

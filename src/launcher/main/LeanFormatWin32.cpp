// LeanFormatWin32.cpp - the snprintf of the Windows launcher program: the printf conversions the
// project's code uses, without the C runtime's full formatter.
//
// mingw-w64 routes every snprintf of C++ code to __mingw_vsnprintf, whose formatter carries the
// long-double and wide-character machinery (about 24 KB of the i686 program; bench/README.md, "The
// Windows launcher's stub"). The launcher formats integers in decimal and hex, texts, and at most
// a percentage as a fixed-point number, so this one defines __mingw_vsnprintf for the launcher
// alone: flags - 0 + space #, width and precision (also as *), the lengths hh h l ll z j t L I64,
// and the conversions d i u o x X c s p f F %. A conversion it does not know is copied as written.
// %f is exact to the last digit up to 2^64 after scaling; larger values lose their low digits.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The output: counts every character, stores those that fit (one place kept for the terminator).
class TFormatSink {
public:
  TFormatSink(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
  void Put(char c) {
    if (count_ + 1 < size_) buffer_[count_] = c;
    ++count_;
  }
  void Repeat(char c, int times) {
    for (int i = 0; i < times; ++i) Put(c);
  }
  int Finish() {
    if (size_ > 0) buffer_[count_ < size_ ? count_ : size_ - 1] = '\0';
    return static_cast<int>(count_);
  }

private:
  char* buffer_;
  size_t size_;
  size_t count_ = 0;
};

struct TDirective {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  int precision = -1;  // none given
  int longs = 0;       // 0 int, 1 long, 2 long long (and the 64-bit and size lengths where they are wider)
  int halves = 0;      // h short, hh char
};

// Writes sign, prefix and digits padded to the directive's width.
void PutField(TFormatSink& out, const TDirective& directive, const char* sign, const char* digits, int length, int zeros) {
  const int used = static_cast<int>(std::strlen(sign)) + zeros + length;
  const int pad = directive.width > used ? directive.width - used : 0;
  if (!directive.left && !directive.zero) out.Repeat(' ', pad);
  for (const char* s = sign; *s != '\0'; ++s) out.Put(*s);
  if (!directive.left && directive.zero) out.Repeat('0', pad);
  out.Repeat('0', zeros);
  for (int i = 0; i < length; ++i) out.Put(digits[i]);
  if (directive.left) out.Repeat(' ', pad);
}

// The digits of value in base (10, 16 or 8), written at the end of text; returns where they start.
char* Digits(char* end, uint64_t value, unsigned base, bool upper) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* first = end;
  do {
    *--first = alphabet[value % base];
    value /= base;
  } while (value != 0);
  return first;
}

void PutInteger(TFormatSink& out, TDirective directive, uint64_t magnitude, bool negative, char conversion) {
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char text[24];
  char* end = text + sizeof text;
  char* first = Digits(end, magnitude, base, conversion == 'X');
  int length = static_cast<int>(end - first);
  if (directive.precision == 0 && magnitude == 0) length = 0;
  int zeros = directive.precision > length ? directive.precision - length : 0;
  if (directive.precision >= 0) directive.zero = false;
  const char* sign = negative ? "-" : directive.plus ? "+" : directive.space ? " " : "";
  if (base != 10) sign = "";
  if (directive.alternate && base == 16 && magnitude != 0) sign = conversion == 'X' ? "0X" : "0x";
  if (directive.alternate && base == 8 && zeros == 0) zeros = 1;
  PutField(out, directive, sign, end - length, length, zeros);
}

void PutFixed(TFormatSink& out, TDirective directive, double value, char conversion) {
  const bool negative = std::signbit(value);
  const char* sign = negative ? "-" : directive.plus ? "+" : directive.space ? " " : "";
  value = std::fabs(value);
  if (!std::isfinite(value)) {
    directive.zero = false;
    const char* word = std::isnan(value) ? (conversion == 'F' ? "NAN" : "nan") : (conversion == 'F' ? "INF" : "inf");
    PutField(out, directive, sign, word, 3, 0);
    return;
  }
  const int precision = directive.precision < 0 ? 6 : directive.precision > 17 ? 17 : directive.precision;
  const double scaled = std::round(value * std::pow(10.0, precision));
  char text[400];
  char* end = text + sizeof text;
  char* first = end;
  if (scaled < 18446744073709551615.0) {
    first = Digits(end, static_cast<uint64_t>(scaled), 10, false);
  } else {  // beyond 64 bits: the digits of the scaled value one by one, from the low end
    for (double rest = scaled; rest >= 1.0 && first > text + 2; rest = std::floor(rest / 10.0))
      *--first = static_cast<char>('0' + static_cast<int>(std::fmod(rest, 10.0)));
  }
  // At least one digit before the point, then the point and precision digits after it.
  while (end - first < precision + 1) *--first = '0';
  char digits[sizeof text + 1];
  const int whole = static_cast<int>(end - first) - precision;
  std::memcpy(digits, first, static_cast<size_t>(whole));
  int length = whole;
  if (precision > 0 || directive.alternate) digits[length++] = '.';
  std::memcpy(digits + length, first + whole, static_cast<size_t>(precision));
  length += precision;
  PutField(out, directive, sign, digits, length, 0);
}

// Reads a number or a '*' argument at *format.
int ReadCount(const char*& format, va_list& arguments) {
  if (*format == '*') {
    ++format;
    return va_arg(arguments, int);
  }
  int value = 0;
  while (*format >= '0' && *format <= '9') value = value * 10 + (*format++ - '0');
  return value;
}

// Parses flags, width, precision and length after a '%'.
TDirective ReadDirective(const char*& format, va_list& arguments) {
  TDirective directive;
  for (;; ++format) {
    if (*format == '-') directive.left = true;
    else if (*format == '0') directive.zero = true;
    else if (*format == '+') directive.plus = true;
    else if (*format == ' ') directive.space = true;
    else if (*format == '#') directive.alternate = true;
    else break;
  }
  directive.width = ReadCount(format, arguments);
  if (directive.width < 0) {
    directive.left = true;
    directive.width = -directive.width;
  }
  if (*format == '.') {
    ++format;
    directive.precision = ReadCount(format, arguments);
  }
  for (;; ++format) {
    if (*format == 'h') ++directive.halves;
    else if (*format == 'l') ++directive.longs;
    else if (*format == 'z' || *format == 't') directive.longs = sizeof(size_t) > sizeof(long) ? 2 : 1;
    else if (*format == 'j' || *format == 'L') directive.longs = 2;
    else if (std::strncmp(format, "I64", 3) == 0) { directive.longs = 2; format += 2; }
    else if (std::strncmp(format, "I32", 3) == 0) { directive.longs = 0; format += 2; }
    else if (*format == 'I') directive.longs = sizeof(size_t) > sizeof(long) ? 2 : 1;
    else break;
  }
  if (directive.left) directive.zero = false;
  return directive;
}

int64_t SignedArgument(const TDirective& directive, va_list& arguments) {
  if (directive.longs >= 2) return va_arg(arguments, long long);
  if (directive.longs == 1) return va_arg(arguments, long);
  const int value = va_arg(arguments, int);
  return directive.halves == 1 ? static_cast<short>(value) : directive.halves >= 2 ? static_cast<signed char>(value) : value;
}

uint64_t UnsignedArgument(const TDirective& directive, va_list& arguments) {
  if (directive.longs >= 2) return va_arg(arguments, unsigned long long);
  if (directive.longs == 1) return va_arg(arguments, unsigned long);
  const unsigned value = va_arg(arguments, unsigned);
  return directive.halves == 1 ? static_cast<unsigned short>(value) : directive.halves >= 2 ? static_cast<unsigned char>(value) : value;
}

// One conversion; false for one this formatter does not know.
bool PutConversion(TFormatSink& out, const TDirective& directive, char conversion, va_list& arguments) {
  switch (conversion) {
    case 'd':
    case 'i': {
      const int64_t value = SignedArgument(directive, arguments);
      PutInteger(out, directive, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), value < 0, 'd');
      return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      PutInteger(out, directive, UnsignedArgument(directive, arguments), false, conversion);
      return true;
    case 'p': {
      TDirective pointer = directive;
      pointer.precision = 2 * static_cast<int>(sizeof(void*));
      PutInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(arguments, void*)), false, 'X');
      return true;
    }
    case 'c': {
      const char c = static_cast<char>(va_arg(arguments, int));
      TDirective text = directive;
      text.zero = false;
      PutField(out, text, "", &c, 1, 0);
      return true;
    }
    case 's': {
      const char* text = va_arg(arguments, const char*);
      if (text == nullptr) text = "(null)";
      int length = 0;
      while (text[length] != '\0' && (directive.precision < 0 || length < directive.precision)) ++length;
      TDirective field = directive;
      field.zero = false;
      PutField(out, field, "", text, length, 0);
      return true;
    }
    case 'f':
    case 'F':
      PutFixed(out, directive, directive.longs == 2 ? static_cast<double>(va_arg(arguments, long double)) : va_arg(arguments, double),
               conversion);
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  TFormatSink out(buffer, size);
  va_list rest;
  va_copy(rest, arguments);
  while (*format != '\0') {
    if (*format != '%') {
      out.Put(*format++);
      continue;
    }
    const char* start = format++;
    if (*format == '%') {
      out.Put(*format++);
      continue;
    }
    const TDirective directive = ReadDirective(format, rest);
    const char conversion = *format;
    if (conversion != '\0') ++format;
    if (!PutConversion(out, directive, conversion, rest))
      for (const char* c = start; c < format; ++c) out.Put(*c);
  }
  va_end(rest);
  return out.Finish();
}

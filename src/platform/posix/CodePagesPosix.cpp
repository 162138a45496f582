// CodePagesPosix.cpp - code page 437 and Windows-1252 to UTF-8, the POSIX system code page, and
// any other code page through iconv.
#include <cerrno>
#include <cstdint>
#include <iconv.h>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace {

// Unicode code points of bytes 0x80..0xFF in code page 437.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Unicode code points of bytes 0x80..0x9F in Windows-1252 (0xA0..0xFF equal Latin-1).
constexpr uint16_t kCp1252C1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Encodes code points up to U+FFFF in one to three bytes. There is no four-byte form, which is
// enough because both tables hold 16-bit values. U+20AC becomes E2 82 AC: the top 4 bits, then two
// groups of 6.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool AreFileApisAnsi() { return true; }

// The result is UTF-8, whatever the name says. Byte 0x82 reads entry 2 of the table, U+00E9, and
// is written as C3 A9, so the result can outgrow the reserved size.
std::string OemToAnsi(const std::string& oem) {
  std::string out;
  out.reserve(oem.size());
  for (unsigned char c : oem) AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
  return out;
}

std::string Cp1252ToSystem(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Only 0x80 to 0x9F need the table; from 0xA0 on, the byte value is the code point. The five
  // bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to themselves, so no byte is dropped.
  for (unsigned char c : text) AppendUtf8(out, (c >= 0x80 && c < 0xA0) ? kCp1252C1[c - 0x80] : c);
  return out;
}

namespace {

// A name of digits only gets the prefix iconv expects, so "866" becomes "CP866"; anything else,
// such as "KOI8-R", passes unchanged.
std::string IconvName(const std::string& codePage) {
  const bool number = !codePage.empty() && codePage.find_first_not_of("0123456789") == std::string::npos;
  return number ? "CP" + codePage : codePage;
}

// An iconv conversion descriptor closed at the end of its scope.
class TIconv {
public:
  explicit TIconv(const std::string& codePage) : cd_(::iconv_open("UTF-8", IconvName(codePage).c_str())) {}
  ~TIconv() {
    // A failed iconv_open returns -1 cast to the descriptor type, not null, and such a value must
    // not be closed.
    if (Valid()) ::iconv_close(cd_);
  }
  // A copy would close the same descriptor a second time.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

private:
  iconv_t cd_;
};

}  // namespace

bool CodePageAvailable(const std::string& codePage) { return TIconv(codePage).Valid(); }

std::string CodePageToSystem(const std::string& text, const std::string& codePage) {
  TIconv converter(codePage);
  if (!converter.Valid()) throw Exception("The code page \"" + codePage + "\" is not available");
  std::string out;
  // The extra 16 bytes keep the buffer from being empty or tiny for short text, and leave room for
  // the final flush.
  std::string buffer(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* o = buffer.data();
    size_t oLeft = buffer.size();
    // iconv moves in and inLeft past what it consumed and o past what it wrote, so output made
    // before an error is still appended below.
    const size_t result = ::iconv(converter.Get(), &in, &inLeft, &o, &oLeft);
    out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
    // E2BIG only means that the buffer filled up. Its content has been taken, so the next round
    // goes on from the same input position with the whole buffer free.
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // An invalid or incomplete sequence: one replacement character for its first byte.
    out += "\xEF\xBF\xBD";
    // Stepping over one byte guarantees progress; without it the same bad byte would fail forever.
    // The bytes after it are tried again as the start of a new sequence.
    ++in;
    --inLeft;
    ::iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  // A last call without input writes out whatever the converter still holds back, which would
  // otherwise be missing from the end of the text.
  char* o = buffer.data();
  size_t oLeft = buffer.size();
  ::iconv(converter.Get(), nullptr, nullptr, &o, &oLeft);
  out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
  return out;
}

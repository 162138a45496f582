// LeanRuntimeWin32.cpp - the parts of the C++ runtime that the Windows launcher program brings
// itself instead of taking libstdc++'s: the handler for an exception nothing catches, and the
// helpers the standard containers call to throw their errors.
//
// libstdc++'s versions are correct but heavy in a static program: its terminate handler writes the
// exception's demangled name to standard error (the demangler and formatted printing, about 48 KB
// of the i686 program), and its throw helpers build std::logic_error and std::runtime_error, whose
// message strings bring the whole copy-on-write std::string of the old ABI (about 50 KB). The
// launcher is a GUI program with no standard error to read, and its code catches these errors only
// as std::exception (or not at all), so ending at once and throwing a small std::exception with the
// same message do the same job. bench/README.md ("The Windows launcher's stub") has the sizes.
// A helper libstdc++ adds later and that is not defined here still comes from libstdc++, and the
// link then fails with "multiple definition" for the ones here: add it here.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// An error of the standard library: its message, formatted once into a fixed buffer.
class TLibraryError : public std::exception {
public:
  explicit TLibraryError(const char* text) { Put(text); }
  TLibraryError(const char* format, std::va_list arguments) { Format(format, arguments); }
  const char* what() const noexcept override { return text_; }
  void PutDecimal(uint64_t value);

private:
  void Put(const char* text) {
    for (; *text != '\0' && at_ + 1 < sizeof text_; ++text) text_[at_++] = *text;
  }
  // The helpers' formats use %zu, %lu and %s only; anything else is copied as it stands.
  void Format(const char* format, std::va_list arguments);

  char text_[256] = {};
  size_t at_ = 0;
};

void TLibraryError::PutDecimal(uint64_t value) {
  char digits[21];
  char* first = digits + sizeof digits - 1;
  *first = '\0';
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Put(first);
}

void TLibraryError::Format(const char* format, std::va_list arguments) {
  for (const char* p = format; *p != '\0' && at_ + 1 < sizeof text_; ++p) {
    if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
      PutDecimal(va_arg(arguments, size_t));
      p += 2;
    } else if (p[0] == '%' && p[1] == 'l' && p[2] == 'u') {
      PutDecimal(va_arg(arguments, unsigned long));
      p += 2;
    } else if (p[0] == '%' && p[1] == 's') {
      Put(va_arg(arguments, const char*));
      ++p;
    } else {
      text_[at_++] = *p;
    }
  }
}

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_logic_error(const char* text) { throw TLibraryError(text); }
void __throw_invalid_argument(const char* text) { throw TLibraryError(text); }
void __throw_length_error(const char* text) { throw TLibraryError(text); }
void __throw_out_of_range(const char* text) { throw TLibraryError(text); }
void __throw_runtime_error(const char* text) { throw TLibraryError(text); }

void __throw_out_of_range_fmt(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  TLibraryError error(format, arguments);
  va_end(arguments);
  throw error;
}

// std::system_error's category and text are left out: the message names the code alone.
void __throw_system_error(int code) {
  TLibraryError error(code < 0 ? "system error -" : "system error ");
  error.PutDecimal(code < 0 ? 0 - static_cast<int64_t>(code) : code);
  throw error;
}

}  // namespace std

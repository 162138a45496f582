// ZipKitJson.h - JSON output of zipkit's machine-readable reports (list --json, test --json).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builds one JSON value by appending; the caller decides the structure. Strings are written as
// JSON strings with every control character escaped; bytes that are not valid UTF-8 become
// U+FFFD, so the output always parses. The raw bytes of a name go beside it with Hex().
class TZipKitJson {
 public:
  TZipKitJson& BeginObject();
  TZipKitJson& EndObject();
  TZipKitJson& BeginArray(std::string_view key = {});
  TZipKitJson& EndArray();
  // Starts an object as the value of key inside an object (an element of an array when key is empty).
  TZipKitJson& BeginObject(std::string_view key);
  TZipKitJson& String(std::string_view key, std::string_view value);
  TZipKitJson& Number(std::string_view key, std::uint64_t value);
  TZipKitJson& Bool(std::string_view key, bool value);
  TZipKitJson& Null(std::string_view key);

  const std::string& Text() const { return text_; }

 private:
  void Key(std::string_view key);
  std::string text_;
  bool needComma_ = false;
};

// The JSON string for text (quotes included).
std::string JsonString(std::string_view text);
// The bytes of text as lower-case hexadecimal digits, two per byte.
std::string Hex(std::string_view bytes);

// ZipKitJson.cpp - JSON output of zipkit's machine-readable reports.
#include "ZipKitJson.h"

#include <cstdio>

#include "platform/Text.h"

// Builds JSON text by appending to one string: each value method first calls Key, which writes a
// pending comma and the key, then adds the value. The single flag needComma_ serves every nesting
// depth, because an opening bracket clears it and a closing one sets it. Callers must pair the
// brackets and pass a key inside objects. JsonString quotes both keys and values; Hex works apart
// from the builder.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8SequenceLength(text, i);
    // Length 0 marks a byte that starts no valid sequence. That byte alone is replaced and the
    // scan resumes at the next one.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// An empty key writes only the comma, as array elements and the outermost value need.
void TZipKitJson::Key(std::string_view key) {
  if (needComma_) text_ += ',';
  if (!key.empty()) {
    text_ += JsonString(key);
    text_ += ':';
  }
  needComma_ = true;
}

TZipKitJson& TZipKitJson::BeginObject() { return BeginObject({}); }

TZipKitJson& TZipKitJson::BeginObject(std::string_view key) {
  Key(key);
  text_ += '{';
  needComma_ = false;
  return *this;
}

TZipKitJson& TZipKitJson::EndObject() {
  text_ += '}';
  needComma_ = true;
  return *this;
}

TZipKitJson& TZipKitJson::BeginArray(std::string_view key) {
  Key(key);
  text_ += '[';
  needComma_ = false;
  return *this;
}

TZipKitJson& TZipKitJson::EndArray() {
  text_ += ']';
  needComma_ = true;
  return *this;
}

TZipKitJson& TZipKitJson::String(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

TZipKitJson& TZipKitJson::Number(std::string_view key, std::uint64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

TZipKitJson& TZipKitJson::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

TZipKitJson& TZipKitJson::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

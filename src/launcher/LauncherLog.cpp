// LauncherLog.cpp - the log of /LOG=path: one line per step, message, member failure and end.
#include "launcher/LauncherLog.h"

#include <ctime>
#include <exception>

#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &now);
#else
  ::localtime_r(&now, &local);
#endif
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A line break inside a text (the message boxes break lines at CR) would start a line of its own.
std::string OnOneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

TLauncherLog::TLauncherLog() = default;

TLauncherLog::TLauncherLog(const std::string& path) {
  if (path.empty()) return;
  try {
    if (FileExists(path)) file_ = std::make_unique<TFileStream>(path, fmOpenWrite | fmShareDenyNone);
    else file_ = std::make_unique<TFileStream>(path, fmCreate);
  } catch (const std::exception&) {
    file_.reset();
  }
}

TLauncherLog::~TLauncherLog() = default;

void TLauncherLog::Write(const std::string& kind, const std::string& text) {
  if (!file_) return;
  const std::string line = Now() + "\t" + kind + "\t" + OnOneLine(text) + kLineEnd;
  try {
    file_->Seek(0, soEnd);  // after what another copy may have added meanwhile
    file_->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
  } catch (const std::exception&) {
    // A full disk or a vanished share ends the log, not the installation.
  }
}

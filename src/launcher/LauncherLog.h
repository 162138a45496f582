// LauncherLog.h - the log of /LOG=path: one line per step, message, member failure and end.
#pragma once

#include <memory>
#include <string>

class TStream;

// Each line is "YYYY-MM-DD HH:MM:SS", a tab, the kind of line, a tab and its text, in UTF-8 on
// Windows (the system code page elsewhere), ended by CR LF on Windows and LF elsewhere; a line
// break inside a text becomes a space. Kinds: "launcher" (the program and its arguments), "step"
// (each status text the window shows, once), "member" (a member that failed and why), "message"
// and "error" (the texts of message and error boxes, shown or not), "setup" (the setup program
// started, and its end with its exit code), "exit" (the launcher's exit code).
// Lines are appended: a file that exists is kept, so a second copy given the same path adds to the
// first copy's log instead of wiping it. A log that cannot be opened is left out; the run goes on.
class TLauncherLog {
public:
  // A log that writes nothing.
  TLauncherLog();
  // Opens (making it when missing) the file at `path`; an empty path writes nothing.
  explicit TLauncherLog(const std::string& path);
  ~TLauncherLog();
  TLauncherLog(const TLauncherLog&) = delete;
  TLauncherLog& operator=(const TLauncherLog&) = delete;

  // Whether lines go anywhere.
  bool IsOpen() const { return file_ != nullptr; }
  void Write(const std::string& kind, const std::string& text);

private:
  std::unique_ptr<TStream> file_;
};

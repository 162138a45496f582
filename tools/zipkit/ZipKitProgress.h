// ZipKitProgress.h - the progress bar zipkit draws on standard error when it is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ZipKitRemote.h"

class TProgressBar {
public:
  TProgressBar(std::FILE* err, bool enabled) : err_(err), enabled_(enabled) {}

  // Redraws the bar at percent with the (escaped) name beside it.
  void Show(uint8_t percent, const std::string& name) {
    if (!enabled_) return;
    const int width = 30;
    const int filled = percent * width / 100;
    // An archive at a URL: the bytes fetched so far follow (ZipKitRemote).
    std::fprintf(err_, "\r[%s%s] %3d%% %.40s%s", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), percent, name.c_str(), FetchedText().c_str());
    std::fflush(err_);
    shown_ = true;
  }
  // Ends the bar's line, so that a message starts on a line of its own.
  void End() {
    if (!shown_) return;
    std::fputc('\n', err_);
    shown_ = false;
  }

private:
  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
};

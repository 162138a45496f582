// ZipKitPassword.h - zipkit's password questions on the terminal (typed without echo). The library
// decides when to ask and how often; this says which member it is for, and whether an answer
// typed earlier turned out wrong.
#pragma once

#include <functional>
#include <string>

class TTerminalPasswords {
public:
  // beforeQuestion: run before each prompt (the progress bar ends its line).
  explicit TTerminalPasswords(std::function<void()> beforeQuestion) : beforeQuestion_(std::move(beforeQuestion)) {}

  // Asks for the password of the member shown as shownName; empty when the question is declined
  // or the input has ended (then nothing more is asked in this run).
  std::string Ask(const std::string& shownName);

private:
  std::function<void()> beforeQuestion_;
  bool typedBefore_ = false;  // an answer was typed: a new question means it was wrong
  bool ended_ = false;
};

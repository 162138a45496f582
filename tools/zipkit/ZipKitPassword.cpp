// ZipKitPassword.cpp - zipkit's password questions on the terminal.
#include "ZipKitPassword.h"

#include "platform/Terminal.h"

std::string TTerminalPasswords::Ask(const std::string& shownName) {
  if (ended_) return {};
  if (beforeQuestion_) beforeQuestion_();
  const std::string prompt = (typedBefore_ ? "wrong password; " : "") + std::string("password for ") + shownName + ": ";
  std::string typed;
  if (!ReadSecretLine("zipkit: " + prompt, typed)) ended_ = true;  // end of input: no more questions
  if (!typed.empty()) typedBefore_ = true;
  return typed;
}

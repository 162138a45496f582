// ZipKitPassword.h - where zipkit's passwords come from: the command line, or else a question on
// the terminal (typed without echo), asked again a few times while the answer is wrong. The
// component keeps the last answer, so it serves the following members without a new question.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TPasswordSource {
public:
  // Shows a prompt and reads one line; false when nothing could be read (end of input).
  using TAsk = std::function<bool(const std::string& prompt, std::string& answer)>;

  // given: the -p password (empty when none); ask: the terminal's question, or empty off a
  // terminal; retries: the component's number of requests per member after a wrong password.
  TPasswordSource(std::string given, TAsk ask, uint8_t retries);

  // A new member. Its shown name goes into the prompt. The old methods (1 to 6) ask once more
  // after their last try and never try that answer, so they get one question fewer.
  void BeginMember(const std::string& shownName, uint16_t method);

  // Answers the component's request for a (new) password.
  void Answer(std::string& answer);

  // Whether a password was tried for the current member (given on the command line, typed now
  // or kept from an earlier member).
  bool PasswordTried() const { return !given_.empty() || !current_.empty(); }
  // Whether a missing password is asked for rather than reported.
  bool CanPrompt() const { return given_.empty() && static_cast<bool>(ask_); }

private:
  std::string given_;
  TAsk ask_;
  uint8_t retries_;
  std::string current_;  // the password the component holds now, as far as it came from here
  std::string memberName_;
  int questionLimit_ = 0;
  int questions_ = 0;
  bool declined_ = false;
};

// ZipKitPassword.cpp - the password answers of the zipkit command.
#include "ZipKitPassword.h"

#include <utility>

TPasswordSource::TPasswordSource(std::string given, TAsk ask, uint8_t retries)
    : given_(std::move(given)), ask_(std::move(ask)), retries_(retries) {}

void TPasswordSource::BeginMember(const std::string& shownName, uint16_t method) {
  memberName_ = shownName;
  const bool asksAfterLastTry = method >= 1 && method <= 6;
  questionLimit_ = asksAfterLastTry ? retries_ - 1 : retries_;
  questions_ = 0;
  declined_ = false;
}

void TPasswordSource::Answer(std::string& answer) {
  if (!given_.empty()) {
    answer = given_;  // asked again, the command line's answer stays the same
    return;
  }
  // An empty answer would make the component cancel the whole run; a member whose question is
  // declined or used up gets the password it already failed with, so it fails alone.
  if (!ask_ || declined_ || questions_ >= questionLimit_) {
    answer = current_;
    return;
  }
  const std::string prompt = (current_.empty() ? "" : "wrong password; ") + std::string("password for ") + memberName_ + ": ";
  ++questions_;
  std::string typed;
  if (!ask_(prompt, typed)) ask_ = nullptr;  // end of input: no more questions in this run
  if (typed.empty()) {
    declined_ = true;
    answer = current_;
    return;
  }
  current_ = typed;
  answer = typed;
}

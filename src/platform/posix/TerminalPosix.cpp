// TerminalPosix.cpp - terminal queries and the no-echo password read on POSIX (termios).
#include "platform/Terminal.h"

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "platform/InterruptCleanup.h"

namespace {

void Unlink(const char* path) { ::unlink(path); }

// The settings to restore when a signal ends the program while echo is off.
struct termios savedSettings;
volatile sig_atomic_t echoIsOff = 0;

const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];

// Restores the terminal and removes the listed files, then lets the signal do what it would have done.
void RestoreAndResignal(int signal) {
  if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  echoIsOff = 0;
  ForEachFileToRemoveOnInterrupt(Unlink);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Exchanged, so that of two signals handled at once on two threads exactly one is the first.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

void NoteInterrupt(int signal) {
  if (interrupted.exchange(1) != 0) {
    ForEachFileToRemoveOnInterrupt(Unlink);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

// Writes the whole text to a descriptor; a failure only loses the prompt.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The prompt goes to the terminal itself, so that it is seen even when standard error is
// redirected; standard error serves when the terminal cannot be opened.
class TPromptChannel {
public:
  TPromptChannel() : fd_(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
  ~TPromptChannel() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(const std::string& text) const { WriteAll(fd_ >= 0 ? fd_ : STDERR_FILENO, text); }

private:
  int fd_;
};

// Reads up to the end of the line, byte by byte, so that nothing after it is taken from the input.
bool ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 0) return !line.empty();
    if (n < 0) return false;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

namespace {

bool ReadTerminalLine(const std::string& prompt, std::string& line, bool hideTyping) {
  line.clear();
  if (!InputIsTerminal()) return false;
  struct termios settings {};
  if (::tcgetattr(STDIN_FILENO, &settings) != 0) return false;
  struct sigaction restoring {}, previous[kSignalCount];
  restoring.sa_handler = RestoreAndResignal;
  sigemptyset(&restoring.sa_mask);
  savedSettings = settings;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kRestoringSignals[i], &restoring, &previous[i]);
  if (hideTyping) {
    struct termios silent = settings;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ICANON;
    // TCSANOW rather than TCSAFLUSH: an answer typed ahead of the prompt is kept, as it is typed.
    echoIsOff = ::tcsetattr(STDIN_FILENO, TCSANOW, &silent) == 0;
  }
  // Echo is off before the prompt shows, so an answer typed as soon as it is seen stays hidden.
  const TPromptChannel channel;
  channel.Write(prompt);
  const bool read = ReadLine(line);
  if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  echoIsOff = 0;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kRestoringSignals[i], &previous[i], nullptr);
  if (hideTyping) channel.Write("\n");  // the Enter key's line feed was not echoed
  return read;
}

}  // namespace

bool ReadSecretLine(const std::string& prompt, std::string& line) { return ReadTerminalLine(prompt, line, true); }

bool ReadAnswerLine(const std::string& prompt, std::string& line) { return ReadTerminalLine(prompt, line, false); }

void CatchInterrupts() {
  struct sigaction noting {};
  noting.sa_handler = NoteInterrupt;
  sigemptyset(&noting.sa_mask);
  noting.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &noting, nullptr);
}

bool Interrupted() { return interrupted.load() != 0; }

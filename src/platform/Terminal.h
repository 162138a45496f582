// Terminal.h - the console a command-line program talks to: whether a stream is an interactive
// terminal, asking it for a secret (a password) without showing what is typed, and interrupts.
#pragma once

#include <cstdio>
#include <string>

// Whether the stream writes to or reads from an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Whether standard input is an interactive terminal, so that a question can be answered.
bool InputIsTerminal();

// Shows the prompt on the terminal and reads one line from standard input with echo turned off,
// restoring the terminal afterwards (also when the program is interrupted meanwhile). The line
// comes without its end-of-line characters. False when standard input is no terminal, at end of
// input or on a read error.
bool ReadSecretLine(const std::string& prompt, std::string& line);
// The same with echo on, for a question whose answer may be seen (an interrupt meanwhile ends the
// program as during ReadSecretLine).
bool ReadAnswerLine(const std::string& prompt, std::string& line);

// From now on an interrupt (Ctrl-C, or a request to terminate) is only noted, so that the program
// can stop cleanly at its next look at Interrupted(); a second interrupt ends it at once. While a
// secret is read, an interrupt ends the program as before. An interrupt that ends the program
// first removes the files listed with RemoveOnFatalInterrupt (InterruptCleanup.h).
void CatchInterrupts();
bool Interrupted();

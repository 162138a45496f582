// ZipKitMessages.h - member names and the library's words made safe to print on a terminal.
#pragma once

#include <string>

// Every text that may quote an archive (names, link targets, comments, the reasons the library
// gives about a member) goes through this before it is shown.
// A member name as it may go to a terminal: control characters are shown as unzip shows them,
// "^[" for escape, "^M" for carriage return, "^J" for line feed, "^?" for delete; the C1 controls
// (U+0080 to U+009F, which some terminals obey) as "\u009b".
std::string EscapedName(const std::string& name);

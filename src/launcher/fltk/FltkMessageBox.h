// FltkMessageBox.h - the modal message box of the FLTK window part: text, one OK button, centred.
#pragma once

#include <string>

enum class TFltkBoxIcon { Plain, Stop };

// Shows a modal box titled `title` and returns once it is dismissed (OK, Enter, Escape or closing
// it). Lone CRs and CR LF pairs of `text` break lines, as they do in a Windows message box.
void ShowFltkMessageBox(const std::string& title, const std::string& text, TFltkBoxIcon icon);

// Text for an FLTK label: line breaks as above, '@' doubled so it is never read as a symbol.
std::string FltkLabelText(const std::string& text);

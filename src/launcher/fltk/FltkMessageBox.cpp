// FltkMessageBox.cpp - the modal message box of the FLTK window part.
#include "launcher/fltk/FltkMessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

namespace {

// Shows a modal message window sized to its text and runs its own event loop until that window
// closes. FltkLabelText first turns the text into label form, and the same string is then measured
// and displayed, so the window fits it. The button callback only hides the window, which is what
// lets ShowFltkMessageBox return.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kFontSize = 12;

void Dismiss(Fl_Widget* widget, void*) { widget->window()->hide(); }

}  // namespace

std::string FltkLabelText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, so "a\r\nb" gives one line break, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '@') {
      out += "@@";
    } else {
      out += c;
    }
  }
  return out;
}

void ShowFltkMessageBox(const std::string& title, const std::string& text, TFltkBoxIcon icon) {
  fl_open_display();  // the guard's box comes before the application object opens the display
  const std::string label = FltkLabelText(text);
  // fl_measure works with the current font, so this must stay the font and size the message label
  // uses.
  fl_font(FL_HELVETICA, kFontSize);
  int textWidth = 0;
  int textHeight = 0;
  // A width of 0 on entry means no wrapping, and the final 1 makes "@@" measure as the single @
  // that is drawn.
  fl_measure(label.c_str(), textWidth, textHeight, 1);
  const int textLeft = kMargin + (icon == TFltkBoxIcon::Plain ? 0 : kIconSize + kMargin);
  const int width = std::max(textLeft + textWidth + kMargin, kButtonWidth + 2 * kMargin);
  const int bodyHeight = std::max(textHeight, icon == TFltkBoxIcon::Plain ? 0 : kIconSize);
  // With the Stop icon and text 200 by 15, textLeft is 56, width 268 and height 12 + 32 + 12 + 23
  // + 12 = 91.
  const int height = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;

  Fl_Window box((Fl::w() - width) / 2, (Fl::h() - height) / 2, width, height);
  box.copy_label(title.c_str());
  if (icon == TFltkBoxIcon::Stop) {
    auto* sign = new Fl_Box(FL_OVAL_BOX, kMargin, kMargin, kIconSize, kIconSize, "X");
    sign->color(FL_RED);
    sign->labelcolor(FL_WHITE);
    sign->labelfont(FL_HELVETICA_BOLD);
    sign->labelsize(18);
  }
  auto* message = new Fl_Box(textLeft, kMargin, textWidth, bodyHeight);
  message->copy_label(label.c_str());
  message->labelsize(kFontSize);
  message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  auto* ok = new Fl_Return_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth,
                                  kButtonHeight, "OK");
  ok->labelsize(kFontSize);
  ok->callback(Dismiss);
  box.end();
  box.size_range(width, height, width, height);
  box.set_modal();
  box.show();
  while (box.shown()) Fl::wait();
}

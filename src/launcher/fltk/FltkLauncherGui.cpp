// FltkLauncherGui.cpp - the install window on Linux with FLTK: label, ten-second timer, modal boxes, message loop.
//
// What X11 allows of the window's definition: the size is fixed by equal minimum and maximum size
// hints (window managers then offer no resizing), the border and caption stay, and the wish for
// no minimise or maximise box (but a close button) is expressed with the Motif window-manager
// hints, which most window managers honour; none of these can be enforced by the program.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <exception>
#include <memory>
#include <utility>

#include "launcher/LauncherServices.h"
#include "launcher/fltk/FltkMessageBox.h"

namespace {

// The caption font: 8 points on a 96 dpi screen are 11 pixels.
constexpr int kLabelFontSize = 11;

// Asks the window manager for a plain title bar and border: no minimise or maximise box, only
// moving and closing allowed (a window left standing after a message can always be closed).
void RequestPlainFrame(Fl_Window& window) {
  struct MotifHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  };
  constexpr unsigned long kHintsFunctions = 1, kHintsDecorations = 2;
  constexpr unsigned long kFunctionMove = 4, kFunctionClose = 32;
  constexpr unsigned long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16;
  MotifHints hints{kHintsFunctions | kHintsDecorations, kFunctionMove | kFunctionClose,
                   kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
  const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), property, property, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
}

class TFltkLauncherGui : public ILauncherGui {
public:
  ~TFltkLauncherGui() override {
    Fl::remove_timeout(OnTimeout, this);
    Fl::remove_idle(KeepAwake, this);
  }

  void InitializeApplication() override {
    Fl::get_system_colors();
    fl_open_display();
  }

  // The window is displayed and drawn before the show event runs its workflow.
  void CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) override {
    definition_ = definition;
    events_ = std::move(events);
    const int width = definition.ClientWidth;
    const int height = definition.ClientHeight;
    window_ = std::make_unique<Fl_Window>((Fl::w() - width) / 2, (Fl::h() - height) / 2, width, height);
    window_->copy_label(definition.Caption.c_str());
    window_->color(FL_BACKGROUND_COLOR);
    label_ = new Fl_Box(definition.LabelLeft, definition.LabelTop, definition.LabelWidth, definition.LabelHeight);
    label_->labelsize(kLabelFontSize);
    label_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    window_->end();
    window_->size_range(width, height, width, height);
    window_->border(1);
    SetLabelCaption(definition.LabelCaption);
    SetTimerEnabled(definition.TimerEnabled);
    window_->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
    window_->show();
    RequestPlainFrame(*window_);
    Fl::flush();
    if (events_.OnShow) events_.OnShow();
  }

  // Fl::check handles what is waiting and draws what changed, without blocking.
  void ProcessMessages() override { Fl::check(); }

  // The label fits itself to its caption, as a self-sizing label does.
  void SetLabelCaption(const std::string& caption) override {
    if (label_ == nullptr) return;
    const std::string text = FltkLabelText(caption);
    label_->copy_label(text.c_str());
    fl_font(label_->labelfont(), kLabelFontSize);
    int width = 0;
    int height = 0;
    fl_measure(text.c_str(), width, height, 1);
    label_->size(width, definition_.LabelHeight);
    window_->redraw();
    if (window_->shown()) Fl::flush();  // drawn now, also while the workflow runs
  }

  void SetTimerEnabled(bool enabled) override {
    Fl::remove_timeout(OnTimeout, this);
    if (enabled && definition_.TimerInterval > 0) Fl::add_timeout(IntervalSeconds(), OnTimeout, this);
  }

  // Runs until Terminate is asked for or the window has been closed.
  void RunMessageLoop() override {
    while (!terminated_ && window_ && window_->shown()) {
      Fl::wait();
      if (pendingError_) std::rethrow_exception(std::exchange(pendingError_, nullptr));
    }
    Fl::remove_idle(KeepAwake, this);
  }

  // Fl::wait runs due timeouts before it blocks, so a request made by one (the timer event) would
  // be seen only after the next event; an idle callback makes that wait return at once.
  void Terminate() override {
    terminated_ = true;
    if (!Fl::has_idle(KeepAwake, this)) Fl::add_idle(KeepAwake, this);
  }

  void ShowMessage(const std::string& title, const std::string& text) override {
    ShowFltkMessageBox(title, text, TFltkBoxIcon::Plain);
  }

  void ShowErrorBox(const std::string& title, const std::string& text) override {
    ShowFltkMessageBox(title, text, TFltkBoxIcon::Stop);
  }

private:
  static void KeepAwake(void*) {}

  double IntervalSeconds() const { return definition_.TimerInterval / 1000.0; }

  // Like a Windows timer, the event comes again after each interval until the timer is disabled.
  static void OnTimeout(void* data) {
    auto* gui = static_cast<TFltkLauncherGui*>(data);
    Fl::repeat_timeout(gui->IntervalSeconds(), OnTimeout, data);
    if (!gui->events_.OnTimer) return;
    try {
      gui->events_.OnTimer();
    } catch (...) {
      gui->pendingError_ = std::current_exception();  // raised again by the message loop
    }
  }

  TInstallWindowDefinition definition_;
  TInstallWindowEvents events_;
  std::unique_ptr<Fl_Window> window_;
  Fl_Box* label_ = nullptr;  // owned by window_
  bool terminated_ = false;
  std::exception_ptr pendingError_;
};

}  // namespace

std::unique_ptr<ILauncherGui> MakeFltkLauncherGui() { return std::make_unique<TFltkLauncherGui>(); }

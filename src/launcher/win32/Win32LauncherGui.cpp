// Win32LauncherGui.cpp - the install window as a real Win32 window with a STATIC label and a SetTimer timer.
#include "launcher/win32/Win32LauncherGui.h"

#include "platform/win32/WinApi.h"
#include "platform/win32/WidePath.h"

#include <cstdio>
#include <utility>

#include "platform/FileSystem.h"

namespace {

constexpr const wchar_t* kWindowClass = L"TInstallForm";
constexpr UINT_PTR kTimerId = 1;
// A fixed single border with a caption bar and no minimise or maximise box. The system menu
// brings the close button: a window left standing after a message can always be closed, which
// ends the message loop.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kWindowExStyle = WS_EX_WINDOWEDGE;

HWND AsWindow(void* window) { return static_cast<HWND>(window); }

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* gui = reinterpret_cast<TWin32LauncherGui*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (gui != nullptr) return gui->HandleMessage(window, message, wParam, lParam);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Pixels per inch of the screen. The window's sizes are given for 96; the program declares itself
// per-monitor DPI aware, so it scales them itself and stays sharp on larger settings and on each
// screen it is moved to.
int ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The DPI of the screen a window is on (GetDpiForWindow, Windows 10 1607 and later), or 0 where
// the system cannot tell: the launcher then keeps the system DPI it started with.
int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  return getDpiForWindow != nullptr ? static_cast<int>(getDpiForWindow(window)) : 0;
}

// "MS Sans Serif" at 8 points: a cell height of 11 pixels at 96 dpi.
HFONT CreateWindowFont(int dpi) {
  return ::CreateFontA(-::MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       "MS Sans Serif");
}

}  // namespace

TWin32LauncherGui::~TWin32LauncherGui() {
  if (window_ != nullptr) {
    // Detached first: a window destroyed with its owner does not ask the loop to end.
    ::SetWindowLongPtrW(AsWindow(window_), GWLP_USERDATA, 0);
    ::DestroyWindow(AsWindow(window_));
  }
  if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
}

int TWin32LauncherGui::Scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

void TWin32LauncherGui::InitializeApplication() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);
  dpi_ = ScreenDpi();
  font_ = CreateWindowFont(dpi_);
}

// The window is displayed and painted before the show event runs: its workflow (unpacking can take
// seconds) sets the captions, each painted at once, and processes messages between members.
void TWin32LauncherGui::CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) {
  definition_ = definition;
  events_ = std::move(events);
  RECT frame{0, 0, Scaled(definition.ClientWidth), Scaled(definition.ClientHeight)};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  HWND window = ::CreateWindowExW(kWindowExStyle, kWindowClass, Utf8ToWide(definition.Caption).c_str(), kWindowStyle,
                                  left, top, width, height, nullptr, nullptr, instance, this);
  if (window == nullptr) {
    const int error = LastOSError();
    throw EOSError(SysErrorMessage(error), error);
  }
  window_ = window;
  // Per-monitor aware (the manifest): the window starts on a screen whose DPI may differ from the
  // system's; it is then sized for that screen at once, as WM_DPICHANGED would size it.
  const int windowDpi = WindowDpi(window);
  if (windowDpi > 0 && windowDpi != dpi_) {
    dpi_ = windowDpi;
    ::DeleteObject(static_cast<HFONT>(font_));
    font_ = CreateWindowFont(dpi_);
    RECT sized{0, 0, Scaled(definition.ClientWidth), Scaled(definition.ClientHeight)};
    ::AdjustWindowRectEx(&sized, kWindowStyle, FALSE, kWindowExStyle);
    ::SetWindowPos(window, nullptr, 0, 0, sized.right - sized.left, sized.bottom - sized.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  label_ = ::CreateWindowExW(0, L"STATIC", Utf8ToWide(definition.LabelCaption).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT,
                             Scaled(definition.LabelLeft), Scaled(definition.LabelTop),
                             Scaled(definition.LabelWidth), Scaled(definition.LabelHeight), window, nullptr,
                             instance, nullptr);
  ::SendMessageW(AsWindow(label_), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SetTimerEnabled(definition.TimerEnabled);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::UpdateWindow(window);
  if (events_.OnShow) events_.OnShow();
}

void TWin32LauncherGui::SetLabelCaption(const std::string& caption) {
  definition_.LabelCaption = caption;
  if (label_ == nullptr) return;
  ::SetWindowTextW(AsWindow(label_), Utf8ToWide(caption).c_str());
  FitLabelToCaption();
  if (window_ != nullptr) ::UpdateWindow(AsWindow(window_));  // painted now, not after the workflow
}

void TWin32LauncherGui::ProcessMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // for RunMessageLoop to see
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// The label sizes itself to its caption, keeping its top-left corner and its height.
void TWin32LauncherGui::FitLabelToCaption() {
  HWND label = AsWindow(label_);
  HDC dc = ::GetDC(label);
  HGDIOBJ old = ::SelectObject(dc, static_cast<HFONT>(font_));
  SIZE extent{};
  const std::wstring caption = Utf8ToWide(definition_.LabelCaption);
  ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);
  ::SetWindowPos(label, nullptr, 0, 0, extent.cx, Scaled(definition_.LabelHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32LauncherGui::ChangeDpi(int dpi, const void* suggestedFrame) {
  dpi_ = dpi;
  HFONT old = static_cast<HFONT>(font_);
  font_ = CreateWindowFont(dpi_);
  if (label_ != nullptr) {
    ::SendMessageW(AsWindow(label_), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    ::SetWindowPos(AsWindow(label_), nullptr, Scaled(definition_.LabelLeft), Scaled(definition_.LabelTop), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    FitLabelToCaption();
  }
  if (old != nullptr) ::DeleteObject(old);
  const RECT* frame = static_cast<const RECT*>(suggestedFrame);
  ::SetWindowPos(AsWindow(window_), nullptr, frame->left, frame->top, frame->right - frame->left,
                 frame->bottom - frame->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32LauncherGui::SetTimerEnabled(bool enabled) {
  timerEnabled_ = enabled;
  if (window_ == nullptr) return;
  ::KillTimer(AsWindow(window_), kTimerId);
  if (enabled && definition_.TimerInterval > 0) ::SetTimer(AsWindow(window_), kTimerId, definition_.TimerInterval, nullptr);
}

void TWin32LauncherGui::RunMessageLoop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    if (pendingError_) std::rethrow_exception(std::exchange(pendingError_, nullptr));
  }
}

void TWin32LauncherGui::Terminate() { ::PostQuitMessage(0); }

void TWin32LauncherGui::ShowMessage(const std::string& title, const std::string& text) {
  ShowBox("message", title, text, MB_OK);
}

void TWin32LauncherGui::ShowErrorBox(const std::string& title, const std::string& text) {
  ShowBox("error", title, text, MB_OK | MB_ICONSTOP);
}

// Task-modal: every top-level window of the program is disabled until the box is dismissed.
void TWin32LauncherGui::ShowBox(const char* kind, const std::string& title, const std::string& text, unsigned flags) {
#ifdef ABZ_AUTOMATION_HOOKS
  // Test builds record every box, byte for byte, in the file named by ABZ_MESSAGE_LOG, so that
  // automated runs can check texts that are only painted on screen.
  const std::string log = GetEnvironmentVariable("ABZ_MESSAGE_LOG");
  if (!log.empty()) {
    if (std::FILE* file = std::fopen(log.c_str(), "ab")) {
      std::fprintf(file, "%s\t%s\t%s\n", kind, title.c_str(), text.c_str());
      std::fclose(file);
    }
  }
#else
  (void)kind;
#endif
  ::MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(), flags | MB_TASKMODAL | MB_SETFOREGROUND);
}

intptr_t TWin32LauncherGui::HandleMessage(void* window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = AsWindow(window);
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerId && events_.OnTimer) {
        try {
          events_.OnTimer();
        } catch (...) {
          pendingError_ = std::current_exception();  // never unwinds through the system's frames
        }
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // The label is transparent on the button-face background of the window.
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<intptr_t>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_DPICHANGED:
      ChangeDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_DESTROY:
      ::KillTimer(hwnd, kTimerId);
      window_ = nullptr;
      label_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

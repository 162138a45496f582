// PortableLauncherServices.h - the launcher services that are the same on every build: the window
// part handed to an ILauncherGui, and the file services and program name taken from the platform layer.
#pragma once

#include <memory>

#include "launcher/LauncherServices.h"

// Implements the window part by forwarding each call to one owned ILauncherGui, and the file part
// through the platform layer. Mutex, registry, resource and process services stay pure virtual, so
// the class is abstract and a build's own class must derive from it.
class TPortableLauncherServices : public ILauncherServices {
public:
  // `gui` must not be null, since the forwarding methods dereference it unchecked; a null that
  // selects the console mode has to be replaced before this point.
  explicit TPortableLauncherServices(std::unique_ptr<ILauncherGui> gui) : gui_(std::move(gui)) {}

  std::string ProgramFileName() override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool DeleteFileAt(const std::string& path) override;
  bool CreateDir(const std::string& path) override;
  std::string CreatePrivateDir(const std::string& parent) override;
  void RemoveDirTree(const std::string& path) override;
  int32_t FileGetAttr(const std::string& path) override;
  void ChDir(const std::string& path) override;

  void InitializeApplication() override { gui_->InitializeApplication(); }
  // `events` arrives by value and is moved on, so its callbacks are not copied again here.
  void CreateMainWindow(const TInstallWindowDefinition& definition, TInstallWindowEvents events) override {
    gui_->CreateMainWindow(definition, std::move(events));
  }
  void SetLabelCaption(const std::string& caption) override { gui_->SetLabelCaption(caption); }
  void ProcessMessages() override { gui_->ProcessMessages(); }
  void SetTimerEnabled(bool enabled) override { gui_->SetTimerEnabled(enabled); }
  void RunMessageLoop() override { gui_->RunMessageLoop(); }
  void Terminate() override { gui_->Terminate(); }
  void ShowMessage(const std::string& title, const std::string& text) override { gui_->ShowMessage(title, text); }
  void ShowErrorBox(const std::string& title, const std::string& text) override { gui_->ShowErrorBox(title, text); }

private:
  // Destroyed after a derived class's destructor body and members, which may therefore still use
  // the window part.
  std::unique_ptr<ILauncherGui> gui_;
};

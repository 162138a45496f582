// AbZipKitAdapter.h - the install window's zip kit: a TAbZipKit with the window's settings behind
// IInstallZipKit, which learns each member's outcome from the kit's own events.
#pragma once

#include <string>
#include <vector>

#include "launcher/InstallZipKit.h"
#include "zipkit/AbZipKit.h"

class TAbZipKitAdapter : public IInstallZipKit {
public:
  // AutoSave false, DOSMode false, no extract options; every other setting at its initial value.
  // Handlers on OnConfirmProcessItem and OnProcessItemFailure record what extraction does; they
  // change nothing of it (every item stays confirmed).
  TAbZipKitAdapter();

  void SetFileName(const std::string& fileName) override { AbZipKit1.SetFileName(fileName); }
  std::vector<TInstallCatalogueEntry> Catalogue() override;
  bool MemberMatchesFile(size_t index, const std::string& fileName) override;
  void ExtractFiles(const std::string& fileMask) override;
  void SetBeforeEachMember(std::function<void()> callback) override { beforeEachMember_ = std::move(callback); }
  void CloseArchive() override { AbZipKit1.CloseArchive(); }
  const std::vector<TInstallMemberResult>& LastExtraction() const override { return extraction_; }

  TAbZipKit AbZipKit1;

private:
  void ItemConfirmed(TAbArchiveItem& item);
  void ItemFailed(TAbArchiveItem& item, TAbErrorClass errorClass, int32_t errorCode);

  std::vector<TInstallMemberResult> extraction_;
  std::function<void()> beforeEachMember_;
};

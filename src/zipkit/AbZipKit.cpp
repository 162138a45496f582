// AbZipKit.cpp - the extraction layer of the zip kit: settings, bridges and hooks.
#include "zipkit/AbZipKit.h"

#include "zip/AbZipExtract.h"

void TAbCustomZipKit::ExtractFiles(const std::string& fileMask) {
  if (!FArchive) throw EAbNoArchive();
  FArchive->ExtractFiles(fileMask);
}

void TAbCustomZipKit::SetExtractOptions(TAbExtractOptions value) {
  FExtractOptions = value;
  if (Live()) ZipArchive().SetExtractOptions(value);
}

void TAbCustomZipKit::SetPasswordRetries(uint8_t value) {
  FPasswordRetries = value;
  if (Live()) ZipArchive().SetPasswordRetries(value);
}

void TAbCustomZipKit::DoConfirmOverwrite(std::string& name, bool& confirm) {
  // Without a handler, or with one that leaves confirm alone, the answer is to overwrite. The
  // handler may also change name, which is passed by reference.
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TAbCustomZipKit::DoNeedPassword(TObject*, std::string& newPassword) {
  // With no handler newPassword goes back to the archive unchanged, and the stored password is
  // kept.
  if (!OnNeedPassword) return;
  OnNeedPassword(this, newPassword);
  // Going through SetPassword keeps the answer in FPassword as well as in the open archive, so
  // InitArchive also hands it to the next archive opened.
  SetPassword(newPassword);
}

void TAbCustomZipKit::InitArchive() {
  TAbCustomZipper::InitArchive();
  if (!IsZipArchive()) return;
  TAbZipArchive& zip = ZipArchive();
  zip.SetExtractOptions(FExtractOptions);
  zip.SetPasswordRetries(FPasswordRetries);
  zip.SetNameOptions(FNameOptions);
  zip.SetRecordRules(TAbRecordRules::Component);
  zip.OnConfirmOverwrite = [this](std::string& name, bool& confirm) { DoConfirmOverwrite(name, confirm); };
  zip.OnNeedPassword = [this](TObject* s, std::string& pw) { DoNeedPassword(s, pw); };
  // The hooks capture nothing and work on the archive they are handed. They connect it to the
  // extraction functions, and the stream hook turns its reference into the pointer
  // ExtractMemberToStream takes.
  zip.ExtractToFileHook = [](TAbZipArchive& a, TAbZipItem& item, const std::string& name) {
    ExtractMemberToFile(a, item, name);
  };
  zip.ExtractToStreamHook = [](TAbZipArchive& a, TAbZipItem& item, TStream& stream) {
    ExtractMemberToStream(a, item, &stream);
  };
  zip.TestHook = [](TAbZipArchive& a, TAbZipItem& item) { TestMember(a, item); };
}

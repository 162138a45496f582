// AbArcTyp.cpp - the archive engine: opening, loading, the extraction loop, events, log, saving.
#include "archive/AbArcTyp.h"

#include "platform/CodePages.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

// Holds the archive's lock for one scope.
class TAbLockScope {
public:
  // unlock_ is stored before lock runs. Should lock throw, the destructor does not run, so a lock
  // that was not taken is not released.
  TAbLockScope(std::function<void()> lock, std::function<void()> unlock) : unlock_(std::move(unlock)) { lock(); }
  // A copy would call unlock a second time.
  TAbLockScope(const TAbLockScope&) = delete;
  TAbLockScope& operator=(const TAbLockScope&) = delete;
  ~TAbLockScope() { unlock_(); }

private:
  std::function<void()> unlock_;
};

// The log word of a process type.
std::string LogWord(TAbProcessType processType) {
  // The other words are found by adding the process type to the first message code, so the order
  // of TAbProcessType and that of the messages must stay in step.
  if (processType == ptFoundUnhandled) return MessageForCode(AbUnhandledEntity);
  return MessageForCode(AbLogVerbAdded + static_cast<int32_t>(processType));
}

// Counts the two bytes of the line end, which leaves 253 for the text.
constexpr size_t MaxLogLine = 255;

}  // namespace

TAbArchive::TAbArchive(const std::string& fileName, uint32_t mode) {
  FStatus = stInvalid;
  const TAbMediaType media = IsRemovableDrive(fileName) ? mtRemovable : mtFixed;
  // Held by a unique_ptr until InitState is done: if that throws, the archive's destructor does
  // not run and the stream must free itself. FStatus turns stIdle last, so EnsureValid refuses a
  // half-built archive.
  auto stream = std::make_unique<TAbSpanStream>(fileName, FSpanningThreshold, media, mode);
  BindSpanStream(*stream);
  FArchiveName = fileName;
  FOpenMode = mode;
  InitState();
  FArchiveStream = stream.release();
  FOwnsStream = true;
  FStatus = stIdle;
}

TAbArchive::TAbArchive(TStream* stream, const std::string& archiveName) {
  FStatus = stInvalid;
  if (auto* span = dynamic_cast<TAbSpanStream*>(stream)) BindSpanStream(*span);
  FArchiveName = archiveName;
  InitState();
  FArchiveStream = stream;
  // The stream stays the caller's: the destructor leaves it open, and it must outlive the
  // archive's use of it.
  FOwnsStream = false;
  FStatus = stIdle;
}

void TAbArchive::InitState() {
  FLogStream.reset();
  OnProgress = [this](uint8_t progress, bool& abort) { DoProgress(progress, abort); };
  FIsSpanned = false;
  // The program's folder until the owner names another; not checked here, so an archive can be
  // opened by a program whose own folder cannot be seen (the launcher extracts elsewhere).
  FBaseDirectory = TrimBaseDirectory(DirectoryPartOf(ProgramFileName()));
  FIsDirty = false;
  FAutoSave = false;
  FItemList = std::make_unique<TAbArchiveList>();
  FPadLock = std::make_unique<TAbPadLock>();
  FStoreOptions = {};
  FExtractOptions = {};
}

TAbArchive::~TAbArchive() {
  if (FItemList) {
    // The items are deleted here one by one, and the list is then cleared so that it holds no dead
    // pointers. This happens before the stream is freed.
    for (int32_t i = FItemList->Count() - 1; i >= 0; --i) delete FItemList->Items(i);
    FItemList->Clear();
  }
  FItemList.reset();
  FPadLock.reset();
  if (FOwnsStream) delete FArchiveStream;
  FArchiveStream = nullptr;
  FLogStream.reset();
}

void TAbArchive::BindSpanStream(TAbSpanStream& stream) {
  // Both handlers capture this, so the stream may raise them only while the archive lives.
  stream.OnRequestImage = [this](TAbSpanStream* sender, int32_t imageNumber, std::string& imageName, bool& abort) {
    DoSpanImageRequest(sender, imageNumber, imageName, abort);
  };
  stream.OnArchiveProgress = [this](uint8_t progress, bool& abort) { DoArchiveSaveProgress(progress, abort); };
}

void TAbArchive::ReplaceArchiveStream(TStream* stream, bool owns) {
  // Passing the current stream again deletes nothing and just changes who owns it.
  if (FOwnsStream && FArchiveStream != stream) delete FArchiveStream;
  FArchiveStream = stream;
  FOwnsStream = owns;
}

// ---- Raising operations ----

void TAbArchive::DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType processType, TAbErrorClass errorClass,
                                      int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TAbArchive::DoArchiveSaveProgress(uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
}

void TAbArchive::DoArchiveProgress(uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbArchive::DoArchiveItemProgress(TAbArchiveItem* item, uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbArchive::DoConfirmProcessItem(TAbArchiveItem* item, TAbProcessType processType, bool& confirm) {
  confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
  // Written on confirmation, before the work is done, so an item that fails afterwards is in the
  // log too.
  if (confirm && FLogging) WriteLogLine(item->GetStoredName(), LogWord(processType));
}

void TAbArchive::DoConfirmSave(bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
}

void TAbArchive::DoLoad() {
  if (OnLoad) OnLoad(this);
}

void TAbArchive::DoProgress(uint8_t progress, bool& abort) {
  abort = false;
  // The item is the one ExtractItem last set as current.
  DoArchiveItemProgress(FCurrentItem, progress, abort);
}

void TAbArchive::DoSave() {
  if (OnSave) OnSave(this);
}

std::string TAbArchive::FixName(const std::string& fileSpec) {
  const TAbFileSpec parts = SplitFileSpec(fileSpec);
  // Stripping the path wins over the other options: only the bare name is left, so nothing remains
  // for them to do.
  if (FStoreOptions.Contains(soStripPath)) return parts.Name;
  std::string name = FStoreOptions.Contains(soStripDrive) ? parts.Directory + parts.Name : parts.Root + parts.Directory + parts.Name;
  if (FStoreOptions.Contains(soRemoveDots)) {
    std::string kept;
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = name.find(PathDelim, start);
      if (end == std::string::npos) end = name.size();
      const std::string component = name.substr(start, end - start);
      // Dot components are dropped, not resolved: with "/" as PathDelim, "a/../b/./c.txt" becomes
      // "a/b/c.txt". An empty component is kept with its delimiter, so a leading "/" survives.
      if (component != "." && component != "..") {
        kept += component;
        if (end < name.size()) kept += PathDelim;
      }
      start = end + 1;
    }
    name = kept;
  }
  return name;
}

int32_t TAbArchive::SpanningThreshold() { return FSpanningThreshold; }

void TAbArchive::SetSpanningThreshold(int32_t value) { FSpanningThreshold = value; }

void TAbArchive::DoSparePercentDone(uint8_t percent) { DoPercentDone(percent); }

void TAbArchive::DoPercentDone(uint8_t percent) {
  bool abort = false;
  DoProgress(percent, abort);
  // An abort flag set by a handler becomes an exception here, which unwinds the coder that
  // reported the progress.
  if (abort) throw EAbAbortProgress();
}

void TAbArchive::DoSpanImageRequest(TAbSpanStream*, int32_t, std::string&, bool&) {
  throw EAbSpanningNotSupported();
}

// ---- Whole-archive operations ----

void TAbArchive::Add(TAbArchiveItem* item) {
  // Takes ownership at once, so an item refused, found duplicate or met by an exception is deleted
  // on return. The caller must not use its pointer after that.
  std::unique_ptr<TAbArchiveItem> owned(item);
  EnsureValid();
  bool confirm = true;
  DoConfirmProcessItem(item, ptAdd, confirm);
  if (!confirm) return;
  if (FItemList->ContainsActive(item->GetStoredName())) {
    // Reported as an event, not thrown; the item dies when Add returns, so a handler must not keep
    // it.
    DoProcessItemFailure(item, ptAdd, ecRivudiro, AbDuplicateName);
    return;
  }
  item->PendingAction = ItemAction::Added;
  FItemList->Add(owned.release());
  FIsDirty = true;
  if (FAutoSave) Save();
}

void TAbArchive::Load() {
  TAbLockScope scope([this] { Lock(); }, [this] { Unlock(); });
  try {
    ReadCatalogue();
    FStatus = stIdle;
  } catch (...) {
    // OnLoad is raised on failure as well as success, and the error then goes on to the caller.
    DoLoad();
    throw;
  }
  DoLoad();
}

void TAbArchive::Move(TAbArchiveItem* item, const std::string& newStoredName) {
  EnsureValid();
  int32_t index = -1;
  for (int32_t i = 0; i < ItemCount() && index < 0; ++i) {
    // Matched by pointer, not by name: an item that is not in this archive's list is refused even
    // if its name is.
    if (FItemList->Items(i) == item) index = i;
  }
  if (index < 0) throw EAbFileNotFound();
  if (FItemList->ContainsActive(newStoredName)) throw EAbDuplicateName();
  bool confirm = true;
  DoConfirmProcessItem(item, ptMove, confirm);
  if (!confirm) return;
  FItemList->Rename(index, newStoredName);
  // An item still waiting to be added stays Added, since it has no place in the saved archive to
  // be moved from.
  if (item->PendingAction == ItemAction::Unchanged) item->PendingAction = ItemAction::Moved;
  FIsDirty = true;
  if (FAutoSave) Save();
}

void TAbArchive::Save() {
  if (FStatus == stInvalid) return;
  // An empty archive is written even when nothing changed; one with items is skipped unless dirty.
  if (!FIsDirty && ItemCount() > 0) return;
  TAbLockScope scope([this] { Lock(); }, [this] { Unlock(); });
  bool confirm = true;
  DoConfirmSave(confirm);
  if (!confirm) return;
  WriteArchive();
  // Cleared only after WriteArchive returns, so a failed save leaves the changes pending for
  // another try.
  FIsDirty = false;
  DoSave();
}

// ---- Extraction ----

void TAbArchive::ExtractFiles(const std::string& fileMask) { ExtractFilesExcluding(fileMask, ""); }

void TAbArchive::ExtractFilesExcluding(const std::string& fileMask, const std::string& exclusionMask) {
  EnsureValid();
  if (ItemCount() <= 0) return;
  const int32_t count = ItemCount();
  bool abort = false;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = FItemList->Items(i)->GetStoredName();
    if (MatchesMaskList(name, fileMask) && !MatchesMaskList(name, exclusionMask)) ExtractItem(i, "");
    // Counts excluded items too, so the percentage follows the position in the list: item 1 of 4
    // gives 25. A handler's abort is thrown between items, while an item's own extraction failure
    // is reported and the loop goes on.
    DoArchiveProgress(Percentage(i + 1, ItemCount()), abort);
    if (abort) throw EAbUserAbort();
  }
  DoArchiveProgress(100, abort);
}

void TAbArchive::ExtractItem(int32_t index, const std::string& newName) {
  EnsureValid();
  TAbArchiveItem* item = FItemList->Items(index);
  // Must come before the lock: Save takes the same lock, and locks do not nest, so its release
  // would also end the hold taken here.
  SaveIfPending(item);
  TAbLockScope scope([this] { Lock(); }, [this] { Unlock(); });
  bool confirm = true;
  DoConfirmProcessItem(item, ptExtract, confirm);
  if (!confirm) return;
  const std::string name = newName.empty() ? item->GetStoredName() : newName;
  FCurrentItem = item;
  try {
    ExtractItemToFile(index, name);
  } catch (const std::exception& e) {
    const TAbClassifiedError failure = ClassifyException(e);
    DoProcessItemFailure(item, ptExtract, failure.ErrorClass, failure.ErrorCode);
  } catch (...) {
    DoProcessItemFailure(item, ptExtract, ecOther, 0);
  }
}

int32_t TAbArchive::ItemCount() const { return FItemList ? FItemList->Count() : 0; }

// ---- Settings ----

void TAbArchive::SetBaseDirectory(const std::string& value) {
  const std::string dir = TrimBaseDirectory(value);
  // An empty folder is accepted unchecked; a named one must already exist, and the old setting
  // stays if it does not.
  if (!dir.empty() && !DirExists(dir)) throw EAbNoSuchDirectory();
  FBaseDirectory = dir;
}

void TAbArchive::SetLogging(bool value) {
  FLogging = value;
  // Closes the old log first, so turning logging on again starts a new file with fmCreate.
  FLogStream.reset();
  if (!value || FLogFile.empty()) return;
  try {
    FLogStream = std::make_unique<TFileStream>(FLogFile, fmCreate);
    WriteLogLine(FArchiveName, MessageForCode(AbLogVerbLogging));
  } catch (const std::exception&) {
    FLogStream.reset();
    throw EAbException(MessageForCode(AbLogCreateError), 0);
  }
}

// ---- Internal ----

void TAbArchive::EnsureValid() {
  if (FStatus == stInvalid) throw EAbNoArchive();
}

void TAbArchive::Lock() {
  FPadLock->SetHeld(true);
  FStatus = stBusy;
}

void TAbArchive::Unlock() {
  // Just the busy state goes back to idle, so a status set to something else while locked is kept.
  if (FStatus == stBusy) FStatus = stIdle;
  FPadLock->SetHeld(false);
}

void TAbArchive::SaveIfPending(TAbArchiveItem* item) {
  if (item->PendingAction != ItemAction::Unchanged) Save();
}

void TAbArchive::WriteLogLine(const std::string& name, const std::string& word) {
  // With logging on but no log file named there is no stream, and lines are dropped silently.
  if (!FLogStream) return;
  std::string line = name + word + NowDateTimeText();
  // A long line keeps its line end; the text before it is cut.
  if (line.size() > MaxLogLine - 2) line.resize(MaxLogLine - 2);
  line += "\r\n";
  FLogStream->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
}

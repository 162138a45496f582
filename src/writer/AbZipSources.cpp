// AbZipSources.cpp - walking the named paths into members of a new archive.
#include "writer/AbZipSources.h"

#include <unordered_set>

#include "archive/AbExcept.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

namespace {

// A backslash separates only where the platform's own delimiter is one; elsewhere it is an
// ordinary character of a name.
bool IsSeparator(char c) { return c == '/' || (PathDelim == '\\' && c == '\\'); }

// A folder already ending in a separator gets no second one: "/" and "etc" give "/etc".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsSeparator(folder.back())) return folder + name;
  return folder + PathDelim + name;
}

std::string LastComponent(const std::string& stored) {
  const size_t slash = stored.rfind('/');
  return slash == std::string::npos ? stored : stored.substr(slash + 1);
}

class TCollector {
public:
  // The skip path is expanded once, to be compared with expanded paths later. Options and members
  // are held by reference and must outlive the collector.
  TCollector(const TAbCollectOptions& options, std::vector<TAbZipNewMember>& members)
      : options_(options), members_(members), skip_(options.SkipPath.empty() ? "" : ExpandFileName(options.SkipPath)) {}

  // stored: the name for path ("" for the top of a ContentsOnly folder); named: path is one the
  // caller named rather than one met in a folder.
  void Visit(const std::string& path, const std::string& stored, bool named) {
    const TPathInfo info = GetPathInfo(path);
    if (info.Kind == TPathKind::Missing) {
      // Taken before the message is built, since a later system call could overwrite it.
      const int error = LastOSError();
      throw EInOutError(path + ": " + SysErrorMessage(error), error);
    }
    if (info.Kind == TPathKind::Directory) {
      VisitFolder(path, stored, info, named);
      return;
    }
    if (info.Kind == TPathKind::Other) {
      Refuse(path, Ab_SkipNotFileFolderOrLink, named);
      return;
    }
    // The filter sees the whole stored path even with JunkPaths, because the name is cut to its
    // last component only afterwards.
    if (stored.empty() || Excluded(stored)) return;
    if (!skip_.empty() && ExpandFileName(path) == skip_) return;
    const std::string name = options_.JunkPaths ? LastComponent(stored) : stored;
    if (HoldsBackslash(name)) {
      Refuse(path, Ab_SkipBackslashName, named);
      return;
    }
    TAbZipNewMember m = MemberOf(path, info, name);
    if (info.Kind == TPathKind::SymbolicLink) {
      m.LinkTarget = ReadSymbolicLink(path);
      // A link's data is its target text, so its size is the length of that text.
      m.Size = m.LinkTarget.size();
    }
    members_.push_back(std::move(m));
  }

private:
  void VisitFolder(const std::string& path, const std::string& stored, const TPathInfo& info, bool named) {
    if (!stored.empty()) {
      // The slash is added for the filter alone; returning here leaves out the whole subtree, not
      // just the folder's entry.
      if (Excluded(stored + "/")) return;
      // Without folder entries (JunkPaths) the folder's name is never stored.
      if (!options_.JunkPaths && HoldsBackslash(stored)) {
        Refuse(path, Ab_SkipBackslashName, named);
        return;
      }
      // Pushed before the walk below, so a folder's entry precedes its contents.
      if (!options_.JunkPaths) members_.push_back(MemberOf(path, info, stored + "/"));
    }
    // Recurses through Visit with named false, so an unsuitable entry deep in the tree is skipped
    // instead of ending the collection. With an empty stored name the children start at the top
    // level.
    for (const std::string& name : ListDirectory(path))
      Visit(JoinPath(path, name), stored.empty() ? name : stored + "/" + name, false);
  }

  // A path that cannot become a member: the caller's own is refused, one met in a folder skipped.
  void Refuse(const std::string& path, const char* reason, bool named) const {
    if (named) throw EFOpenError(path + ": " + reason);
    if (options_.OnSkipped) options_.OnSkipped(path, reason);
  }

  // Only where '\\' is no separator can a stored name still hold one.
  static bool HoldsBackslash(const std::string& stored) { return stored.find('\\') != std::string::npos; }

  bool Excluded(const std::string& stored) const { return options_.Excluded && options_.Excluded(stored); }

  // Size stays 0 for folders and links; Visit fills in a link's afterwards.
  static TAbZipNewMember MemberOf(const std::string& path, const TPathInfo& info, std::string stored) {
    TAbZipNewMember m;
    m.StoredName = std::move(stored);
    m.SourcePath = path;
    m.Kind = info.Kind;
    m.Size = info.Kind == TPathKind::File ? info.Size : 0;
    m.ModifiedUnix = info.ModifiedUnix;
    m.Mode = info.Mode;
    m.Device = info.Device;
    m.Inode = info.Inode;
    return m;
  }

  const TAbCollectOptions& options_;
  std::vector<TAbZipNewMember>& members_;
  std::string skip_;
};

}  // namespace

// Components are dropped, not resolved: "/a/../b/./c" gives "a/b/c", not "b/c". A path of nothing
// but dots and separators, such as "." or "/", gives an empty name, so that folder's contents land
// at the top level.
std::string AbStoredNameOf(const std::string& path) {
  std::string rest = path;
  if (HasDrives && rest.size() >= 2 && rest[1] == DriveDelim) rest.erase(0, 2);
  std::string stored, part;
  auto flush = [&stored, &part] {
    if (!part.empty() && part != "." && part != "..") stored += (stored.empty() ? "" : "/") + part;
    part.clear();
  };
  for (char c : rest) {
    if (IsSeparator(c))
      flush();
    else
      part += c;
  }
  // The last component has no separator after it, so it is still pending here.
  flush();
  return stored;
}

void AbCollectMembers(const std::string& path, const TAbCollectOptions& options, std::vector<TAbZipNewMember>& members) {
  TCollector collector(options, members);
  collector.Visit(path, options.ContentsOnly ? std::string() : AbStoredNameOf(path), true);
}

void AbCheckUniqueNames(const std::vector<TAbZipNewMember>& members) {
  std::unordered_set<std::string> seen;
  for (const TAbZipNewMember& m : members) {
    // Names are compared byte for byte, so "a" and "A" differ, as do a file "a" and a folder "a/".
    // With JunkPaths, "x/f" and "y/f" both become "f" and the second one met is reported.
    if (seen.insert(m.StoredName).second) continue;
    EAbDuplicateName error;
    error.SetMessage("\"" + m.StoredName + "\" would be stored twice (from " + m.SourcePath + ")");
    throw error;
  }
}

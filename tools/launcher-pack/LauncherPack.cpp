// LauncherPack.cpp - launcher-pack: writes a copy of a launcher that carries a payload as its "RESNAME" resource.
//
// Usage: launcher-pack LAUNCHER PAYLOAD.zip|SETUP_FOLDER OUTPUT
// A folder becomes the payload with its contents at the archive's top level, so its Setup.exe
// lands where the launcher looks for it; a folder without one (in any letter case, as the
// launcher matches it) is refused.
// A ZIP payload with a member whose method the Windows launcher cannot decode (BZip2, LZMA, XZ,
// Zstandard, WinZip AES: they come from libraries its build leaves out) is refused, naming it.
// Members that the launcher would unpack to the same file name (it drops their folders) are
// refused, naming them, unless they hold the same bytes: the launcher would refuse the package.
// The payload replaces any "RESNAME" data resource the launcher already carries; its other
// resources are kept. OUTPUT gets the launcher's permission bits, so it stays executable.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "launcher/AbZipKitAdapter.h"
#include "launcher/LauncherRules.h"
#include "launcher/posix/AppendedResources.h"
#include "methods/AbMethods.h"
#include "platform/Exceptions.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#ifdef ABZ_HAS_WRITER
#include "platform/FileTree.h"
#include "writer/AbZipSources.h"
#include "writer/AbZipWriter.h"
#endif

namespace {

constexpr uint32_t kRcData = 10;

// A payload the launcher would refuse; what() says why, for the user.
class ERefusedPayload : public Exception {
public:
  using Exception::Exception;
};

// Members of a ZIP payload that would unpack to the same file with other contents, as far as the
// catalogue tells (equal size and CRC-32 the launcher checks byte for byte when it unpacks).
void CheckZipPayload(const std::string& zipPath) {
  TAbZipKitAdapter kit;
  kit.SetFileName(ExpandFileName(zipPath));  // the kit opens full paths only
  const std::vector<TInstallCatalogueEntry> catalogue = kit.Catalogue();
  kit.CloseArchive();
  std::vector<std::string> names;
  for (const TInstallCatalogueEntry& entry : catalogue) names.push_back(entry.Member);
  for (const TInstallCatalogueEntry& entry : catalogue)
    if (!WindowsLauncherDecodes(entry.Method))
      throw ERefusedPayload(entry.Member + " is compressed with " + AbMethodName(entry.Method) +
                            ", which the Windows launcher cannot decode");
  for (const std::vector<size_t>& group : CollidingNames(names))
    for (const size_t index : group)
      if (catalogue[index].Size != catalogue[group.front()].Size || catalogue[index].Crc32 != catalogue[group.front()].Crc32)
        throw ERefusedPayload(CollisionText(names, group));
}
constexpr const char* kPayloadName = "RESNAME";

void Pack(const std::string& launcherPath, const std::string& payloadPath, const std::string& outputPath) {
  TFileStream launcher(launcherPath, fmOpenRead | fmShareDenyNone);
  TFileStream payload(payloadPath, fmOpenRead | fmShareDenyNone);
  const TAppendedResourceTable table = ReadAppendedResourceTable(launcher);

  TFileStream output(outputPath, fmCreate);
  TAppendedResourceWriter writer(output);
  launcher.SetPosition(0);
  writer.WriteImage(launcher, table.ImageSize);
  for (const TAppendedResource& entry : table.Entries) {
    if (entry.Type == kRcData && SameTextAscii(entry.Name, kPayloadName)) continue;
    launcher.SetPosition(static_cast<int64_t>(entry.Offset));
    writer.Add(entry.Type, entry.Name, launcher, entry.Size);
  }
  payload.SetPosition(0);
  writer.Add(kRcData, kPayloadName, payload, static_cast<uint64_t>(payload.Size()));
  writer.Finish();
}

#ifdef ABZ_HAS_WRITER
constexpr const char* kSetupFileName = "Setup.exe";

// Whether the folder holds the setup program at its top level.
bool HoldsSetupProgram(const std::string& folder) {
  for (const std::string& name : ListDirectory(folder))
    if (SameTextAscii(name, kSetupFileName) && GetPathInfo(folder + "/" + name).Kind == TPathKind::File) return true;
  return false;
}

bool SameBytes(const std::string& a, const std::string& b) {
  TFileStream first(a, fmOpenRead | fmShareDenyNone), second(b, fmOpenRead | fmShareDenyNone);
  if (first.Size() != second.Size()) return false;
  std::vector<uint8_t> one(1 << 16), two(1 << 16);
  for (int32_t n; (n = first.Read(one.data(), static_cast<int32_t>(one.size()))) > 0;)
    if (second.Read(two.data(), n) != n || std::memcmp(one.data(), two.data(), static_cast<size_t>(n)) != 0) return false;
  return true;
}

// Files of the folder that would unpack to the same file name with other contents.
void CheckFolderMembers(const std::vector<TAbZipNewMember>& members) {
  std::vector<std::string> names;
  for (const TAbZipNewMember& member : members) names.push_back(member.StoredName);
  for (const std::vector<size_t>& group : CollidingNames(names))
    for (const size_t index : group)
      if (!SameBytes(members[group.front()].SourcePath, members[index].SourcePath))
        throw ERefusedPayload(CollisionText(names, group));
}

// Writes the folder's contents as a ZIP archive at zipPath.
void MakePayload(const std::string& folder, const std::string& zipPath) {
  TAbCollectOptions collect;
  collect.ContentsOnly = true;
  std::vector<TAbZipNewMember> members;
  AbCollectMembers(folder, collect, members);
  CheckFolderMembers(members);
  AbWriteZipArchive(zipPath, members, TAbZipWriterOptions{});
}
#endif


}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a copy of LAUNCHER that carries PAYLOAD (a ZIP archive, or a folder holding Setup.exe, "
               "packed with its contents at the top level) as its RESNAME resource."};
  app.name("launcher-pack");
  std::string launcherPath, payloadPath, outputPath;
  app.add_option("LAUNCHER", launcherPath, "the launcher program")->required();
  app.add_option("PAYLOAD", payloadPath, "the ZIP archive to carry, or a setup folder to carry as one")->required();
  app.add_option("OUTPUT", outputPath, "the launcher to write")->required();
  if (argc <= 1) {
    std::fputs(app.help().c_str(), stderr);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "launcher-pack: %s (launcher-pack --help shows the usage)\n", e.what());
    return 2;
  }
  const std::string output = ExpandFileName(outputPath);
  if (output == ExpandFileName(launcherPath) || output == ExpandFileName(payloadPath)) {
    std::fprintf(stderr, "launcher-pack: OUTPUT must differ from LAUNCHER and PAYLOAD\n");
    return 2;
  }

  std::string payloadZip = payloadPath;
  std::string payloadFolder;  // the temporary folder of a payload made from a setup folder
  int result = 0;
  try {
    if (DirectoryExists(payloadPath)) {
#ifdef ABZ_HAS_WRITER
      if (!HoldsSetupProgram(payloadPath)) {
        std::fprintf(stderr, "launcher-pack: %s holds no %s at its top level: nothing the launcher could start\n",
                     payloadPath.c_str(), kSetupFileName);
        return 2;
      }
      payloadFolder = MakeTempFolder("launcher-pack");
      payloadZip = payloadFolder + "/payload.zip";
      MakePayload(payloadPath, payloadZip);
#else
      std::fprintf(stderr, "launcher-pack: this build cannot make a payload from a folder; give a ZIP archive\n");
      return 2;
#endif
    } else if (FileExists(payloadZip)) {
      CheckZipPayload(payloadZip);  // a missing one is reported when it is read below
    }
    Pack(launcherPath, payloadZip, outputPath);
    FileCopyUnixPermissions(launcherPath, outputPath);
  } catch (const ERefusedPayload& refusal) {
    std::fprintf(stderr, "launcher-pack: %s: %s: the launcher would refuse it\n", payloadPath.c_str(), refusal.what());
    result = 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "launcher-pack: %s\n", error.what());
    if (FileExists(outputPath)) DeleteFile(outputPath);
    result = 1;
  }
  if (!payloadFolder.empty()) RemoveTree(payloadFolder);
  return result;
}

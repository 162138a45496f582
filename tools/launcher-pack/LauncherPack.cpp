// LauncherPack.cpp - launcher-pack: writes a copy of a launcher that carries a payload as its "RESNAME" resource.
//
// Usage: launcher-pack LAUNCHER PAYLOAD.zip OUTPUT
// The payload replaces any "RESNAME" data resource the launcher already carries; its other
// resources are kept. OUTPUT gets the launcher's permission bits, so it stays executable.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "launcher/posix/AppendedResources.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace {

constexpr uint32_t kRcData = 10;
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

// Gives OUTPUT the launcher's permission bits (the high half of the attributes carries a mode).
void CopyPermissions(const std::string& launcherPath, const std::string& outputPath) {
  struct stat st {};
  if (::stat(launcherPath.c_str(), &st) != 0) return;
  const uint32_t mode = static_cast<uint32_t>(st.st_mode) & 0777u;
  FileSetAttr(outputPath, static_cast<int32_t>((mode | 0100000u) << 16));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a copy of LAUNCHER that carries PAYLOAD.zip as its RESNAME resource."};
  std::string launcherPath, payloadPath, outputPath;
  app.add_option("LAUNCHER", launcherPath, "the launcher program")->required();
  app.add_option("PAYLOAD", payloadPath, "the ZIP archive to carry")->required();
  app.add_option("OUTPUT", outputPath, "the launcher to write")->required();
  CLI11_PARSE(app, argc, argv);
  const std::string output = ExpandFileName(outputPath);
  if (output == ExpandFileName(launcherPath) || output == ExpandFileName(payloadPath)) {
    std::fprintf(stderr, "launcher-pack: OUTPUT must differ from LAUNCHER and PAYLOAD\n");
    return 2;
  }

  try {
    Pack(launcherPath, payloadPath, outputPath);
    CopyPermissions(launcherPath, outputPath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "launcher-pack: %s\n", error.what());
    if (FileExists(outputPath)) DeleteFile(outputPath);
    return 1;
  }
  return 0;
}

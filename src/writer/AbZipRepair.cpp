// AbZipRepair.cpp - the proved members of a damaged archive handed to the editor's raw copy.
#include "writer/AbZipRepair.h"

#include <memory>

#include "platform/Streams.h"
#include "writer/AbZipEditor.h"
#include "writer/AbZipWriter.h"

namespace {

// The archive's comment when it can be stored again; a comment that cannot is dropped.
std::string StorableComment(const std::string& comment) {
  try {
    AbCheckArchiveComment(comment);
    return comment;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

TAbRepairPlan AbPlanRepair(const std::string& inPath, const TAbRepairOptions& options) {
  TAbRepairPlan plan;
  plan.Source.Stream = std::make_unique<TFileStream>(inPath, fmOpenRead | fmShareDenyNone);
  TAbZipSalvage salvage(*plan.Source.Stream, inPath, options.Names);
  salvage.Context().SetPassword(options.Password);
  plan.Members = salvage.Run();
  plan.DirectoryLoaded = salvage.DirectoryLoaded();
  plan.Source.Comment = StorableComment(salvage.Comment());
  for (TAbSalvagedMember& member : plan.Members) {
    if (!member.Failure) plan.Source.Members.push_back(AbCopiedMemberOf(*member.Item, member.Offset, member.Length));
    member.Item.reset();  // it may belong to the salvage's catalogue
  }
  return plan;
}

void AbWriteRepair(TAbRepairPlan& plan, const std::string& outPath) {
  std::vector<size_t> kept(plan.Source.Members.size());
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  TAbZipWriterOptions write;
  write.Comment = plan.Source.Comment;
  write.Threads = 1;
  AbRewriteZipArchive(outPath, plan.Source, kept, {}, write);
}

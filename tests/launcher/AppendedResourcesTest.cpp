// AppendedResourcesTest.cpp - the resource table appended to a program file: writing, reading, damaged trailers.
#include <gtest/gtest.h>

#include <memory>

#include "launcher/posix/AppendedResources.h"

namespace {

// Rewinds after writing, so a reader starts at the first byte instead of at the end.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Returns the whole content wherever the stream stood, and leaves the position at the end.
std::string Bytes(TStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// A program image with two resources after it.
std::string Packed(const std::string& image) {
  TMemoryStream out;
  TAppendedResourceWriter writer(out);
  // Each source stream is a temporary that dies at the end of its statement, so the writer has to
  // copy the bytes during the call.
  writer.WriteImage(*StreamOf(image), image.size());
  writer.Add(10, "RESNAME", *StreamOf("first bytes"), 11);
  // The explicit length is needed: built from the bare literal, the string would end at the
  // leading NUL and be empty.
  writer.Add(3, "ICON", *StreamOf(std::string("\0PK", 3)), 3);
  // Has to come before the bytes are taken, as it completes the output that the reader is given.
  writer.Finish();
  return Bytes(out);
}

TEST(AppendedResources, WrittenResourcesReadBackByTypeAndNameIgnoringCase) {
  // The literal is split because a hex escape takes every hex digit that follows; joined, the E
  // would become part of the escape.
  const std::string image = "\x7f" "ELF program image";
  std::unique_ptr<TMemoryStream> stream = StreamOf(Packed(image));
  TStream& file = *stream;
  const TAppendedResourceTable table = ReadAppendedResourceTable(file);
  EXPECT_EQ(table.ImageSize, image.size());
  ASSERT_EQ(table.Entries.size(), 2u);

  const TAppendedResource* payload = table.Find(10, "resname");
  ASSERT_NE(payload, nullptr);
  const std::vector<uint8_t> bytes = ReadAppendedResource(file, *payload);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first bytes");
  const TAppendedResource* icon = table.Find(3, "ICON");
  ASSERT_NE(icon, nullptr);
  const std::vector<uint8_t> iconBytes = ReadAppendedResource(file, *icon);
  EXPECT_EQ(std::string(iconBytes.begin(), iconBytes.end()), std::string("\0PK", 3));
  EXPECT_EQ(table.Find(3, "RESNAME"), nullptr);  // the type counts too
}

TEST(AppendedResources, FileWithoutOrWithADamagedTrailerCarriesNone) {
  // At 58 characters the image exceeds the 32-byte trailer, so it must be turned down for its
  // content, not for being too short.
  const std::string image = "plain program without resources, long enough for a trailer";
  TAppendedResourceTable table = ReadAppendedResourceTable(*StreamOf(image));
  EXPECT_EQ(table.ImageSize, image.size());
  EXPECT_TRUE(table.Entries.empty());

  const std::string packed = Packed(image);
  const size_t trailer = packed.size() - 32;
  // Each damage: a changed magic, an image size past the directory, a directory size that
  // does not fit, an entry count that does not fit the directory.
  const std::pair<size_t, char> damages[] = {{trailer, 'X'}, {trailer + 15, '\x7f'}, {trailer + 28, '\x01'},
                                             {trailer + 24, '\x05'}};
  for (const auto& [at, value] : damages) {
    // A fresh copy each time keeps every case to a single damaged byte.
    std::string broken = packed;
    broken[at] = value;
    table = ReadAppendedResourceTable(*StreamOf(broken));
    EXPECT_TRUE(table.Entries.empty()) << at;
    // With the trailer rejected, the entire file counts as image, including the resource bytes and
    // the trailer itself, hence the full size and not that of the original image.
    EXPECT_EQ(table.ImageSize, broken.size()) << at;
  }
}

}  // namespace

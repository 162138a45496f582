// AbArchiveItem.cpp - the base behaviour of the item's properties: plain field access.
#include "archive/AbArchiveItem.h"

int64_t TAbArchiveItem::GetPackedSize() { return FPackedSize; }
uint32_t TAbArchiveItem::GetStoredCrc32() { return FStoredCrc32; }
uint32_t TAbArchiveItem::GetExternalAttributes() { return FExternalAttributes; }
std::string TAbArchiveItem::GetStoredName() { return FStoredName; }
bool TAbArchiveItem::GetEncrypted() { return FEncrypted; }
uint16_t TAbArchiveItem::GetModDate() { return FModDate; }
uint16_t TAbArchiveItem::GetModTime() { return FModTime; }
int64_t TAbArchiveItem::GetUnpackedSize() { return FUnpackedSize; }
void TAbArchiveItem::SetPackedSize(int64_t value) { FPackedSize = value; }
void TAbArchiveItem::SetStoredCrc32(uint32_t value) { FStoredCrc32 = value; }
void TAbArchiveItem::SetExternalAttributes(uint32_t value) { FExternalAttributes = value; }
void TAbArchiveItem::SetStoredName(const std::string& value) { FStoredName = value; }
void TAbArchiveItem::SetEncrypted(bool value) { FEncrypted = value; }
void TAbArchiveItem::SetModDate(uint16_t value) { FModDate = value; }
void TAbArchiveItem::SetModTime(uint16_t value) { FModTime = value; }
void TAbArchiveItem::SetUnpackedSize(int64_t value) { FUnpackedSize = value; }

// AbCrc32.h - the CRC-32 of ZIP (reflected, polynomial 0xEDB88320, ISO-HDLC).
//
// Every user starts the running value at 0xFFFFFFFF and stores or compares its ones'
// complement. Crc32Step is the one-byte reference step (also used by the traditional
// decryption's key schedule); Crc32Update is the bulk routine that the decoders call.
#pragma once

#include <cstddef>
#include <cstdint>

// Entry n is the register after feeding byte n into a register of 0.
extern const uint32_t Crc32Table[256];

inline uint32_t Crc32Step(uint8_t b, uint32_t c) { return Crc32Table[(c ^ b) & 0xFF] ^ (c >> 8); }

// Feeds count bytes into the running value.
void Crc32Update(uint32_t& running, const void* bytes, size_t count);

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

// Feeds count bytes into the running value. Gives the same result as Crc32Step applied to each
// byte in order; picks the fastest implementation the processor supports.
void Crc32Update(uint32_t& running, const void* bytes, size_t count);

// The implementations behind Crc32Update, each returning the new running value. They are
// exposed so that tests can hold them against one another and benchmarks can time them.
//
// One table lookup per byte: the reference.
uint32_t Crc32UpdateBytewise(uint32_t running, const uint8_t* bytes, size_t count);
// Slicing-by-8: eight bytes per step through eight tables; the portable fast path.
uint32_t Crc32UpdateSliced(uint32_t running, const uint8_t* bytes, size_t count);
// True when this processor can run Crc32UpdateFolded (x86-64 with carry-less multiplication).
bool Crc32FoldingSupported();
// Carry-less multiplication folding of 64-byte blocks; call only when Crc32FoldingSupported().
uint32_t Crc32UpdateFolded(uint32_t running, const uint8_t* bytes, size_t count);
// True when this processor can run Crc32UpdateFoldedWide (AVX-512 with VPCLMULQDQ).
bool Crc32WideFoldingSupported();
// The same folding on 256-byte blocks in 512-bit registers; call only when Crc32WideFoldingSupported().
uint32_t Crc32UpdateFoldedWide(uint32_t running, const uint8_t* bytes, size_t count);

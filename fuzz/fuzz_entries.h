#ifndef ACTUALIZA_FUZZ_FUZZ_ENTRIES_H_
#define ACTUALIZA_FUZZ_FUZZ_ENTRIES_H_

// The entry functions of the fuzz targets. Each runs one input through the program's own code
// over an in-memory file system and aborts the process when a property that must hold for every
// input is broken; the sanitizers report the rest. The libFuzzer programs and the replay of
// stored inputs call the same functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace actualiza::fuzz {

// Start-up over a program file whose appended package is the input: trailer, header block and
// header text as start-up reads and takes them apart.
void RunStartupInput(const uint8_t* data, size_t size);

// The package stream reader over record data cut into volumes by the input. Layout:
//   byte 0        bit 0: append a valid trailer to every volume (else the bytes are taken whole);
//                 bit 1: the publisher's digests vouch for the continuation volumes as they are;
//                 bit 2: with bit 1, the digest of volume 1 + (byte 0 >> 3) % cuts is wrong
//   byte 1        the number of cuts, 0 to 7 (the low three bits)
//   bytes 2-3     FirstRecordPos, little-endian (0 reads as 1)
//   bytes 4-7     one bit per record, little-endian: set copies the record's data, clear skips it
//   2 bytes each  the length of every volume but the last, little-endian
//   the rest      the bytes of the volumes, one after the other
void RunPackageStreamInput(const uint8_t* data, size_t size);

// The ledger reader over the input as the ledger, then a rewrite and a second reading.
void RunLedgerInput(const uint8_t* data, size_t size);

// The input as one gzip member through GunzipWriter, with every inflater the build has, whole and
// in small pieces; they must agree.
void RunGunzipInput(const uint8_t* data, size_t size);

// The packaging tool's manifest reader over the input as a manifest; every line it keeps must be
// the trimmed text of the line its number names, and every line is kept, refused or skipped.
void RunManifestInput(const uint8_t* data, size_t size);

// The targets by name, for the replay program and the seed maker.
struct Target {
  const char* name;
  void (*run)(const uint8_t* data, size_t size);
};
const std::vector<Target>& Targets();
std::optional<Target> FindTarget(const std::string& name);

// Seed inputs for a target, made with the packaging library: sound packages and ledgers and a
// few near misses.
std::vector<std::string> SeedInputs(const std::string& target);

// Builds the input of RunPackageStreamInput from whole volumes (trailers included) or from
// volume bodies with `append_trailers`.
std::string PackageStreamInput(const std::vector<std::string>& volumes, int32_t first_record_pos,
                               uint32_t copy_mask, bool append_trailers, uint8_t digest_bits = 0);

}  // namespace actualiza::fuzz

#endif  // ACTUALIZA_FUZZ_FUZZ_ENTRIES_H_

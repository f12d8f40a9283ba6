#pragma once
// GS dumps: a recorded stream of everything that reached the host GS (GIF
// packets by path, single register writes, image read-backs, and the
// privileged registers at each vertical blank), so a frame can be replayed
// and compared outside the game (z8tool gs-replay).
//
// File format (all fields little-endian):
//   "Z8GSDUMP" (8 bytes), u32 version = 1
//   records, each a u8 kind followed by:
//     1 GIF      u8 path (1-3), u32 qwc, qwc x 16 bytes of GIF data
//     2 REGISTER u8 address, u64 value
//     3 READ     u32 qwc (a local-to-host read of that many quadwords)
//     4 VSYNC    10 x u64: PMODE SMODE1 SMODE2 DISPFB1 DISPLAY1 DISPFB2 DISPLAY2
//                BGCOLOR CSR IMR, as they were when the field was shown
// Recording is chosen with the host option --gs-record FILE; it starts at
// power-on, so a dump is complete from the first packet.
#include <cstddef>
#include <cstdint>
#include <vector>

// Starts recording into a new file (replacing it); false when it cannot be
// created. Stops any earlier recording.
bool gsRecordOpen(const char* path);
void gsRecordClose();
bool gsRecording();

// Called by the GS itself; they do nothing unless recording.
void gsRecordGif(int path, const uint64_t* data, uint32_t qwc);
void gsRecordRegister(int address, uint64_t value);
void gsRecordRead(uint32_t qwc);
void gsRecordVSync();

// Replays a dump from the GS's power-on state (gsReset). After each VSYNC
// record the privileged registers hold the recorded values and onField is
// called with the field number (from 0); it returns false to stop. Returns
// false with a message in *error when the dump is malformed; what was before
// the fault has been replayed.
bool gsReplayDump(const uint8_t* data, size_t size, bool (*onField)(void* user, uint32_t field),
                  void* user, const char** error);

// A dump read once into its records, the GIF data as aligned words, so that
// it can be replayed many times without reading the file's bytes again
// (benchmarks time the GS, not the reading).
struct GsDumpRecords {
  std::vector<uint64_t> words;
};
// False with a message in *error when the dump is malformed (nothing kept).
bool gsReadDumpRecords(const uint8_t* data, size_t size, GsDumpRecords* out, const char** error);
// Replays the records as gsReplayDump replays the dump they were read from.
void gsReplayRecords(const GsDumpRecords& records, bool (*onField)(void* user, uint32_t field), void* user);

// Reads a dump file, plain or gzip-compressed; false when it cannot be read.
bool gsLoadDumpFile(const char* path, std::vector<uint8_t>* out);

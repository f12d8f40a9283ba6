#pragma once
// The sound module: the in-process service that stands for "Ulmaris3.irx" on
// the I/O processor. Loading that module (platform/sif) switches it on: it
// registers RPC server c_sndServerId, which answers the sound library's calls
// and frame packets; its heap ("HEAPSIZE=n;" in KB, default 400) is taken
// from IOP memory at the client's start-up call and given back at shut-down. It plays up to 48 voices and any open music streams,
// mixed to 48 kHz stereo, out through the --audio backend:
//   none (default): the same voice engine runs without computing samples, so
//                   channels, ends and the status block match the others;
//   wav:            16-bit stereo into --audio-file (default "z8demo.wav"),
//                   its header rewritten after every write so the file stays
//                   valid however the process ends; stops at 4 GB;
//   sdl:            the sound card through SDL2 (at most 0.5 s queued).
// --audio-log FILE writes one line per call, packet item and trace (and for
// the music calls 147 and 148 a line of the values sent and answered).
//
// Time: every call first mixes up to the current display field (960 samples
// a PAL field, 48048/60 NTSC) with the parameters then in force, then acts.
// Protocol violations and damaged files raise module command 0 with a
// message in the client's 512-byte fatal-error buffer (given by call 16);
// before call 16 they are a platform fatal error.
// Main thread only, except the field-raised test commands (see below).
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t c_sndServerId = 0x514E95;
constexpr uint32_t c_sndModuleVersion = 0x31120076;
constexpr int c_sndChannels = 48;
constexpr uint32_t c_sndRate = 48000;
constexpr int c_sndMaxObjects = 16;             // tone libraries, music streams (each)
constexpr uint32_t c_sndStatusBytes = 44 + 48 * 4;
constexpr uint32_t c_sndToneMemoryBytes = 2u << 20;  // nominal sound memory
constexpr uint32_t c_sndFileLimit = 64u << 20;       // files are read whole
constexpr uint32_t c_sndDefaultHeapKb = 400;

enum sndAudioMode { SND_AUDIO_NONE = 0, SND_AUDIO_WAV = 1, SND_AUDIO_SDL = 2 };

// What the host options choose; takes effect at the next module load.
void sndSetAudio(sndAudioMode mode, const char* wavFile);
void sndSetAudioLog(const char* file);  // null or "": none
sndAudioMode sndAudio();

// True while the module runs (loaded and not reset since).
bool sndModuleRunning();
// Frames mixed since the module loaded.
uint64_t sndFramesMixed();
// Mixes up to the current field now (what every call does first).
void sndSync();

// --- Test controls -----------------------------------------------------------
// Forgets the module (as before its first load), closes its outputs and
// clears every control below.
void sndTestReset();
// Keeps the log lines in memory as well (cleared by sndTestReset).
void sndTestKeepCallLog(bool keep);
const std::vector<std::string>& sndTestCallLog();
// Words written over the start of the status block after every update
// (count 0: none); lets client tests see any block they need.
void sndTestOverrideStatus(const int32_t* words, int count);
// The answer of call 1 (0: the module's own).
void sndTestSetVersion(uint32_t version);
// The next count creations of that call (80, 144 or 146) fail.
void sndTestFailCreations(int call, int count);
// Tone-library loads stay pending for this many packets more.
void sndTestSetLoadDelay(int packets);
// Raises module command 0 (with message) or 1 (option: 1 tray open) once the
// field count reaches field; checked at every field and every call.
void sndTestRaiseAtField(int command, uint32_t field, uint32_t option, const char* message);
// Keeps every mixed frame (interleaved stereo) in memory, whatever the backend.
void sndTestCaptureSamples(bool capture);
const std::vector<int16_t>& sndTestSamples();
void sndTestClearSamples();
// Status-block offset of the handle on channel i, for reading the block.
inline uint32_t sndStatusChannelOffset(int channel) { return 44u + 4u * uint32_t(channel); }

/*
 * Serves the sound module's RPC calls on the host. A static registration ties OnModuleLoad to the
 * module name; a load builds a fresh Module, opens the outputs and registers SndServe. SndServe
 * lets Sync mix the frames due by the current field, then acts on voices, libraries and streams,
 * and last refreshes the status block. Call 21 brings a packet of items, after which
 * AssignChannels shares out the channels. Module lasts from one load to the next, while Controls
 * (test settings) and Outputs outlast it. After a fatal error, further calls get a zeroed reply.
 */
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/console/pf_console.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mem/pf_arena.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"
#include "platform/sif/sif_rpc.h"
#include "platform/snd/snd.h"
#include "platform/snd/snd_build.h"
#include "platform/snd/snd_engine.h"
#include "platform/snd/snd_output.h"

namespace {

constexpr const char* c_moduleName = "Ulmaris3.irx";
// Counted in frames; the buffer for one block holds twice as many samples.
constexpr uint32_t c_mixBlock = 4096;

struct SndLibrary {
  sndToneLibrary tones;
  uint64_t loadOrder = 0;  // 0: nothing loaded
  // Goes down by one per packet; the status block counts the library as pending while this is
  // above 0.
  int pendingPackets = 0;
};

struct Block {
  uint32_t address, size;
};

// A command to be raised once the field count reaches field. Command 0 is raised as a fatal error
// with the message; the others send option and leave the message unused.
struct Raise {
  int command;
  uint32_t field;
  uint32_t option;
  std::string message;
};

struct Module {
  Module() {
    // -1 marks a free channel. Zero would not do, as the client picks the voice handles itself and
    // may pick 0.
    for (int32_t& ch : channels) ch = -1;
  }
  bool running = false;
  bool failed = false;
  // IOP heap of the module.
  uint32_t heapBase = 0, heapSize = 0;
  // Free space is not stored: it is whatever lies between these blocks, so the walks over the heap
  // depend on the order.
  std::vector<Block> blocks;  // sorted by address
  // Client set-up.
  bool started = false;
  uint32_t fatalAddress = 0;
  // Any nonzero value sends traces to the console; single bits are not told apart.
  uint32_t traceMask = 0;
  std::string root;
  uint32_t statusAddress = 0;
  bool packetSeen = false;
  float packetSeconds = 0;
  // Objects.
  std::map<int32_t, sndVoice> voices;
  std::map<int32_t, SndLibrary> libraries;
  // Call 17 does not reset this or nextStream, so a handle is not given out again within one load.
  int32_t nextLibrary = 1;
  uint64_t loadOrder = 0;
  std::map<int32_t, sndStream> streams;
  int32_t nextStream = 1;
  // The handle of the voice on each channel, or -1. The voice's own channel field is the other
  // half of the link, and both have to change together.
  int32_t channels[c_sndChannels];
  std::set<std::string> tracedTones;
  sndEngine engine;
  // Time.
  uint32_t clockField = 0;
  // framesMixed as it stood at clockField. The pair is the origin from which Sync works out how
  // many frames are due.
  uint64_t clockFrames = 0;
  uint64_t framesMixed = 0;
  bool pal = false;
};

// Settings and recordings of the sndTest functions. Being apart from Module, a setting made before
// the module is loaded still holds afterwards; sndTestReset clears them.
struct Controls {
  bool keepLog = false;
  std::vector<std::string> log;
  std::vector<int32_t> statusWords;
  uint32_t version = 0;
  // Call number to the count of creations still to be refused.
  std::map<int, int> failures;
  int loadDelay = 0;
  std::vector<Raise> raises;
  bool capture = false;
  std::vector<int16_t> samples;
};

struct Outputs {
  sndAudioMode mode = SND_AUDIO_NONE;
  std::string wavPath = "z8demo.wav";
  std::string logPath;
  sndWavFile wav;
  sndSdlOutput sdl;
  bool sdlOpen = false;
  FILE* log = nullptr;
};

Module* s_module = nullptr;

// Makes a Module on demand, so code that runs before the load finds one, with running still false.
Module& M() {
  if (!s_module) s_module = new Module();
  return *s_module;
}

Controls& C() {
  static Controls s_controls;
  return s_controls;
}

Outputs& O() {
  static Outputs s_outputs;
  return s_outputs;
}


// Recursive, because RaiseCommand holds it while calling RaiseFatal, which locks it again, as does
// LogLine inside that.
std::recursive_mutex& RaiseLock() {
  static std::recursive_mutex s_lock;
  return s_lock;
}

// --- Log and trace -------------------------------------------------------------

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
  Outputs& o = O();
  Controls& c = C();
  if (!o.log && !c.keepLog) return;
  std::lock_guard<std::recursive_mutex> lock(RaiseLock());  // raises may come from the clock's thread
  char text[600];
  // A line starts with the field count, as in "120 item 21". Number and space take at most 11
  // characters, so the size left for the text stays positive.
  const int n = std::snprintf(text, sizeof text, "%u ", eeFieldCount());
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + n, sizeof text - size_t(n), format, args);
  va_end(args);
  if (o.log) {
    std::fputs(text, o.log);
    std::fputc('\n', o.log);
  }
  if (c.keepLog) c.log.push_back(text);
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log gets the line whatever the mask; the console follows once call 22 has set one. Unlike
// RaiseFatal, a trace leaves the module working.
void Trace(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogLine("trace %s", text);
  if (M().traceMask) {
    pfConsoleWrite("[Ulmaris3] ");
    pfConsoleWrite(text);
    pfConsoleWrite("\n");
  }
}

// --- Fatal errors ----------------------------------------------------------------

// Command 0 with the message in the client's buffer; the client stops at its
// next wait. Before call 16 nobody could hear it: the platform stops.
void RaiseFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RaiseFatal(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> lock(RaiseLock());
  Module& m = M();
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogLine("fatal %s", text);
  // The first fatal error is the one delivered; later ones are just logged. Once the client has
  // been told, this function returns, so callers must back out by themselves.
  if (m.failed) return;
  m.failed = true;
  if (!m.started) pfFatal("%s: %s", c_moduleName, text);
  char* buffer = static_cast<char*>(pfArenaPointer(m.fatalAddress, 512));
  // text holds at most 511 characters and the NUL, so the copy fits the 512 bytes asked for.
  std::memcpy(buffer, text, std::strlen(text) + 1);
  if (!sifSendCmdToEE(0, m.fatalAddress, 0, nullptr, 0)) pfFatal("%s: %s", c_moduleName, text);
}

// --- Heap ------------------------------------------------------------------------

uint32_t HeapKb();

// The heap is taken from IOP memory when the client starts the module (call
// 16, or the first call that needs it) and given back at its shut-down
// (call 17): loading the module alone holds no IOP memory.
bool EnsureHeap() {
  Module& m = M();
  if (m.heapBase) return true;
  const uint32_t kb = HeapKb();
  m.heapBase = sceSifAllocSysMemory(0, kb * 1024, 0);
  if (!m.heapBase) {
    RaiseFatal("no IOP memory for a heap of %u KB", kb);
    return false;
  }
  m.heapSize = kb * 1024;
  return true;
}

// The status block lies in this heap. If its address were kept, WriteStatus at the end of call 17
// would write into memory just given back.
void ReleaseHeap() {
  Module& m = M();
  if (m.heapBase) sceSifFreeSysMemory(m.heapBase);
  m.heapBase = m.heapSize = 0;
  m.blocks.clear();
  m.statusAddress = 0;
}

// First fit: takes the lowest gap that is large enough and returns 0 if there is none. A full heap
// is left to the caller to handle; failing to get the heap at all is fatal.
uint32_t HeapAlloc(uint32_t bytes) {
  Module& m = M();
  // The size is tested before it is rounded, since a value just below 4 GB would round up to 0.
  if (!EnsureHeap() || bytes == 0 || bytes > m.heapSize) return 0;
  // 100 bytes become 128. With blocks at heap offsets 0 (128 bytes) and 256 (64 bytes), the gap
  // from 128 to 256 fits exactly, and the new block goes in at index 1, which keeps the list
  // sorted.
  bytes = (bytes + 63u) & ~63u;
  uint32_t at = m.heapBase;
  // Runs one step past the last block, where the heap's end stands in for the next block's
  // address.
  for (size_t i = 0; i <= m.blocks.size(); ++i) {
    const uint32_t end = i < m.blocks.size() ? m.blocks[i].address : m.heapBase + m.heapSize;
    if (end - at >= bytes) {
      m.blocks.insert(m.blocks.begin() + long(i), Block{at, bytes});
      return at;
    }
    if (i < m.blocks.size()) at = m.blocks[i].address + m.blocks[i].size;
  }
  return 0;
}

// The address must be the start of a block; anything else is ignored. Removing the entry is enough
// to join the space with free neighbours.
void HeapFree(uint32_t address) {
  Module& m = M();
  for (size_t i = 0; i < m.blocks.size(); ++i) {
    if (m.blocks[i].address == address) {
      m.blocks.erase(m.blocks.begin() + long(i));
      return;
    }
  }
}

// The same walk as in HeapAlloc, keeping the widest gap. It takes the heap first if needed; if
// that fails, the three figures are 0.
void HeapFigures(int32_t* total, int32_t* free, int32_t* largest) {
  Module& m = M();
  EnsureHeap();
  uint32_t used = 0, big = 0, at = m.heapBase;
  for (size_t i = 0; i <= m.blocks.size(); ++i) {
    const uint32_t end = i < m.blocks.size() ? m.blocks[i].address : m.heapBase + m.heapSize;
    big = std::max(big, end - at);
    if (i < m.blocks.size()) {
      used += m.blocks[i].size;
      at = m.blocks[i].address + m.blocks[i].size;
    }
  }
  *total = int32_t(m.heapSize);
  *free = int32_t(m.heapSize - used);
  *largest = int32_t(big);
}

// --- Files -----------------------------------------------------------------------

// Reads a name under the file root; false (traced) when it cannot be found or
// would leave the data root. Over the limit is a damaged file.
bool ReadModuleFile(const std::string& name, std::string* bytes) {
  Module& m = M();
  // A leading separator, or a colon anywhere, makes the name absolute, and the root is left out.
  const bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos);
  // The file layer keeps its root without the closing separator ("/Z8_DEMO").
  const char last = m.root.empty() ? '/' : m.root.back();
  // Root "/Z8_DEMO" and name "a.tlb" give "/Z8_DEMO/a.tlb". An empty root counts as already ended,
  // so the name is used as it is.
  const bool joined = last == '/' || last == '\\' || last == ':';
  const std::string full = absolute ? name : m.root + (joined ? "" : "/") + name;
  char path[PATH_MAX];
  struct stat st;
  if (!pfResolvePath(full.c_str(), path, sizeof path, true) || stat(path, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    Trace("cannot open \"%s\"", full.c_str());
    return false;
  }
  if (uint64_t(st.st_size) > c_sndFileLimit) {
    RaiseFatal("%s: larger than 64 MB", full.c_str());
    return false;
  }
  if (!sndReadHostFile(path, bytes, c_sndFileLimit)) {
    Trace("cannot read \"%s\"", full.c_str());
    return false;
  }
  return true;
}

// --- Objects -----------------------------------------------------------------------

void ReleaseChannel(sndVoice& v) {
  // Clears both halves of the link between voice and channel table; a voice without a channel
  // passes through unchanged.
  if (v.channel >= 0) M().channels[v.channel] = -1;
  v.channel = -1;
}

void StopVoice(sndVoice& v) {
  ReleaseChannel(v);
  v.Stop();
}

// Must run before a library's tones are cleared, replaced or erased, because PlayVoice starts
// voices with a pointer into that vector.
void StopVoicesOf(int32_t library) {
  for (auto& e : M().voices)
    if (e.second.state == sndVoice::PLAYING && e.second.library == library) StopVoice(e.second);
}

// The tone by name in the most recently loaded library holding it.
const sndTone* ResolveTone(const std::string& name, int32_t* library) {
  const sndTone* best = nullptr;
  // Load orders begin at 1, so a library that is not loaded (0) cannot win. If libraries of order
  // 3 and 5 both hold the name, 5 is taken. *library is written on a hit only.
  uint64_t order = 0;
  for (auto& e : M().libraries) {
    const int i = e.second.tones.Find(name.c_str());
    if (i >= 0 && e.second.loadOrder > order) {
      order = e.second.loadOrder;
      best = &e.second.tones.tones[size_t(i)];
      *library = e.first;
    }
  }
  return best;
}

void ForgetStream(sndStream& s) {
  if (s.receiveAddress) HeapFree(s.receiveAddress);
  s.receiveAddress = 0;
}

// Uses up one refusal per true result: a count of 2 refuses two creations, then they go through
// again.
bool ForcedFailure(int call) {
  auto it = C().failures.find(call);
  if (it == C().failures.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

uint64_t ToneBytes() {
  uint64_t n = 0;
  for (auto& e : M().libraries) n += e.second.tones.PcmBytes();
  return n;
}

// --- Time --------------------------------------------------------------------------

void FreeEndedChannels() {
  Module& m = M();
  for (int ch = 0; ch < c_sndChannels; ++ch) {
    if (m.channels[ch] == -1) continue;
    auto it = m.voices.find(m.channels[ch]);
    // A channel stays taken while its voice exists and still names that channel. MixFrames calls
    // this last, to pick up voices that gave up their channel during the mix.
    if (it == m.voices.end() || it->second.channel != ch) m.channels[ch] = -1;
  }
}

// Advances the engine even when nobody listens: Mix then gets a null buffer but is still told how
// many frames pass. Playing voices without a channel go in as a separate list.
void MixFrames(uint64_t frames) {
  Module& m = M();
  Outputs& o = O();
  Controls& c = C();
  std::vector<sndVoice*> sounding, silent;
  for (int ch = 0; ch < c_sndChannels; ++ch) {
    if (m.channels[ch] == -1) continue;
    auto it = m.voices.find(m.channels[ch]);
    if (it != m.voices.end()) sounding.push_back(&it->second);
  }
  for (auto& e : m.voices)
    if (e.second.state == sndVoice::PLAYING && e.second.channel < 0) silent.push_back(&e.second);
  std::vector<sndStream*> streams;
  for (auto& e : m.streams) streams.push_back(&e.second);
  const bool render = o.wav.IsOpen() || o.sdlOpen || c.capture;
  std::vector<int16_t> buffer(render ? c_mixBlock * 2 : 0);
  while (frames) {
    // 10000 frames go as 4096, 4096 and 1808, which bounds the buffer however long ago the last
    // call was.
    const uint32_t n = uint32_t(std::min<uint64_t>(frames, c_mixBlock));
    m.engine.Mix(sounding, silent, streams, n, render ? buffer.data() : nullptr);
    if (render) {
      if (o.wav.IsOpen()) o.wav.Write(buffer.data(), n);
      if (o.sdlOpen) o.sdl.Write(buffer.data(), n);
      if (c.capture) c.samples.insert(c.samples.end(), buffer.begin(), buffer.begin() + 2 * n);
    }
    frames -= n;
    m.framesMixed += n;
  }
  FreeEndedChannels();
}

void RaiseCommand(const Raise& r) {
  std::lock_guard<std::recursive_mutex> lock(RaiseLock());
  if (r.command == 0) {
    RaiseFatal("%s", r.message.c_str());
  } else {
    LogLine("raise command %d option %u", r.command, r.option);
    sifSendCmdToEE(r.command, 0, r.option, nullptr, 0);
  }
}

// Due entries leave the list under the lock and are sent after its release. Sync and the field
// observer both come here, and the removal keeps an entry from being sent twice. If no module is
// running by then, the entry is dropped.
void CheckRaises(uint32_t field) {
  std::vector<Raise> due;
  {
    std::lock_guard<std::recursive_mutex> lock(RaiseLock());
    std::vector<Raise>& list = C().raises;
    for (size_t i = 0; i < list.size();) {
      // >= also finds an entry whose exact field was skipped. After an erase i stays, as the next
      // entry has moved into its place.
      if (field >= list[i].field) {
        due.push_back(list[i]);
        list.erase(list.begin() + long(i));
      } else {
        ++i;
      }
    }
  }
  for (const Raise& r : due)
    if (s_module && s_module->running) RaiseCommand(r);
}

void OnField(uint32_t field, bool) { CheckRaises(field); }

void Sync() {
  Module& m = M();
  if (!m.running) return;
  const uint32_t field = eeFieldCount();
  const bool pal = eeFieldClockIsPal();
  // Field numbers from before the restart cannot be compared with the new ones, so the origin
  // moves to now and no frames are due.
  if (field < m.clockField) {  // the field clock started again
    m.clockField = field;
    m.clockFrames = m.framesMixed;
  }
  // Samples per field in sixtieths: PAL 960, NTSC 48048 / 60.
  const uint64_t per60 = m.pal ? 57600 : 48048;
  // Counting from the origin and dividing last keeps the fraction: NTSC has 800.8 frames a field,
  // so one field gives 800, two give 1601 and five give 4004. Adding a rounded figure per field
  // would drift.
  const uint64_t target = m.clockFrames + uint64_t(field - m.clockField) * per60 / 60;
  if (target > m.framesMixed) MixFrames(target - m.framesMixed);
  // Done after the mixing, so the fields already passed count at the old rate and the new rate
  // starts from a new origin.
  if (pal != m.pal) {
    m.pal = pal;
    m.clockField = field;
    m.clockFrames = m.framesMixed;
  }
  CheckRaises(field);
}

void WriteStatus() {
  Module& m = M();
  if (!m.statusAddress) return;
  uint8_t* p = sifIopPointer(m.statusAddress, c_sndStatusBytes);
  // Words 0 to 2 are floats stored by their bits. Word 9 counts the pending libraries, word 10
  // holds the channel count and the words from 11 the voice on each channel; from word 10 on they
  // are -1 until a packet has been read to its end. The block must therefore cover 11 +
  // c_sndChannels words.
  int32_t words[c_sndStatusBytes / 4] = {};
  const float times[3] = {0, 0, m.packetSeconds};
  std::memcpy(words, times, sizeof times);
  int pending = 0;
  for (auto& e : m.libraries)
    if (e.second.pendingPackets > 0) ++pending;
  words[9] = pending;
  words[10] = m.packetSeen ? c_sndChannels : -1;
  for (int ch = 0; ch < c_sndChannels; ++ch) words[11 + ch] = m.packetSeen ? m.channels[ch] : -1;
  // Applied last, so the test's values replace the leading words whatever was worked out above.
  const std::vector<int32_t>& over = C().statusWords;
  for (size_t i = 0; i < over.size() && i < c_sndStatusBytes / 4; ++i) words[i] = over[i];
  std::memcpy(p, words, sizeof words);
}

// --- Send buffers ------------------------------------------------------------------

struct SndSend {
  uint32_t call;
  const uint8_t* data;
  uint32_t size;

  // Call this before Int or Float, which read without a check. It raises the fatal error itself,
  // so on false the caller just has to leave.
  bool Need(uint32_t bytes) const {
    if (size >= bytes) return true;
    RaiseFatal("call %u: %u bytes sent, %u needed", call, size, bytes);
    return false;
  }
  int32_t Int(uint32_t offset) const {
    int32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
  }
  float Float(uint32_t offset) const {
    float v;
    std::memcpy(&v, data + offset, 4);
    return v;
  }
  // Checks its own bounds, the NUL included, and leaves *out unchanged on failure.
  bool String(uint32_t offset, std::string* out) const {
    if (offset < size) {
      const void* nul = std::memchr(data + offset, 0, size - offset);
      if (nul) {
        out->assign(reinterpret_cast<const char*>(data + offset),
                    size_t(static_cast<const uint8_t*>(nul) - (data + offset)));
        return true;
      }
    }
    RaiseFatal("call %u: unterminated string at offset %u", call, offset);
    return false;
  }
};

struct Reply {
  uint8_t* data;
  uint32_t size;
  // A word that does not fit is dropped: an 8-byte reply takes words 0 and 1, while word 2 would
  // need 12 bytes. Calls can thus store their figures without looking at the reply's size.
  void Word(uint32_t index, int32_t v) {
    if (4 * index + 4 <= size) std::memcpy(data + 4 * index, &v, 4);
  }
};

// An unknown handle is fatal here, whereas the calls that delete an object ignore one. Map entries
// do not move, so the pointer holds until the handle is erased.
sndVoice* FindVoice(int32_t handle, const char* where) {
  auto it = M().voices.find(handle);
  if (it != M().voices.end()) return &it->second;
  RaiseFatal("%s: unknown voice %d", where, handle);
  return nullptr;
}

SndLibrary* FindLibrary(int32_t handle, const char* where) {
  auto it = M().libraries.find(handle);
  if (it != M().libraries.end()) return &it->second;
  RaiseFatal("%s: unknown tone library %d", where, handle);
  return nullptr;
}

sndStream* FindStream(int32_t handle, const char* where) {
  auto it = M().streams.find(handle);
  if (it != M().streams.end()) return &it->second;
  RaiseFatal("%s: unknown music stream %d", where, handle);
  return nullptr;
}

// --- Voices, libraries, streams ----------------------------------------------------

void PlayVoice(sndVoice& v) {
  int32_t library = -1;
  // tone is null both for an empty name and for an unknown one. Start is called either way, then
  // with library -1.
  const sndTone* tone = v.toneName.empty() ? nullptr : ResolveTone(v.toneName, &library);
  if (!tone && !v.toneName.empty()) {
    // Lower case makes "Step" and "STEP" one entry, matching the lookup, so an unknown name is
    // traced once per load of the module.
    std::string key = v.toneName;
    for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (M().tracedTones.insert(key).second) Trace("unknown tone \"%s\"", v.toneName.c_str());
  }
  // A restarted voice gives up its channel and competes for one again when the packet ends.
  ReleaseChannel(v);
  v.Start(tone, library);
}

void LoadLibrary(int32_t handle, SndLibrary& lib, const std::string& name) {
  Module& m = M();
  StopVoicesOf(handle);
  lib.tones.tones.clear();
  // Goes up even if the file then fails to load. Lookups are not affected, as an empty library
  // holds no name to find.
  lib.loadOrder = ++m.loadOrder;
  // Without a delay the next packet clears the pending mark; a delay of 2 makes it three packets.
  lib.pendingPackets = 1 + C().loadDelay;
  std::string bytes;
  if (!ReadModuleFile(name, &bytes)) return;  // an empty library
  std::string why;
  if (!sndReadToneLibrary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &lib.tones,
                          &why)) {
    RaiseFatal("%s: %s", name.c_str(), why.c_str());
    return;
  }
  // Going over the limit is traced and the tones are kept; call 25 then reports 0 bytes free.
  if (ToneBytes() > c_sndToneMemoryBytes)
    Trace("tone data over the %u bytes of sound memory", c_sndToneMemoryBytes);
}

// What belonged to the previous file is dropped first, so a name that cannot be opened leaves an
// open stream with no parts.
void OpenStream(sndStream& s, const std::string& name) {
  s.open = true;
  s.isAlbum = false;
  s.parts.clear();
  s.part = 0;
  s.pendingPart = -1;
  s.position = 0;
  s.playing = false;
  std::string bytes;
  if (!ReadModuleFile(name, &bytes)) return;  // silent
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string why;
  // The first four bytes decide the format, not the file name.
  const char format = sndFormatOf(data, bytes.size());
  bool ok;
  if (format == 'a') {
    sndAlbum album;
    ok = sndReadAlbum(data, bytes.size(), &album, &why);
    // A refused album comes back empty, so the swap needs no test of ok.
    s.parts.swap(album.parts);
    s.isAlbum = true;
  } else if (format == 'v') {
    // A lone stream becomes a single part without a name, so later code handles both kinds alike.
    s.parts.resize(1);
    ok = sndReadVoiceStream(data, bytes.size(), &s.parts[0].stream, &why);
  } else {
    ok = false;
    why = "neither an album nor a stream";
  }
  if (!ok) {
    s.parts.clear();
    RaiseFatal("%s: %s", name.c_str(), why.c_str());
  }
}

// Signed, so that call 147 can take the modulo of a negative index.
int PartCount(const sndStream& s) { return int(s.parts.size()); }

void StreamData(sndStream& s) {
  if (!s.receiveAddress) {
    RaiseFatal("packet item 54: music stream %d has no receive buffer", s.handle);
    return;
  }
  // A frame is two 16-bit samples. A remainder is dropped: 4098 bytes give 1024 frames.
  const uint32_t frames = s.receiveBytes / 4;
  if (frames == 0) return;
  const int16_t* block = reinterpret_cast<const int16_t*>(sifIopPointer(s.receiveAddress, frames * 4));
  const size_t capacity = s.RingCapacity();
  // When the ring is full, the oldest blocks give way to the new one.
  while (s.ring.size() >= capacity) {
    s.ring.pop_front();
    s.ringFrame = 0;
  }
  // The samples are copied, so the receive buffer can be filled again after this item.
  s.ring.emplace_back(block, block + frames * 2);
}

// --- The frame packet --------------------------------------------------------------

void AssignChannels() {
  Module& m = M();
  // A voice competes if it is playing and this packet had an item 18 for it.
  std::vector<sndVoice*> candidates;
  for (auto& e : m.voices)
    if (e.second.record && e.second.state == sndVoice::PLAYING) candidates.push_back(&e.second);
  // Lowest key first, then lowest handle: keys 5, 2, 2 on handles 1, 3, 2 give the handle order 2,
  // 3, 1. Voices beyond the channel count go without.
  std::stable_sort(candidates.begin(), candidates.end(), [](const sndVoice* a, const sndVoice* b) {
    return a->key != b->key ? a->key < b->key : a->handle < b->handle;
  });
  if (candidates.size() > size_t(c_sndChannels)) candidates.resize(size_t(c_sndChannels));
  std::set<int32_t> chosen;
  for (sndVoice* v : candidates) chosen.insert(v->handle);
  // Voices that lost out must let go before the loop below looks for free channels. Those chosen
  // again keep the channel they have, so a sounding voice does not move.
  for (auto& e : m.voices)
    if (e.second.channel >= 0 && !chosen.count(e.first)) ReleaseChannel(e.second);
  for (sndVoice* v : candidates) {
    if (v->channel >= 0) continue;
    for (int ch = 0; ch < c_sndChannels; ++ch) {
      if (m.channels[ch] == -1) {
        m.channels[ch] = v->handle;
        v->channel = ch;
        break;
      }
    }
  }
}

// A packet is a run of items, each a 4-byte tag with its arguments, ended by tag 1. Items act as
// they are read, so when a packet breaks off the earlier ones stay in force, but the channels are
// not shared out again.
void SndPacket(const SndSend& send) {
  Module& m = M();
  for (auto& e : m.libraries)
    if (e.second.pendingPackets > 0) --e.second.pendingPackets;
  // Item 18 sets this again. A voice that gets none in this packet loses its channel at the end,
  // yet stays in the playing state and is mixed among the silent ones.
  for (auto& e : m.voices) e.second.record = false;
  uint32_t at = 0;
  // The three readers share at and move it on. They raise the fatal error themselves, so on false
  // the loop just returns.
  auto word = [&](int32_t* v) {
    if (at + 4 > send.size) {
      RaiseFatal("packet: %u bytes without tag 1", send.size);
      return false;
    }
    std::memcpy(v, send.data + at, 4);
    at += 4;
    return true;
  };
  auto real = [&](float* f) {
    int32_t v;
    if (!word(&v)) return false;
    std::memcpy(f, &v, 4);
    return true;
  };
  auto text = [&](std::string* s) {
    // at is compared first, because the length byte is read from that very position.
    if (at >= send.size || at + 1 + send.data[at] > send.size) {
      RaiseFatal("packet: string at byte %u runs past the %u bytes sent", at, send.size);
      return false;
    }
    const uint32_t n = send.data[at];
    s->assign(reinterpret_cast<const char*>(send.data + at + 1), n);
    // Length byte and characters are padded to a multiple of 4: "step1" takes 6 bytes and moves at
    // by 8.
    at += (1 + n + 3) & ~3u;
    return true;
  };
  for (;;) {
    int32_t tag, handle;
    if (!word(&tag)) return;
    if (tag == 1) {
      LogLine("item 1");
      break;
    }
    if (tag == 21) {
      LogLine("item 21");
      continue;
    }
    if (tag == 32) {
      float level;
      if (!real(&level)) return;
      LogLine("item 32 return %g", double(level));
      m.engine.SetReturn(level);
      continue;
    }
    // The tags handled above carry no handle; the known ones from here on begin with it.
    if (!word(&handle)) return;
    char where[32];
    std::snprintf(where, sizeof where, "packet item %d", tag);
    if (tag >= 16 && tag <= 20) {
      sndVoice* v = FindVoice(handle, where);
      if (!v) return;
      switch (tag) {
        case 16:
          LogLine("item 16 voice %d", handle);
          // Uses the name the voice has now, so an item 19 has to come before item 16 to count for
          // this start.
          PlayVoice(*v);
          break;
        case 17:
          LogLine("item 17 voice %d", handle);
          StopVoice(*v);
          break;
        case 18: {
          float loud, pitch, pan, mix1, mix2;
          int32_t key;
          // The six values are read before the first is stored, so an item cut short changes
          // nothing in the voice.
          if (!real(&loud) || !real(&pitch) || !real(&pan) || !word(&key) || !real(&mix1) ||
              !real(&mix2))
            return;
          LogLine("item 18 voice %d loud %g pitch %g pan %g key %d mix %g %g", handle, double(loud),
                  double(pitch), double(pan), key, double(mix1), double(mix2));
          v->loudness = sndSanitise(loud, 0, 1, 0);
          v->pitch = sndSanitise(pitch, 1.0f / 16, 16, 1);
          v->pan = sndSanitise(pan, -1, 1, 0);
          v->key = key;
          v->mix1 = sndSanitise(mix1, 0, 1, 0);
          v->mix2 = sndSanitise(mix2, 0, 1, 0);
          v->record = true;
          break;
        }
        case 19:
          if (!text(&v->toneName)) return;
          LogLine("item 19 voice %d tone \"%s\"", handle, v->toneName.c_str());
          break;
        case 20:
          LogLine("item 20 voice %d", handle);
          if (v->state == sndVoice::PLAYING) v->position = 0;
          break;
      }
    } else if (tag >= 48 && tag <= 55) {
      sndStream* s = FindStream(handle, where);
      if (!s) return;
      switch (tag) {
        case 48: {
          float loud;
          if (!real(&loud)) return;
          LogLine("item 48 stream %d loud %g", handle, double(loud));
          s->loudness = sndSanitise(loud, 0, 1, 0);
          break;
        }
        case 49: {
          std::string name;
          if (!text(&name)) return;
          LogLine("item 49 stream %d open \"%s\"", handle, name.c_str());
          OpenStream(*s, name);
          break;
        }
        case 50:
          LogLine("item 50 stream %d", handle);
          // Closing drops the parts and calls Discard, but the handle and the receive buffer
          // remain.
          s->open = false;
          s->playing = false;
          s->parts.clear();
          s->Discard();
          break;
        case 51:
          LogLine("item 51 stream %d", handle);
          s->playing = true;
          break;
        case 52:
          LogLine("item 52 stream %d", handle);
          s->playing = false;
          s->position = 0;
          break;
        case 53: {
          int32_t flag;
          std::string name;
          if (!word(&flag) || !text(&name)) return;
          LogLine("item 53 stream %d flag %d tune \"%s\"", handle, flag, name.c_str());
          // The last match wins. A nonzero flag switches at once and starts the part from its
          // beginning; with 0 the index is noted in pendingPart and the current part stays in
          // place.
          int index = -1;
          for (size_t i = 0; i < s->parts.size(); ++i)
            if (strcasecmp(s->parts[i].name.c_str(), name.c_str()) == 0) index = int(i);
          if (index < 0) {
            Trace("stream %d: no tune \"%s\"", handle, name.c_str());
          } else if (flag) {
            s->part = index;
            s->pendingPart = -1;
            s->position = 0;
          } else {
            s->pendingPart = index;
          }
          break;
        }
        case 54:
          LogLine("item 54 stream %d", handle);
          StreamData(*s);
          break;
        case 55:
          LogLine("item 55 stream %d", handle);
          s->Discard();
          break;
        default:
          RaiseFatal("packet: unknown tag %d", tag);
          return;
      }
    } else {
      RaiseFatal("packet: unknown tag %d", tag);
      return;
    }
    // OpenStream and StreamData return nothing, so this is where their fatal errors end the
    // packet.
    if (m.failed) return;
  }
  m.packetSeen = true;
  AssignChannels();
}

// --- Calls -------------------------------------------------------------------------

void ForgetObjects() {
  Module& m = M();
  // Receive buffers go back to the heap while their addresses are still known.
  for (auto& e : m.streams) ForgetStream(e.second);
  m.voices.clear();
  m.libraries.clear();
  m.streams.clear();
  for (int32_t& ch : m.channels) ch = -1;
}

void SndServe(uint32_t procedure, const void* sendData, uint32_t sendSize, void* replyData,
           uint32_t replySize, void*) {
  Module& m = M();
  // Time comes first: the frames up to now are mixed with the state before this call, so a change
  // made below affects later frames only.
  Sync();
  // Cleared before the first return, so a call refused after a fatal error replies with zeros.
  // Call 83 also relies on this for the NUL of its string.
  if (replySize) std::memset(replyData, 0, replySize);
  if (m.failed) return;
  const SndSend send{procedure, static_cast<const uint8_t*>(sendData), sendSize};
  Reply reply{static_cast<uint8_t*>(replyData), replySize};
  // Taken after Sync, so the mixing is not counted in the packet time.
  const auto started = std::chrono::steady_clock::now();
  if (procedure != 21) LogLine("call %u (%u bytes)", procedure, sendSize);
  switch (procedure) {
    case 1:
      reply.Word(0, int32_t(C().version ? C().version : c_sndModuleVersion));
      break;
    case 16:
      if (!send.Need(64)) break;
      m.fatalAddress = uint32_t(send.Int(4));
      pfArenaPointer(m.fatalAddress, 512);  // a bad address stops here
      // Set ahead of EnsureHeap, so that a heap that cannot be had is reported to the client
      // instead of stopping the platform.
      m.started = true;
      EnsureHeap();
      break;
    case 17:
      ForgetObjects();
      ReleaseHeap();
      break;
    case 21:
      LogLine("call 21 (%u bytes)", sendSize);
      SndPacket(send);
      // With other clocks the figure is left alone, so the status block does not vary with the
      // host's speed.
      if (eeFieldClockMode() == EE_CLOCK_REAL)
        m.packetSeconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - started).count();
      break;
    case 22:
      if (!send.Need(192)) break;
      m.traceMask = uint32_t(send.Int(0));
      send.String(4, &m.root);
      break;
    case 23:
      // Allocated once; later calls get the same address. If there is no room, both reply words
      // are 0 and the next call tries again.
      if (!m.statusAddress) m.statusAddress = HeapAlloc(c_sndStatusBytes);
      reply.Word(0, int32_t(m.statusAddress));
      reply.Word(1, m.statusAddress ? int32_t(c_sndStatusBytes) : 0);
      break;
    case 24:
      reply.Word(0, int32_t(c_sifIopMemorySize));
      reply.Word(1, sceSifQueryTotalFreeMemSize());
      reply.Word(2, sceSifQueryMaxFreeMemSize());
      break;
    case 25: {
      // Capped, so the free figure cannot fall below 0 when the libraries hold more than the
      // total. No placement in sound memory is tracked, so free and largest are the same number.
      const uint64_t used = std::min<uint64_t>(ToneBytes(), c_sndToneMemoryBytes);
      reply.Word(0, int32_t(c_sndToneMemoryBytes));
      reply.Word(1, int32_t(c_sndToneMemoryBytes - used));
      reply.Word(2, int32_t(c_sndToneMemoryBytes - used));
      break;
    }
    case 26: {
      int32_t total, free, largest;
      HeapFigures(&total, &free, &largest);
      reply.Word(0, total);
      reply.Word(1, free);
      reply.Word(2, largest);
      break;
    }
    case 33:
      for (auto& e : m.voices) StopVoice(e.second);
      break;
    case 34:
      if (send.Need(64)) m.engine.SetMono(send.Int(0) != 0);
      break;
    case 64: {
      if (!send.Need(64)) break;
      const int32_t handle = send.Int(0);
      // Voice handles are chosen by the client, so they can clash; library and stream handles are
      // counted up here.
      if (m.voices.count(handle)) {
        RaiseFatal("call 64: voice %d exists already", handle);
        break;
      }
      m.voices[handle].handle = handle;
      break;
    }
    case 65: {
      if (!send.Need(64)) break;
      auto it = m.voices.find(send.Int(0));
      if (it != m.voices.end()) {
        // Without this the channel table would keep the handle of a voice that is gone.
        ReleaseChannel(it->second);
        m.voices.erase(it);
      }
      break;
    }
    case 67: {
      if (!send.Need(192)) break;
      sndVoice* v = FindVoice(send.Int(0), "call 67");
      if (!v) break;
      if (send.Int(4) != 4) {
        RaiseFatal("call 67: unknown command %d", send.Int(4));
        break;
      }
      std::string name;
      // Sets the name for the next item 16; a tone already playing is not replaced.
      if (send.String(16, &name)) v->toneName = name;
      break;
    }
    case 80:
      // A refusal is answered with -1, not with a fatal error. ForcedFailure is asked last, so a
      // forced refusal is not used up when the limit refuses anyway.
      if (m.libraries.size() >= size_t(c_sndMaxObjects) || ForcedFailure(80)) {
        reply.Word(0, -1);
      } else {
        const int32_t handle = m.nextLibrary++;
        m.libraries[handle];
        reply.Word(0, handle);
      }
      break;
    case 81: {
      if (!send.Need(64)) break;
      const int32_t handle = send.Int(0);
      if (m.libraries.count(handle)) {
        StopVoicesOf(handle);
        m.libraries.erase(handle);
      }
      break;
    }
    case 82: {
      if (!send.Need(192)) break;
      const int32_t handle = send.Int(0);
      SndLibrary* lib = FindLibrary(handle, "call 82");
      std::string name;
      if (!lib || !send.String(16, &name)) break;
      if (send.Int(4) == 0) {
        LoadLibrary(handle, *lib, name);
      } else if (send.Int(4) == 1) {
        // Unloading keeps the handle for a later load.
        StopVoicesOf(handle);
        lib->tones.tones.clear();
        lib->loadOrder = 0;
      } else {
        RaiseFatal("call 82: unknown command %d", send.Int(4));
      }
      break;
    }
    case 83: {
      if (!send.Need(192)) break;
      SndLibrary* lib = FindLibrary(send.Int(0), "call 83");
      if (!lib) break;
      const int32_t sub = send.Int(4);
      if (sub == 2) {
        reply.Word(0, int32_t(lib->tones.tones.size()));
      } else if (sub == 3) {
        const int32_t index = send.Int(12);
        if (index >= 0 && size_t(index) < lib->tones.tones.size() && replySize > 4) {
          const std::string& name = lib->tones.tones[size_t(index)].name;
          // Four leading bytes and one for the NUL are held back: a 64-byte reply carries up to 59
          // characters, in bytes 4 to 62. The test for replySize > 4 keeps the subtraction from
          // wrapping.
          const size_t n = std::min<size_t>(name.size(), replySize - 5);
          std::memcpy(reply.data + 4, name.data(), n);
        }
      } else {
        RaiseFatal("call 83: unknown query %d", sub);
      }
      break;
    }
    case 128:
      if (!send.Need(64)) break;
      if (send.Int(0) == 3) {
        m.engine.SetDelay(send.Float(4));
      } else if (send.Int(0) == 4) {
        m.engine.SetFeedback(send.Float(4));
      } else {
        RaiseFatal("call 128: unknown command %d", send.Int(0));
      }
      break;
    case 129: {
      if (!send.Need(192)) break;
      std::string name;
      if (send.Int(0) != 0) {
        RaiseFatal("call 129: unknown command %d", send.Int(0));
      } else if (send.String(4, &name)) {
        m.engine.SelectReverb(name.c_str());
        if (!m.engine.ReverbOn()) Trace("effect \"%s\" unknown: reverb off", name.c_str());
      }
      break;
    }
    case 144: {
      if (!send.Need(64)) break;
      if (m.streams.size() >= size_t(c_sndMaxObjects) || ForcedFailure(144)) {
        reply.Word(0, -1);
        break;
      }
      const int32_t handle = m.nextStream++;
      sndStream& s = m.streams[handle];
      s.handle = handle;
      s.ringBytes = send.Int(0);
      s.startBlocks = send.Int(4);
      s.fed = (send.Int(8) & 1) != 0;
      reply.Word(0, handle);
      break;
    }
    case 145: {
      if (!send.Need(64)) break;
      auto it = m.streams.find(send.Int(0));
      if (it != m.streams.end()) {
        ForgetStream(it->second);
        m.streams.erase(it);
      }
      break;
    }
    case 146: {
      if (!send.Need(64)) break;
      sndStream* s = FindStream(send.Int(0), "call 146");
      if (!s) break;
      // The old buffer goes first, so its space can serve the new one. A size of 0 or less just
      // takes the buffer away, and the reply is then address 0.
      ForgetStream(*s);
      const int32_t bytes = send.Int(8);
      const uint32_t address = bytes > 0 && !ForcedFailure(146) ? HeapAlloc(uint32_t(bytes)) : 0;
      s->receiveAddress = address;
      // The requested size is kept, not the heap's rounded one, as StreamData derives its frame
      // count from it.
      s->receiveBytes = address ? uint32_t(bytes) : 0;
      s->fed = true;
      s->open = address != 0;
      s->Discard();
      reply.Word(0, int32_t(address));
      break;
    }
    case 147: {
      if (!send.Need(64)) break;
      LogLine("call 147 stream %d command %d ints %d %d floats %g %g", send.Int(0), send.Int(4), send.Int(8),
              send.Int(12), double(send.Float(16)), double(send.Float(20)));
      sndStream* s = FindStream(send.Int(0), "call 147");
      if (!s) break;
      const int32_t a = send.Int(8), b = send.Int(12);
      switch (send.Int(4)) {
        case 4:
          s->Discard();
          s->playing = false;
          break;
        case 5:
          s->pitch = sndSanitise(send.Float(16), 1.0f / 16, 16, 1);
          s->loudness = sndSanitise(send.Float(20), 0, 1, 0);
          break;
        case 7:
          s->looping = a != 0;
          break;
        case 8:
          s->ringBytes = std::max(0, a);
          s->startBlocks = b;
          break;
        case 9:  // packets act on arrival: nothing is left to wait for
          break;
        case 10:
          if (PartCount(*s) > 0) {
            const int n = PartCount(*s);
            // Wraps in both directions: with 3 parts, 4 becomes 1 and -1 becomes 2, where a single
            // % would leave -1.
            s->part = ((a % n) + n) % n;
            s->pendingPart = -1;
            s->position = 0;
          }
          break;
        default:
          RaiseFatal("call 147: unknown command %d", send.Int(4));
      }
      break;
    }
    case 148: {
      if (!send.Need(64)) break;
      LogLine("call 148 stream %d query %d", send.Int(0), send.Int(4));
      sndStream* s = FindStream(send.Int(0), "call 148");
      if (!s) break;
      if (send.Int(4) != 11) {
        RaiseFatal("call 148: unknown query %d", send.Int(4));
        break;
      }
      // The part after the current one, wrapping: with 3 parts, index 2 gives 0. An empty stream
      // gives 0 as well.
      const int32_t next = PartCount(*s) > 0 ? (s->part + 1) % PartCount(*s) : 0;
      LogLine("call 148 reply %d", next);
      reply.Word(0, next);
      break;
    }
    // Accepted without effect; the reply keeps its zeros.
    case 256:
    case 513:
      break;
    default:
      RaiseFatal("unknown call %u", procedure);
  }
  // Reached even by a call that has just raised a fatal error, so the block is still refreshed
  // once.
  WriteStatus();
}

// --- Loading -------------------------------------------------------------------------

uint32_t HeapKb() {
  const char* args = sifModuleArguments(c_moduleName);
  const char* at = args ? std::strstr(args, "HEAPSIZE=") : nullptr;
  if (!at) return c_sndDefaultHeapKb;
  char* end = nullptr;
  const long kb = std::strtol(at + 9, &end, 10);
  // The number must lie in 1 to 4096 and end in a semicolon: "HEAPSIZE=512;" gives 512, while
  // "HEAPSIZE=512" is traced and gives the default.
  if (end == at + 9 || *end != ';' || kb < 1 || kb > 4096) {
    Trace("bad HEAPSIZE in \"%s\": %u KB", args, c_sndDefaultHeapKb);
    return c_sndDefaultHeapKb;
  }
  return uint32_t(kb);
}

// Opens only what is not open yet, so a second load goes on with the same log and WAV file.
void OpenOutputs() {
  Outputs& o = O();
  if (!o.logPath.empty() && !o.log) {
    o.log = std::fopen(o.logPath.c_str(), "w");
    if (!o.log) pfFatal("sound: cannot create the audio log %s", o.logPath.c_str());
    // Line buffering hands over each finished line at once, so little of the log is lost if the
    // program stops short.
    setvbuf(o.log, nullptr, _IOLBF, 0);
  }
  if (o.mode == SND_AUDIO_WAV && !o.wav.IsOpen() && !o.wav.Open(o.wavPath))
    pfFatal("sound: cannot create %s", o.wavPath.c_str());
  if (o.mode == SND_AUDIO_SDL && !o.sdlOpen) {
    o.sdl.Open();
    o.sdlOpen = true;
  }
}

void OnModuleLoad() {
  // Loading again starts from nothing: objects, clock origin and the failed flag go with the old
  // Module.
  delete s_module;
  s_module = new Module();
  Module& m = M();
  OpenOutputs();
  const uint32_t kb = HeapKb();
  // Mixing starts from the field of the load, not from field 0.
  m.clockField = eeFieldCount();
  m.pal = eeFieldClockIsPal();
  m.running = true;
  // A server left from an earlier load is taken away before the new registration.
  if (sifIsRpcServerRegistered(c_sndServerId)) sifRemoveRpcServer(c_sndServerId);
  sifRegisterRpcServer(c_sndServerId, SndServe, nullptr);
  LogLine("load \"%s\" heap %u KB", sifModuleArguments(c_moduleName), kb);
}

// The constructor of a static object does the registering, so no other code has to call into this
// one first.
struct SndRegistration {
  SndRegistration() { sifRegisterModuleService(c_moduleName, OnModuleLoad); }
} s_sndRegistration;

bool OnAudio(const char* value) {
  // The null file name keeps the path of --audio-file, whichever option comes first.
  if (!std::strcmp(value, "none")) sndSetAudio(SND_AUDIO_NONE, nullptr);
  else if (!std::strcmp(value, "wav")) sndSetAudio(SND_AUDIO_WAV, nullptr);
  else if (!std::strcmp(value, "sdl")) sndSetAudio(SND_AUDIO_SDL, nullptr);
  else return false;
  return true;
}

HostOption s_audioOption("audio", "none|wav|sdl",
                         "sound output: none (default), a WAV file (--audio-file), or the sound "
                         "card through SDL2 (use with --clock real)",
                         OnAudio);
HostOption s_audioFileOption("audio-file", "FILE", "WAV file of --audio wav (default z8demo.wav)",
                             [](const char* value) {
                               if (!*value) return false;
                               O().wavPath = value;
                               return true;
                             });
HostOption s_audioLogOption("audio-log", "FILE",
                            "write a line per sound-module call, packet item and trace to FILE",
                            [](const char* value) {
                              sndSetAudioLog(value);
                              return true;
                            });

}  // namespace

// Just notes the choice; OpenOutputs acts on it at the next module load. A null or empty name
// keeps the path set before.
void sndSetAudio(sndAudioMode mode, const char* wavFile) {
  O().mode = mode;
  if (wavFile && *wavFile) O().wavPath = wavFile;
}

void sndSetAudioLog(const char* file) { O().logPath = file ? file : ""; }
sndAudioMode sndAudio() { return O().mode; }

// Looks at s_module instead of M(), so that asking does not create a Module.
bool sndModuleRunning() { return s_module && s_module->running; }
uint64_t sndFramesMixed() { return s_module ? s_module->framesMixed : 0; }
void sndSync() { Sync(); }

// The server is removed before the Module it works on. The output mode and file paths are kept for
// the next load.
void sndTestReset() {
  if (s_module && s_module->running) sifRemoveRpcServer(c_sndServerId);
  delete s_module;
  s_module = nullptr;
  Outputs& o = O();
  o.wav.Close();
  if (o.sdlOpen) o.sdl.Close();
  o.sdlOpen = false;
  if (o.log) std::fclose(o.log);
  o.log = nullptr;
  // The observer is removed before the list of raises it reads is emptied.
  eeRemoveFieldObserver(OnField);
  std::lock_guard<std::recursive_mutex> lock(RaiseLock());
  C() = Controls();
}

void sndTestKeepCallLog(bool keep) { C().keepLog = keep; }
const std::vector<std::string>& sndTestCallLog() { return C().log; }

void sndTestOverrideStatus(const int32_t* words, int count) {
  // A count of 0 or less ends the override.
  C().statusWords.assign(words, words + (count > 0 ? count : 0));
}

void sndTestSetVersion(uint32_t version) { C().version = version; }
// Replaces the count left for that call instead of adding to it. Calls 80, 144 and 146 ask for it.
void sndTestFailCreations(int call, int count) { C().failures[call] = count; }
void sndTestSetLoadDelay(int packets) { C().loadDelay = packets < 0 ? 0 : packets; }

void sndTestRaiseAtField(int command, uint32_t field, uint32_t option, const char* message) {
  {
    std::lock_guard<std::recursive_mutex> lock(RaiseLock());
    // Listed before the observer is added, so the first notification can find it. A field already
    // passed makes the entry due at the next check.
    C().raises.push_back(Raise{command, field, option, message ? message : ""});
  }
  eeAddFieldObserver(OnField);
}

// Captured samples are interleaved in pairs and pile up until sndTestClearSamples or a reset.
void sndTestCaptureSamples(bool capture) { C().capture = capture; }
const std::vector<int16_t>& sndTestSamples() { return C().samples; }
void sndTestClearSamples() { C().samples.clear(); }

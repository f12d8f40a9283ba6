/*
 * Drives the sound module through the same calls, commands and packets a program would send, and
 * lets tests inspect what comes back. A test normally runs Start, which loads the module and
 * completes its start-up calls, then sends packets with Send or Frame and reads the status block.
 * Commands raised by the module reach two handlers that note them in one shared record, cleared by
 * SetUp. Time moves only when the test advances the field clock, so results do not depend on real
 * time. Files and tone libraries are written below a temporary data root that lasts for one test.
 */
#pragma once
// A client of the sound module for the tests: loads the module, binds its
// server, hears its commands, and builds frame packets word by word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mem/pf_arena.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"
#include "platform/sif/sif_rpc.h"
#include "platform/snd/snd.h"
#include "platform/snd/snd_build.h"
#include "platform/snd/snd_formats.h"

namespace sndtest {

struct Heard {
  int fatalCount = 0;
  std::string fatal;
  int trayCount = 0;
  uint32_t trayOption = 0;
};
// A static inside an inline function is one object for the whole program, so the handlers and
// every test file see the same record.
inline Heard& Ears() {
  static Heard s_heard;
  return s_heard;
}
inline void OnFatal(void* packet, void*) {
  SifCmdHeader h;
  std::memcpy(&h, packet, sizeof h);
  Ears().fatalCount++;
  // The command carries no text itself: its destination field is the arena offset of the 512-byte
  // buffer handed over in call 16, which the module has filled by then.
  Ears().fatal = static_cast<const char*>(pfArenaPointer(h.destination, 512));
}
inline void OnTray(void* packet, void*) {
  SifCmdHeader h;
  std::memcpy(&h, packet, sizeof h);
  Ears().trayCount++;
  Ears().trayOption = h.option;
}

// Frame packet: tag words, ints, floats and strings as the library writes them.
class Packet {
 public:
  Packet& Word(int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    m_bytes.insert(m_bytes.end(), b, b + 4);
    return *this;
  }
  Packet& Real(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return Word(v);
  }
  // Writes a length byte, the characters without a terminator, and filler up to the next multiple
  // of 4. "LOOP" takes 1 + 4 bytes and 3 of filler. Text past 250 characters is cut so that the
  // length fits its byte.
  Packet& Text(const std::string& s) {
    const size_t n = s.size() < 250 ? s.size() : 250;
    m_bytes.push_back(uint8_t(n));
    m_bytes.insert(m_bytes.end(), s.begin(), s.begin() + long(n));
    while (m_bytes.size() % 4) m_bytes.push_back(0xEE);  // skipped bytes carry nothing
    return *this;
  }
  Packet& Update(int32_t voice, float loud, float pitch, float pan, int32_t key, float mix1 = 0,
                 float mix2 = 1) {
    return Word(18).Word(voice).Real(loud).Real(pitch).Real(pan).Word(key).Real(mix1).Real(mix2);
  }
  // Works on a copy, so a packet can be finished more than once. The size is rounded up to whole
  // 64-byte units: 68 bytes become 128, while exactly 64 stay 64. An empty packet still sends its
  // end tag.
  std::vector<uint8_t> Finish(bool endTag = true) const {
    std::vector<uint8_t> b = m_bytes;
    if (endTag) {
      const int32_t one = 1;
      b.insert(b.end(), reinterpret_cast<const uint8_t*>(&one), reinterpret_cast<const uint8_t*>(&one) + 4);
    }
    b.resize((b.size() + 63) / 64 * 64, 0);
    return b;
  }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// A tone library of named tones for the data root.
inline sndTone MakeTone(const char* name, uint32_t rate, const std::vector<int16_t>& samples,
                        bool loop = false) {
  sndTone t;
  t.name = name;
  t.rate = rate;
  t.samples = samples;
  t.loop = loop;
  // The loop end is exclusive and covers every sample; a tone that plays once has 0 here.
  t.loopEnd = loop ? uint32_t(samples.size()) : 0;
  return t;
}

inline std::vector<int16_t> Sine(double freq, uint32_t rate, uint32_t count, double amp = 16000) {
  std::vector<int16_t> s(count);
  for (uint32_t i = 0; i < count; ++i) s[i] = int16_t(std::lrint(amp * std::sin(2 * M_PI * freq * i / rate)));
  return s;
}

class SoundTest : public testing::Test {
 public:
  void SetUp() override {
    static uint32_t s_fatalBuffer = 0;
    if (!pfArenaBase()) {
      ASSERT_TRUE(pfArenaInit(8u << 20));
    }
    // The buffer is taken from the arena once per process and shared by all tests; taking it in
    // each SetUp would use up more of the arena every time.
    if (!s_fatalBuffer) s_fatalBuffer = pfArenaOffset(pfArenaTake(512, 64));
    m_fatalBuffer = s_fatalBuffer;
    eeKernelReset();
    eeFieldClockSetPal(true);
    sifIopReset();
    sndTestReset();
    sndSetAudio(SND_AUDIO_NONE, nullptr);
    sndSetAudioLog(nullptr);
    // Cleared before the handlers are installed, so counts always start from zero.
    Ears() = Heard();
    char dir[] = "/tmp/z8sndXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_root = dir;
    pfSetDataRoot(m_root.c_str());
    sceSifSetCmdBuffer(m_cmds, 10);
    sceSifAddCmdHandler(0, OnFatal, nullptr);
    sceSifAddCmdHandler(1, OnTray, nullptr);
  }
  void TearDown() override {
    sndTestReset();
    sceSifSetCmdBuffer(nullptr, 0);
    sifIopReset();
    eeKernelReset();
    std::system(("rm -rf '" + m_root + "'").c_str());
  }

  // Places a module image in IOP memory, starts it from there and binds the client. The image is
  // no longer needed once the module runs, so its memory is given back, which keeps the free
  // memory figures unaffected by loading.
  void Load(const char* args = "RETAIL=1;HEAPSIZE=500;") {
    char text[128];
    sifFormatModuleImage("Ulmaris3.irx", 0, nullptr, text, sizeof text);
    const uint32_t at = sceSifAllocIopHeap(sizeof text);
    std::memcpy(sifIopPointer(at, sizeof text), text, sizeof text);
    int start = 0;
    // The argument length includes the terminating zero.
    ASSERT_GT(sceSifLoadStartModuleBuffer(at, int(std::strlen(args)) + 1, args, &start), 0);
    sceSifFreeIopHeap(at);
    ASSERT_TRUE(sndModuleRunning());
    ASSERT_EQ(0, sceSifBindRpc(&m_client, c_sndServerId, 0));
  }
  // Load, call 16, call 22 with an empty root, call 23.
  void Start() {
    Load();
    // The second word is where fatal messages go and the third is the size of that buffer.
    int32_t s16[16] = {0, int32_t(m_fatalBuffer), 512};
    Call(16, s16, 64);
    uint8_t s22[192] = {};
    Call(22, s22, 192);
    int32_t r[16] = {};
    Call(23, nullptr, 0, r, 64);
    // Call 23 answers with the address of the status block and its size; Status reads from that
    // address, so it needs Start first.
    m_status = uint32_t(r[0]);
    ASSERT_NE(0u, m_status);
    ASSERT_EQ(int32_t(c_sndStatusBytes), r[1]);
  }

  void Call(uint32_t procedure, const void* send, int sendSize, void* reply = nullptr,
            int replySize = 0) {
    ASSERT_EQ(0, sceSifCallRpc(&m_client, procedure, 0, send, sendSize, reply, replySize, nullptr, nullptr));
  }
  // Pads the words with zeros to sendSize, or cuts them to it, and returns the first word of the
  // reply. A sendSize of 0 sends nothing.
  int32_t Call1(uint32_t procedure, std::vector<int32_t> words = {}, int sendSize = 64) {
    words.resize(size_t(sendSize / 4), 0);
    int32_t reply[32] = {};
    Call(procedure, words.data(), sendSize, reply, sizeof reply);
    return reply[0];
  }
  // A call with a string at offset (192-byte buffer).
  void CallString(uint32_t procedure, std::vector<int32_t> words, uint32_t offset, const std::string& s) {
    uint8_t b[192] = {};
    std::memcpy(b, words.data(), words.size() * 4);
    std::memcpy(b + offset, s.c_str(), s.size() + 1);
    Call(procedure, b, 192);
  }
  void Send(const Packet& p) {
    std::vector<uint8_t> b = p.Finish();
    Call(21, b.data(), int(b.size()));
  }
  // One field passes, then a packet.
  void Frame(const Packet& p, uint32_t fields = 1) {
    eeFieldClockAdvance(fields);
    Send(p);
  }
  std::vector<int32_t> Status() {
    std::vector<int32_t> w(c_sndStatusBytes / 4);
    // Copies the block out of the module's memory at the moment of the call, so a test has to ask
    // again after each packet to see changes.
    sceSifGetOtherData(nullptr, m_status, w.data(), int(c_sndStatusBytes), 0);
    return w;
  }
  // Eleven words come before the channels: 11 + 48 = 59 words, or 236 bytes.
  int32_t Channel(int i) { return Status()[11 + i]; }
  int CountChannels() {
    const std::vector<int32_t> s = Status();
    int n = 0;
    // A free channel reads -1.
    for (int i = 0; i < 48; ++i) n += s[11 + i] != -1;
    return n;
  }

  void WriteFile(const std::string& rel, const std::string& bytes) {
    const std::string path = m_root + "/" + rel;
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void WriteLibrary(const std::string& rel, const std::vector<sndTone>& tones) {
    sndToneLibrary lib;
    lib.tones = tones;
    std::string bytes, error;
    ASSERT_TRUE(sndWriteToneLibrary(lib, &bytes, &error)) << error;
    WriteFile(rel, bytes);
  }
  // Creates a library with call 80, then loads the file into it with call 82. The handle is
  // returned whether or not the file was found; a missing one leaves the library empty.
  int32_t LoadLibrary(const std::string& name) {
    const int32_t h = Call1(80, {}, 0);
    CallString(82, {h, 0}, 16, name);
    return h;
  }
  void NewVoice(int32_t h) { Call1(64, {h}); }

  SifRpcClientData m_client = {};
  SifCmdHandlerData m_cmds[10] = {};
  uint32_t m_fatalBuffer = 0;
  uint32_t m_status = 0;
  std::string m_root;
};

}  // namespace sndtest

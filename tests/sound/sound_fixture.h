/*
 * Gives each sound test a freshly reset emulated console and a temporary data root, then removes
 * both. SetUp resets kernel, clock, module side and call log, copies four module files into the
 * root and starts the module manager; a test then calls Start for a device and drives it with
 * Frame. What the library sends is checked either as raw packet words or as lines of the call log.
 * Kernel, log and library settings are process-wide, so TearDown resets them again for the next
 * test in the same binary.
 */
#pragma once
// The sound library against the sound module: a data root holding the module
// placeholders, the module's call log kept in memory, and the library's
// global state put back before every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mem/pf_arena.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"
#include "platform/sif/sif_rpc.h"
#include "platform/snd/snd.h"
#include "platform/snd/snd_formats.h"
#include "sound/RE_SoundNode.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"
#include "sound/UQ_IopModule.h"
#include "sound/UQ_MusicStream.h"
#include "sound/UQ_ToneLibrary.h"
#include "sound/UQ_Voice3D.h"

#include "tests/z8_fatal.h"

namespace uqtest {

// Runs at both ends of a test, so neither the settings an earlier test left nor those this one
// changes carry over. A global that a test changes and nothing here restores would make results
// depend on test order.
inline void ResetLibraryGlobals() {
  g_loadIRX = true;
  g_uq3IopHeapSize = 500;
  g_uqUseModMidi = false;
  g_uqUseModHSyn = false;
  g_isIrxLoaded = false;
  g_uqEnableDoppler = true;
  g_uqFastSetToneHack = false;
  g_uqPendingToneLibraryLoadRequests = 0;
  g_uqTimeOfLastToneLibraryRequest = -100.0f;
  uqVoice3D_PlayStation2::s_handleCounter = 0;
  uqDebugOptions::ResetForTesting();
  uqIOPCallbacks::ResetForTesting();
  reSoundNode::ResetStaticsForTesting();
  bqSetFileSources(2);
}

class SoundLibraryTest : public testing::Test {
 public:
  void SetUp() override {
    // The arena outlives the fixture, so the first test in the process creates it and later ones
    // find it there.
    if (!pfArenaBase()) {
      ASSERT_TRUE(pfArenaInit(16u << 20));
    }
    pfCyclesSetVirtual(true);
    eeKernelReset();
    eeFieldClockSetPal(true);
    sifIopReset();
    sifSetCompletionPolls(0);
    sndTestReset();
    sndSetAudio(SND_AUDIO_NONE, nullptr);
    sndSetAudioLog(nullptr);
    // Turned on after sndTestReset, so the reset cannot undo it; Log, LogSize and CountLog read
    // what is kept from here on.
    sndTestKeepCallLog(true);
    char dir[] = "/tmp/z8uqXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_root = dir;
    mkdir((m_root + "/IOP").c_str(), 0755);
    for (const char* m : {"LIBSD.IRX", "ULMARIS3.IRX", "MODMIDI.IRX", "MODHSYN.IRX"}) {
      std::string bytes;
      FILE* in = std::fopen((std::string(Z8_SOURCE_DIR) + "/data/Z8_DEMO/IOP/" + m).c_str(), "rb");
      ASSERT_NE(nullptr, in) << m;
      char b[256];
      size_t n;
      while ((n = std::fread(b, 1, sizeof b, in)) > 0) bytes.append(b, n);
      std::fclose(in);
      WriteFile(std::string("IOP/") + m, bytes);
    }
    pfSetDataRoot(m_root.c_str());
    bqDirectory::ResetForTesting();
    g_zorUseFinalMedia = false;
    osIRXManager_PS2::Startup();
    ResetLibraryGlobals();
    uqDebugManager::DestroyForTesting();
  }
  void TearDown() override {
    uqIOPCallbacks::ResetForTesting();  // a report a death test was about
    // The device goes first, while the module manager and the module side it talks to are still
    // up. A test that never called Start has a null device here.
    if (m_device) uqAudioDeviceManager::DeleteDevice(m_device);
    m_device = nullptr;
    osIRXManager_PS2::Shutdown();
    sndTestReset();
    sifIopReset();
    sifSetCompletionPolls(0);
    eeKernelReset();
    ResetLibraryGlobals();
    g_zorUseFinalMedia = true;
    std::system(("rm -rf '" + m_root + "'").c_str());
  }

  // Call it once in a test and before Frame or LastPacket, which use m_device unchecked. TearDown
  // deletes the device, so a test must not.
  uqAudioDevice_PlayStation2& Start() {
    m_device = static_cast<uqAudioDevice_PlayStation2*>(uqAudioDeviceManager::CreateDevice());
    m_device->Startup();
    return *m_device;
  }
  // One game frame: a field passes, then the bracket.
  void Frame(uint32_t fields = 1) {
    // The clock moves before the bracket, so the frame sees the new time. One PAL field is 20 ms.
    eeFieldClockAdvance(fields);
    m_device->BeginFrame();
    m_device->EndFrame();
  }
  // The words of the last frame packet sent.
  std::vector<int32_t> LastPacket() const {
    // The packet size is in bytes: 32 bytes give 8 words.
    std::vector<int32_t> w(m_device->GetLastPacketSize() / 4);
    std::memcpy(w.data(), m_device->GetPacketBuffer(), w.size() * 4);
    return w;
  }
  static int32_t Bits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  }
  // Log lines without their field number, from line `from` on.
  std::vector<std::string> Log(size_t from = 0) const {
    std::vector<std::string> out;
    const std::vector<std::string>& log = sndTestCallLog();
    // The first space ends the field number. A line without a space stays whole, because npos + 1
    // wraps to 0.
    for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].substr(log[i].find(' ') + 1));
    return out;
  }
  size_t LogSize() const { return sndTestCallLog().size(); }
  int CountLog(const std::string& line, size_t from = 0) const {
    int n = 0;
    for (const std::string& l : Log(from)) n += l == line;
    return n;
  }
  // Words over the start of the status block, up to and with the channel words.
  void OverrideStatus(int32_t count, const std::vector<int32_t>& channels) {
    // Ten zero words, the count at index 10, then the channel words. Two channels make 13 words in
    // all. The member keeps the storage alive after the call returns.
    m_override.assign(11, 0);
    m_override[10] = count;
    m_override.insert(m_override.end(), channels.begin(), channels.end());
    sndTestOverrideStatus(m_override.data(), int(m_override.size()));
  }

  void WriteFile(const std::string& rel, const std::string& bytes) {
    const std::string path = m_root + "/" + rel;
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves this helper only; the calling test goes on with the failure recorded.
    ASSERT_NE(nullptr, f) << path;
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
  static sndTone Tone(const char* name, uint32_t rate, uint32_t count, bool loop, double freq = 440) {
    sndTone t;
    t.name = name;
    t.rate = rate;
    t.samples.resize(count);
    for (uint32_t i = 0; i < count; ++i) t.samples[i] = int16_t(12000 * std::sin(2 * M_PI * freq * i / rate));
    t.loop = loop;
    // Looping tones loop up to their last sample; a one-shot keeps loopEnd at 0.
    t.loopEnd = loop ? count : 0;
    return t;
  }

  uqAudioDevice_PlayStation2* m_device = nullptr;
  std::vector<int32_t> m_override;
  std::string m_root;
};

}  // namespace uqtest

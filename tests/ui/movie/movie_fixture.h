/*
 * Runs a movie stream for one test with its surroundings replaced and put back afterwards.
 * MovieTest installs the texture double and saves the vsync globals; a test then steps its stream
 * with Start and copies the decoded pixels out with Picture. The audio device double is not
 * installed by MovieTest, so a test that wants recorded sound makes its own.
 */
#pragma once
// Movie streams over small movies of our own in a fresh data root: the
// memory manager running (the rings are DMA memory), a texture notification
// double, and an audio device double whose music streams record what they
// are sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "platform/mpeg/pf_ipu.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_MusicStream.h"
#include "tests/platform/mpeg/mpeg_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/FMV_StreamPS2.h"
#include "ui/FMV_System.h"

// Sizes come in 32-bit words, hence the 4, and the alignment asked for is ignored. Both calls go
// to the memory manager, which must be started first.
struct MovieTextureNotify : qlTextureNative_Playstation2_Notify {
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words) * 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override {
    if (p) zorInternal_OperatorDelete(p);
  }
};

struct RecordingMusic : uqMusicStream {
  RecordingMusic() : uqMusicStream(nullptr, 1) {}
  bool DoIsAttributeSupported(uqAttribute) const override { return true; }
  // The bytes are copied in the order sent, so the caller may reuse its buffer.
  void DoSendStreamData(void* data, int size) override {
    sent.append(static_cast<const char*>(data), size_t(size));
    ++blocks;
  }
  void DoFlushStreamData() override { ++flushes; }
  void DoPlay() override { playing = true; }
  void DoStop() override { playing = false; }
  std::string sent;
  int blocks = 0, flushes = 0;
  bool playing = false;
};

struct RecordingAudioDevice : uqAudioDeviceBase {
  void QueryIopMemory(int&, int&, int&) override {}
  void QuerySpuMemory(int&, int&, int&) override {}
  void QueryIopLocalMemory(int&, int&, int&) override {}
  void SilenceVoices() override {}
  uqMusicStream* DoCreateMusicStream(unsigned) override {
    music = new RecordingMusic;
    return music;
  }
  void DoDeleteMusicStream(uqMusicStream* s) override {
    delete s;
    // Only the latest stream is tracked, so deleting an older one leaves the pointer alone. Read
    // what was recorded before the deletion, as it goes with the stream.
    if (s == music) music = nullptr;
    ++deleted;
  }
  RecordingMusic* music = nullptr;
  int deleted = 0;
};

class MovieTest : public UiTest {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    UiTest::SetUp();
    ipuReset();
    qlTextureNative_Playstation2::ms_notify = &m_notify;
    m_savedWait = g_waitForEvenVsync;
    m_savedField = g_fieldToWaitFor;
  }
  void TearDown() override {
    // Streams go first, while the texture double is still installed for whatever they free.
    fmvSystem::Shutdown();
    qlTextureNative_Playstation2::ms_notify = nullptr;
    g_waitForEvenVsync = m_savedWait;
    g_fieldToWaitFor = m_savedField;
    g_MissedVideoEndCount = 0;
    UiTest::TearDown();
  }
  // Picture i of the stream's texture, in the decoder's column layout.
  static std::vector<uint32_t> Picture(fmvStream* s, int w, int h) {
    qlTextureNative_Playstation2* t = static_cast<qlTextureNative_Playstation2*>(s->GetTexture());
    const uint32_t* p = t->BitmapImageData();
    // The size is not checked against the texture, so w and h must be the movie's own.
    return std::vector<uint32_t>(p, p + size_t(w) * h);
  }
  // Updates until the stream has started (bounded).
  static void Start(fmvStream* s) {
    fmvStreamProperties p;
    for (int i = 0; i < 64 && !s->GetProperties(p); ++i) s->Update();
    // A failed assertion leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(s->GetProperties(p));
  }
  MovieTextureNotify m_notify;
  bool m_savedWait = false;
  uint32_t m_savedField = 0;
};

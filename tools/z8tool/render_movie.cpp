// z8tool render --movie PATH [--loop]: a movie stream made as the movie
// items make it (the preview's ring for M2V, the full-screen one's for PSS),
// updated once a display field as the front end steps its items (twice a
// game frame, so a frame of a frame mode takes two updates) and drawn over
// the whole screen. Each update prints "movie picture=N crc=XXXXXXXX" for the
// picture it decoded (the CRC-32 of its pixels as the decoder wrote them), or
// "movie starting" (buffering), "movie ready" (started, no picture yet) or
// "movie stopped". A movie played once ends the run when it stops.
//
// A program stream's sound plays as in the game: the I/O processor starts
// with its modules from the disc, the sound system on it, and each update
// runs in the sound device's frame, so --audio wav writes the movie's sound
// in time with its pictures. "movie sound dropped=N" at the end says how
// much of it did not fit the stream's sound ring.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/BQ_FileRepDisk.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "platform/ee/ee_kernel.h"
#include "platform/snd/snd.h"
#include "sound/SO_SoundSystem.h"
#include "tools/z8tool/z8_render.h"
#include "ui/FMV_StreamPS2.h"
#include "ui/FMV_System.h"

namespace {

class MovieContent : public z8RenderContent {
 public:
  const char* Usage() const override { return "[--movie PATH [--loop]]"; }
  const char* Help() const override {
    return "a movie (M2V or PSS, a game path) updated once a field, drawn full screen; prints each picture's "
           "number and CRC; a PSS movie's sound goes to --audio";
  }
  int ParseOption(int argc, char** argv, int i) override {
    if (!std::strcmp(argv[i], "--loop")) {
      m_loop = true;
      return 1;
    }
    if (std::strcmp(argv[i], "--movie")) return 0;
    if (i + 1 >= argc) return -1;
    m_path = argv[i + 1];
    return 2;
  }
  bool Wanted() const override { return !m_path.empty(); }
  bool Load(z8RenderContext& c) override {
    const bool pss = m_path.size() > 3 && (m_path.compare(m_path.size() - 3, 3, "pss") == 0 ||
                                           m_path.compare(m_path.size() - 3, 3, "PSS") == 0);
    if (pss) StartSound(c.pal);
    fmvSystem::Startup(true);
    SoundFrame frame(m_sound);
    m_stream = fmvSystem::CreateStream(m_path.c_str(), c.pal ? 50.0f : 60.0f, pss ? 512000 : 327680, 0);
    m_stream->Play(m_loop);
    m_lastField = eeFieldCount() - 1;  // the first update is the field it starts in
    return true;
  }
  // One stream update a display field, as the front end steps its items
  // (twice a game frame): a frame of a frame mode takes two.
  void Update(z8RenderContext&, int) override {
    const uint32_t now = eeFieldCount();
    for (uint32_t n = now - m_lastField; n > 0; --n) {
      {
        SoundFrame bracket(m_sound);
        fmvSystem::Update();
      }
      Report();
    }
    m_lastField = now;
  }
  bool Finished() const override {
    fmvStreamProperties p;
    return !m_loop && m_stream && m_stream->GetProperties(p) && !m_stream->IsPlaying();
  }
  void Draw(z8RenderContext& c, int) override {
    fmvStreamProperties p;
    qlTexture* t = m_stream->GetTexture();
    if (!t || !m_stream->GetProperties(p)) return;
    c.device->SetTexture(0, t);
    qlScreenVertex tl, br;
    tl.colour = br.colour = 0xFFFFFFFFu;
    br.x = float(c.width);
    br.y = float(c.height);
    br.u = p.uExtent;
    br.v = p.vExtent;
    c.device->RenderRect(tl, br);
    c.device->SetTexture(0, nullptr);
  }
  void Unload(z8RenderContext&) override {
    const int dropped = static_cast<fmvStreamPS2*>(m_stream)->DroppedAudioBytes();
    {
      SoundFrame frame(m_sound);
      fmvSystem::Shutdown();
    }
    m_stream = nullptr;
    if (!m_sound) return;
    std::printf("movie sound dropped=%d\n", dropped);
    soSoundSystem::Shutdown();
    sndSync();
    zorShutdownPlatformEnvironment();
    sndTestReset();  // closes the audio output
    m_sound = false;
  }

 private:
  // The sound device's frame around what sends the stream its sound.
  struct SoundFrame {
    explicit SoundFrame(bool on) : m_on(on) {
      if (m_on) soSoundSystem::AudioDeviceBeginFrame();
    }
    ~SoundFrame() {
      if (m_on) soSoundSystem::AudioDeviceEndFrame();
    }
    bool m_on;
  };
  void Report() {
    fmvStreamPS2* s = static_cast<fmvStreamPS2*>(m_stream);
    fmvStreamProperties p;
    if (!s->GetProperties(p)) {
      std::printf("movie starting\n");
    } else if (s->LastPicture() < 0) {
      std::printf(s->IsPlaying() ? "movie ready\n" : "movie stopped\n");
    } else {
      const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(s->Bitmap()), uInt(size_t(p.width) * p.height * 4));
      std::printf("movie picture=%d crc=%08lX\n", s->LastPicture(), crc);
    }
  }
  void StartSound(bool pal) {
    zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
    const bool finalMedia = g_zorUseFinalMedia;
    g_zorUseFinalMedia = true;
    zorStartupPlatformEnvironment();
    g_zorUseFinalMedia = finalMedia;
    eeFieldClockSetPal(pal);
    // The module images and the sound mix are loose files on the disc.
    const bqFileSources sources = bqGetFileSources();
    bqSetFileSources(bqFileSources(2));
    soSoundSystem::Startup(pal ? 50.0f : 60.0f);
    bqSetFileSources(sources);
    soSoundSystem::SetSoundEnabled(true);
    m_sound = true;
  }

  std::string m_path;
  bool m_loop = false;
  fmvStream* m_stream = nullptr;
  bool m_sound = false;
  uint32_t m_lastField = 0;
};

MovieContent s_movieContent;

}  // namespace

// z8tool render --movie PATH [--loop]: a movie stream made as the movie
// items make it (the preview's ring for M2V, the full-screen one's for PSS),
// stepped once a frame and drawn over the whole screen. Each frame prints
// "movie picture=N crc=XXXXXXXX" for the picture it decoded (the CRC-32 of
// its pixels as the decoder wrote them), or "movie starting" (buffering),
// "movie ready" (started, no picture yet) or "movie stopped".
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "tools/z8tool/z8_render.h"
#include "ui/FMV_StreamPS2.h"
#include "ui/FMV_System.h"

namespace {

class MovieContent : public z8RenderContent {
 public:
  const char* Usage() const override { return "[--movie PATH [--loop]]"; }
  const char* Help() const override {
    return "a movie (M2V or PSS, a game path) stepped once a frame, drawn full screen; prints each picture's "
           "number and CRC";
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
    fmvSystem::Startup(true);
    const bool pss = m_path.size() > 3 && (m_path.compare(m_path.size() - 3, 3, "pss") == 0 ||
                                           m_path.compare(m_path.size() - 3, 3, "PSS") == 0);
    m_stream = fmvSystem::CreateStream(m_path.c_str(), c.pal ? 50.0f : 60.0f, pss ? 512000 : 327680, 0);
    m_stream->Play(m_loop);
    return true;
  }
  void Update(z8RenderContext&, int) override {
    fmvSystem::Update();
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
    fmvSystem::Shutdown();
    m_stream = nullptr;
  }

 private:
  std::string m_path;
  bool m_loop = false;
  fmvStream* m_stream = nullptr;
};

MovieContent s_movieContent;

}  // namespace

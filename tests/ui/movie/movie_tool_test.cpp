// z8tool render --movie over a small disc of its own: a program stream's
// pictures once each and its sound, as the sound module plays it, into the
// WAV of --audio wav.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/mpeg/mpeg_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tests/z8_run.h"

using namespace mpegtest;

namespace {

// The 16-bit samples of a WAV file (interleaved), empty when it is not one.
std::vector<int16_t> WavSamples(const std::string& bytes, int* channels, int* rate) {
  std::vector<int16_t> out;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return out;
  const auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (!bytes.compare(at, 4, "fmt ")) {
      *channels = uint8_t(bytes[at + 10]);
      *rate = int(u32(at + 12));
    } else if (!bytes.compare(at, 4, "data")) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      out.resize(n);
      std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace

// A scratch folder, removed with everything in it.
struct ScratchDir {
  ScratchDir() {
    char pattern[] = "/tmp/z8movietool_XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~ScratchDir() {
    std::string out;
    if (!path.empty()) z8RunCommand("rm -rf '" + path + "'", &out);
  }
  std::string path;
};

TEST(MovieRenderTool, APssMoviesPicturesOnceAndItsSoundIntoTheWav) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path.empty());
  const std::string dir = scratch.path, disc = dir + "/disc/Z8_DEMO";
  std::string out;
  ASSERT_EQ(0, z8RunCommand("mkdir -p '" + disc + "/MOVIES' && cp -r '" + std::string(Z8_SOURCE_DIR) +
                                "/data/Z8_DEMO/IOP' '" + disc + "/'",
                            &out))
      << out;
  const int n = 30;
  const std::string pcm = mvChord(double(n) / 50.0);
  const std::string pss = mvMuxProgramStream(Encode(64, 48, n), pcm);
  FILE* f = std::fopen((disc + "/MOVIES/m.pss").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(pss.data(), 1, pss.size(), f);
  std::fclose(f);

  const int status = z8RunTool("render --disc '" + dir + "/disc' --out '" + dir + "/frames' --pal --gs-draw off " +
                                   "--frames 60 --movie MOVIES/m.pss --audio wav --audio-file '" + dir + "/m.wav'",
                               &out);
  ASSERT_EQ(status, 0) << out;
  // Every picture once, in order, then the end of the run.
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = out.find("movie picture=" + std::to_string(i) + " ", at);
    ASSERT_NE(at, std::string::npos) << i << "\n" << out;
  }
  EXPECT_EQ(out.find("movie picture=" + std::to_string(n) + " "), std::string::npos) << out;
  EXPECT_NE(out.find("movie sound dropped=0\n", at), std::string::npos) << out;

  int channels = 0, rate = 0;
  const std::vector<int16_t> wav = WavSamples(UiReadHostFile(dir + "/m.wav"), &channels, &rate);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(rate, 48000);
  std::vector<int16_t> chord(pcm.size() / 2);
  std::memcpy(chord.data(), pcm.data(), chord.size() * 2);
  // The sound goes in blocks of 2048 stereo samples, each heard whole and
  // unchanged, in order, 3840 bytes due a field. The sound module holds the
  // first block until the second has come, so every later block is there
  // before the one before it ends: no gap anywhere after the start, though
  // the feed sends on field boundaries that 8192 bytes do not fill whole.
  const size_t block = 2048 * 2, blocks = chord.size() / block;
  std::vector<size_t> heard;
  for (size_t k = 0; k < blocks; ++k) {
    const size_t from = heard.empty() ? 0 : heard.back() + block;
    size_t i = from;
    while (i + block <= wav.size() &&
           !std::equal(chord.begin() + long(k * block), chord.begin() + long((k + 1) * block), wav.begin() + long(i)))
      i += 2;
    if (i + block > wav.size()) break;
    heard.push_back(i);
  }
  // All but the blocks still queued when the movie's end stops the sound.
  ASSERT_GE(heard.size(), blocks - 2);
  for (size_t k = 1; k < heard.size(); ++k) EXPECT_EQ(heard[k - 1] + block, heard[k]) << "block " << k;
  // Before the first block only silence.
  EXPECT_TRUE(std::all_of(wav.begin(), wav.begin() + long(heard[0]), [](int16_t v) { return v == 0; }));
}

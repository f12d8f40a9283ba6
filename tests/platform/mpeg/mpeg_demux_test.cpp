// The program-stream demultiplexer: what the callbacks receive, refusals,
// cut buffers, the end code and damage.
#include "tests/platform/mpeg/mpeg_fixture.h"

using namespace mpegtest;

namespace {

struct Sink {
  std::string video, audio;
  int refuseVideoAfter = -1;  // refuse video packets once this many were taken
  int videoPackets = 0, audioPackets = 0;
  std::string order;  // 'v' or 'a' a packet
};

int SinkVideo(sceMpeg*, sceMpegCbData* d, void* user) {
  Sink& s = *static_cast<Sink*>(user);
  if (s.refuseVideoAfter >= 0 && s.videoPackets >= s.refuseVideoAfter) return 0;
  const sceMpegCbDataStr& r = *static_cast<sceMpegCbDataStr*>(d);
  EXPECT_EQ(r.type, sceMpegStrM2V);
  s.video.append(reinterpret_cast<const char*>(r.data), r.len);
  ++s.videoPackets;
  s.order += 'v';
  return 1;
}

int SinkAudio(sceMpeg*, sceMpegCbData* d, void* user) {
  Sink& s = *static_cast<Sink*>(user);
  const sceMpegCbDataStr& r = *static_cast<sceMpegCbDataStr*>(d);
  EXPECT_EQ(r.type, sceMpegStrPCM);
  EXPECT_EQ(r.data[0], 0xA0);  // the sub-header comes with the data
  s.audio.append(reinterpret_cast<const char*>(r.data) + 4, r.len - 4);
  ++s.audioPackets;
  s.order += 'a';
  return 1;
}

struct Demux {
  sceMpeg mp;
  Sink sink;
  Demux() {
    ipuReset();
    sceMpegCreate(&mp, nullptr, 0);
    sceMpegAddStrCallback(&mp, sceMpegStrM2V, 0, &SinkVideo, &sink);
    sceMpegAddStrCallback(&mp, sceMpegStrPCM, 0, &SinkAudio, &sink);
  }
  ~Demux() { sceMpegDelete(&mp); }
  // Feeds the stream in pieces of `piece` bytes as the player does: the
  // rest of a piece is offered again until the call takes nothing.
  size_t Run(std::string bytes, size_t piece) {
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t n = std::min(piece, bytes.size() - at);
      const int used = sceMpegDemuxPss(&mp, reinterpret_cast<uint8_t*>(&bytes[at]), int(n));
      if (used == 0) break;
      at += size_t(used);
    }
    return at;
  }
};

const std::string c_video = Encode(32, 32, 3);
const std::string c_pcm = mvChord(0.05);

}  // namespace

TEST(MpegDemux, SeparatesVideoAndPcmWhateverTheCutsAndStopsBeforeTheEndCode) {
  const std::string pss = mvMuxProgramStream(c_video, c_pcm);
  for (size_t piece : {size_t(1) << 20, size_t(2048), size_t(1000), size_t(7)}) {
    SCOPED_TRACE(piece);
    Demux d;
    // The end code stays, unless a cut split it (then it is taken).
    const size_t used = d.Run(pss, piece);
    if ((pss.size() - 4) % piece == 0 || (pss.size() - 4) % piece <= piece - 4)
      EXPECT_EQ(used, pss.size() - 4);
    else
      EXPECT_EQ(used, pss.size());
    EXPECT_EQ(d.sink.video, c_video);
    EXPECT_EQ(d.sink.audio, mvAudioHeader(uint32_t(c_pcm.size())) + c_pcm);
  }
}

// Sound in runs: each run in packets of its own ahead of the video that
// goes with it; both come back whole.
TEST(MpegDemux, AnInterleavedMuxPutsTheSoundInRunsAheadOfItsVideo) {
  const std::string pcm = mvChord(0.2), audio = mvAudioHeader(uint32_t(pcm.size())) + pcm;
  const size_t run = 8000;
  Demux d;
  d.Run(mvMuxProgramStream(c_video, pcm, run), 2048);
  EXPECT_EQ(d.sink.video, c_video);
  EXPECT_EQ(d.sink.audio, audio);
  // 2000-byte packets: every run of sound but the last is four of them,
  // the first before any video.
  EXPECT_EQ(d.sink.order.substr(0, 5), "aaaav");
  std::vector<size_t> runs;
  for (size_t i = 0; i < d.sink.order.size();) {
    const size_t end = std::min(d.sink.order.find('v', i), d.sink.order.size());
    if (end > i) runs.push_back(end - i);
    i = end + 1;
  }
  ASSERT_GE(runs.size(), 3u);
  for (size_t k = 0; k + 1 < runs.size(); ++k) EXPECT_EQ(runs[k], 4u) << k;
}

TEST(MpegDemux, ARefusedPacketIsOfferedAgainByTheNextCall) {
  std::string pss = mvMuxProgramStream(c_video, c_pcm);
  Demux d;
  d.sink.refuseVideoAfter = 1;
  const int used = sceMpegDemuxPss(&d.mp, reinterpret_cast<uint8_t*>(&pss[0]), int(pss.size()));
  EXPECT_GT(used, 0);
  EXPECT_LT(size_t(used), pss.size() - 4);
  EXPECT_EQ(d.sink.videoPackets, 1);
  // Still refused: nothing more is taken.
  EXPECT_EQ(sceMpegDemuxPss(&d.mp, reinterpret_cast<uint8_t*>(&pss[size_t(used)]), int(pss.size()) - used), 0);
  d.sink.refuseVideoAfter = -1;
  const size_t rest = used + d.Run(pss.substr(size_t(used)), 4096);
  EXPECT_EQ(rest, pss.size() - 4);
  EXPECT_EQ(d.sink.video, c_video);
}

TEST(MpegDemux, DamageIsSkippedToTheNextPackAndShortPcmDropped) {
  std::string pss = mvMuxProgramStream(c_video, c_pcm);
  // Garbage in the middle of the second pack.
  const size_t second = pss.find(std::string("\0\0\1\xBA", 4), 4);
  ASSERT_NE(second, std::string::npos);
  for (size_t i = second + 20; i < second + 60; ++i) pss[i] = char(0x5A);
  // A PCM packet of 2 bytes (shorter than its sub-header) just before the end.
  std::string shortPcm("\0\0\1\xBD\0\x05\x81\0\0\xA0\x00", 11);
  pss.insert(pss.size() - 4, shortPcm);
  testing::internal::CaptureStdout();
  Demux d;
  const size_t used = d.Run(pss, 4096);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(used, pss.size() - 4);
  EXPECT_NE(out.find("malformed"), std::string::npos) << out;
  EXPECT_NE(out.find("shorter than its sub-header"), std::string::npos) << out;
  // Everything outside the damaged pack arrives whole and in order.
  EXPECT_LT(d.sink.video.size() + d.sink.audio.size(), c_video.size() + c_pcm.size() + 40);
  EXPECT_EQ(d.sink.video.substr(0, 100), c_video.substr(0, 100));
  EXPECT_EQ(d.sink.video.substr(d.sink.video.size() - 100), c_video.substr(c_video.size() - 100));
}

TEST(MpegDemux, TheDumpSaysWhatAMovieHolds) {
  const std::string video = Encode(48, 32, 5), pcm = mvChord(0.1);
  const std::string pss = mvMuxProgramStream(video, pcm);
  std::string error;
  mvDump m, p;
  ASSERT_TRUE(mvDumpStream(video, false, &m, &error)) << error;
  ASSERT_TRUE(mvDumpStream(pss, true, &p, &error)) << error;
  for (const mvDump* d : {&m, &p}) {
    EXPECT_EQ(d->width, 48);
    EXPECT_EQ(d->height, 32);
    EXPECT_EQ(d->pictures, 5);
    EXPECT_DOUBLE_EQ(d->rate, 50.0);
    EXPECT_TRUE(d->endCode);
  }
  EXPECT_EQ(p.audioBytes, 40 + pcm.size());
  EXPECT_GE(p.packs, int((video.size() + pcm.size()) / 2048));
  // Cut before its end code, the stream says so.
  ASSERT_TRUE(mvDumpStream(video.substr(0, video.size() - 4), false, &m, &error));
  EXPECT_FALSE(m.endCode);
  const bool ok = mvDumpStream(pss.substr(0, pss.size() / 2), true, &p, &error);
  EXPECT_FALSE(ok && p.endCode);
}

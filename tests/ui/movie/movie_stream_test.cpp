// Movie streams: sizes, start-up, playback of our own movies to the end and
// in a loop, the PCM feed, the field waits, and the stream's failures.
#include "tests/ui/movie/movie_fixture.h"

using namespace mpegtest;

namespace {
const int c_w = 64, c_h = 48;
}

TEST_F(MovieTest, ChunkAndAudioRingSizesFollowTheRing) {
  Put("m.m2v", Encode(c_w, c_h, 2));
  Put("m.pss", mvMuxProgramStream(Encode(c_w, c_h, 2), mvChord(0.04)));
  RecordingAudioDevice device;
  struct Case {
    const char* file;
    int ring, chunk, audio;
  };
  const Case cases[] = {
      {"m.pss", 512000, 262144, 131072},
      {"m.m2v", 327680, 180224, 0},
      {"m.m2v", 65536, 49152, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    fmvStreamPS2 s(c.file, 50.0f, c.ring, 0);
    EXPECT_EQ(s.ChunkSize(), c.chunk);
    EXPECT_EQ(s.AudioRingSize(), c.audio);
  }
}

TEST_F(MovieTest, NothingIsShownUntilStartedAndPropertiesThen) {
  Put("big.m2v", Encode(640, 448, 1));
  fmvStream* s = fmvSystem::CreateStream("big.m2v", 60.0f, 327680, 0);
  fmvStreamProperties p;
  EXPECT_EQ(s->GetTexture(), nullptr);
  EXPECT_FALSE(s->GetProperties(p));
  Start(s);
  EXPECT_NE(s->GetTexture(), nullptr);
  ASSERT_TRUE(s->GetProperties(p));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 448);
  EXPECT_FLOAT_EQ(p.uExtent, 0.625f);
  EXPECT_FLOAT_EQ(p.vExtent, 0.875f);
  EXPECT_EQ(p.rate, 60);
}

TEST_F(MovieTest, PlaysEachPictureOnceAndStopsAtTheEnd) {
  const int n = 5;
  Put("m.m2v", Encode(c_w, c_h, n));
  fmvStream* s = fmvSystem::CreateStream("m.m2v", 50.0f, 327680, 0);
  s->Play(false);  // while starting: remembered
  Start(s);
  EXPECT_TRUE(s->IsPlaying());
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(s->IsPlaying());
    s->Update();
    EXPECT_GT(Psnr(Picture(s, c_w, c_h), Scene(c_w, c_h, i), c_w, c_h), 30.0);
  }
  EXPECT_FALSE(s->IsPlaying());
  // The texture keeps the last picture.
  EXPECT_GT(Psnr(Picture(s, c_w, c_h), Scene(c_w, c_h, n - 1), c_w, c_h), 30.0);
}

TEST_F(MovieTest, ALoopShowsTheFirstPictureAgainAfterTheLast) {
  const int n = 4;
  Put("m.m2v", Encode(c_w, c_h, n));
  fmvStream* s = fmvSystem::CreateStream("m.m2v", 50.0f, 65536, 0);
  Start(s);
  s->Play(true);
  std::vector<std::vector<uint32_t>> seen;
  for (int i = 0; i < 3 * n; ++i) {
    s->Update();
    seen.push_back(Picture(s, c_w, c_h));
  }
  EXPECT_TRUE(s->IsPlaying());
  for (int i = 0; i < 3 * n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[size_t(i)], seen[size_t(i % n)]);
    EXPECT_GT(Psnr(seen[size_t(i)], Scene(c_w, c_h, i % n), c_w, c_h), 30.0);
  }
}

TEST_F(MovieTest, AMovieWithoutEndCodeStopsOnItsLastWholePicture) {
  std::string bytes = Encode(c_w, c_h, 4);
  bytes.resize(bytes.size() - 4);  // no end code: the last picture is never closed
  Put("m.m2v", bytes);
  fmvStream* s = fmvSystem::CreateStream("m.m2v", 50.0f, 327680, 0);
  Start(s);
  s->Play(false);
  testing::internal::CaptureStdout();
  int updates = 0;
  while (s->IsPlaying() && updates < 20) {
    s->Update();
    ++updates;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(updates, 4);  // three pictures, then the end
  EXPECT_GT(Psnr(Picture(s, c_w, c_h), Scene(c_w, c_h, 2), c_w, c_h), 30.0);
  EXPECT_NE(out.find("input over without an end code"), std::string::npos) << out;
}

TEST_F(MovieTest, TheEndCodesCopyIsPaddedToSixteenBytes) {
  const std::string withEnd = Encode(c_w, c_h, 2);
  for (bool endCode : {true, false}) {
    SCOPED_TRACE(endCode);
    std::string bytes = endCode ? withEnd : withEnd.substr(0, withEnd.size() - 4) + std::string("\0\0\0", 3);
    Put("m.m2v", bytes);
    fmvStreamPS2 s("m.m2v", 50.0f, 65536, 0);
    for (int i = 0; i < 8; ++i) s.Update();  // all of it read into the ring
    const int L = int(bytes.size());
    EXPECT_EQ(s.VideoAvailableSpace(), 65536 - 16 - (endCode ? (L + 15) / 16 * 16 : L));
  }
}

TEST_F(MovieTest, PcmGoesToTheMusicStreamAtTheFieldRate) {
  const int n = 30;
  for (float rate : {50.0f, 60.0f}) {
    SCOPED_TRACE(rate);
    const std::string pcm = mvChord(double(n) / 50.0);
    Put("m.pss", mvMuxProgramStream(Encode(c_w, c_h, n), pcm));
    RecordingAudioDevice device;
    {
      fmvStreamPS2 s("m.pss", rate, 512000, 0);
      Start(&s);
      ASSERT_NE(device.music, nullptr);
      EXPECT_EQ(device.music->blocks, 1);  // the first block at the start
      s.Play(false);
      EXPECT_TRUE(device.music->playing);
      const int steps = 20;
      for (int i = 0; i < steps; ++i) s.Update();
      const int perField = rate == 50.0f ? 3840 : 3203;
      EXPECT_EQ(device.music->blocks, 1 + (steps * perField) / 8192);
      // The header is kept, the sound sent is the chord from its start.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.AudioHeader()), 40), mvAudioHeader(uint32_t(pcm.size())));
      EXPECT_EQ(device.music->sent, pcm.substr(0, device.music->sent.size()));
      s.Stop();
      EXPECT_FALSE(device.music->playing);
    }
    EXPECT_EQ(device.deleted, 1);
  }
}

// Sound that runs ahead of its video by more than the sound ring holds: the
// video ring's pre-buffer (16 pictures here) comes with more sound than the
// sound ring takes (6 pictures' worth); in long runs the first run of sound
// alone overfills it. Both start, show every picture and end; sound is
// dropped only where the video would otherwise wait for ever.
TEST_F(MovieTest, SoundAheadOfItsVideoStallsNeitherTheStartNorThePictures) {
  const int n = 30;
  const std::string video = Encode(c_w, c_h, n, 1), pcm = mvChord(double(n) / 50.0);
  struct Case {
    size_t audioRun;
    bool drops;
  };
  const Case cases[] = {{0, false}, {32768, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audioRun);
    Put("m.pss", mvMuxProgramStream(video, pcm, c.audioRun));
    RecordingAudioDevice device;
    // The sound ring (24576 bytes) holds less than the sound that comes with
    // the video ring's pre-buffer.
    fmvStreamPS2 s("m.pss", 50.0f, 65536, 0);
    testing::internal::CaptureStdout();
    Start(&s);
    s.Play(false);
    std::vector<int> shown;
    for (int i = 0; i < 2 * n && s.IsPlaying(); ++i) {
      s.Update();
      if (s.LastPicture() >= 0) {
        shown.push_back(s.LastPicture());
        EXPECT_GT(Psnr(Picture(&s, c_w, c_h), Scene(c_w, c_h, s.LastPicture()), c_w, c_h), 30.0);
      }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(s.IsPlaying());
    ASSERT_EQ(shown.size(), size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(shown[size_t(i)], i);
    ASSERT_NE(device.music, nullptr);
    // The sound starts at its start; what goes is counted and said once.
    EXPECT_TRUE(device.music->sent.substr(0, 8192) == pcm.substr(0, 8192));
    EXPECT_EQ(s.DroppedAudioBytes() > 0, c.drops);
    EXPECT_EQ(out.find("sound dropped") != std::string::npos, c.drops) << out;
    if (!c.drops) EXPECT_TRUE(device.music->sent == pcm.substr(0, device.music->sent.size()));
    EXPECT_LE(device.music->sent.size() + size_t(s.DroppedAudioBytes()), pcm.size());
  }
}

TEST_F(MovieTest, PlayAndStopOwnTheFieldWaitsEvenWhileStarting) {
  Put("m.m2v", Encode(c_w, c_h, 3));
  g_waitForEvenVsync = false;
  g_fieldToWaitFor = 7;
  fmvStream* s = fmvSystem::CreateStream("m.m2v", 50.0f, 327680, 0);
  s->Play(false);
  s->Stop();  // while starting: the play request is dropped
  Start(s);
  EXPECT_FALSE(s->IsPlaying());
  s->Play(false);
  s->Update();
  EXPECT_TRUE(g_waitForEvenVsync);
  EXPECT_EQ(g_fieldToWaitFor, 1u);  // picture 0 waits for field 1
  s->Update();
  EXPECT_EQ(g_fieldToWaitFor, 0u);
  s->Stop();
  EXPECT_FALSE(g_waitForEvenVsync);
  EXPECT_EQ(g_fieldToWaitFor, 7u);
}

TEST_F(MovieTest, StreamFailuresStopWithTheirMessages) {
  Put("m.m2v", Encode(c_w, c_h, 2));
  Put("m.PSS", mvMuxProgramStream(Encode(c_w, c_h, 2), mvChord(0.04)));
  Put("bad.m2v", std::string(4096, '\x11'));
  Put("odd.m2v", std::string("\0\0\1\xB3\x02\x80\x1E\x13", 8) + std::string(100, '\0'));
  // A sequence header and end code, no picture: the decoder keeps asking.
  Put("empty.m2v", Encode(c_w, c_h, 1).substr(0, 12) + std::string("\0\0\1\xB7", 4));
  EXPECT_FATAL(fmvStreamPS2 s("m.Pss", 50.0f, 65536, 0), "Unrecognised file format 'm.Pss'");
  EXPECT_FATAL(fmvStreamPS2 s("none.m2v", 50.0f, 65536, 0), "Couldn't open FMV file: none.m2v");
  EXPECT_FATAL(
      {
        fmvSystem::CreateStream("m.m2v", 50.0f, 65536, 0);
        fmvSystem::CreateStream("m.m2v", 50.0f, 65536, 0);
      },
      "An fmvStream object already exists");
  EXPECT_FATAL(
      {
        RecordingAudioDevice device;
        fmvStream* s = fmvSystem::CreateStream("m.PSS", 50.0f, 65536, 0);
        Start(s);
        s->Play(true);
      },
      "looping is not currently supported for PSS files");
  EXPECT_FATAL(
      {
        fmvStream* s = fmvSystem::CreateStream("bad.m2v", 50.0f, 65536, 0);
        Start(s);
      },
      "bad.m2v: no sequence header");
  EXPECT_FATAL(
      {
        fmvStream* s = fmvSystem::CreateStream("odd.m2v", 50.0f, 65536, 0);
        Start(s);
      },
      "odd.m2v: picture size 40 x 30");
  EXPECT_FATAL(
      {
        fmvStream* s = fmvSystem::CreateStream("empty.m2v", 50.0f, 65536, 0);
        Start(s);
        s->Play(false);
        s->Update();
      },
      "Video stream over-run - missing end code");
  // Deleting and then creating is allowed.
  fmvSystem::DeleteStream(fmvSystem::CreateStream("m.m2v", 50.0f, 65536, 0));
  fmvStream* again = fmvSystem::CreateStream("m.m2v", 50.0f, 65536, 0);
  EXPECT_NE(again, nullptr);
}

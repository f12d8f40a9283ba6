// Tracks, names, team development, saved teams and car transforms.
#include <cmath>
#include <limits>

#include "foundation/BQ_MemoryStream.h"
#include "metagame/MG_CarTransforms.h"
#include "world_fixture.h"

namespace {

// Checks names, tracks, team development and car transforms against values worked out by hand.
// WriteText and ReadText put a bqSerialiser over an in-memory text stream and pass it to a
// callback, so the same Serialise call saves in one and loads in the other. Round trips save, load
// into a second object, save again and compare the two texts. The fault tests change one number in
// a good text, while TransformsText writes the car transforms format by hand so that reading is
// tested apart from writing. The WorldTest cases Put their files before the call that reads them.
template <class F>
std::string WriteText(F&& write) {
  bqTextStringOutputStream out;
  {
    // The inner scope ends the serialiser before the text is taken, so nothing it might still do
    // on destruction can be missed.
    bqSerialiser s(out);
    write(s);
  }
  return out.Text();
}

template <class F>
void ReadText(const std::string& text, F&& read) {
  // The stream and serialiser are local, so a temporary string passed as text outlives both of
  // them.
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  bqSerialiser s(in);
  read(s);
}

TEST(MgName, FormsFallBack) {
  // The arguments are long, plain and short form. Get prefers plain and falls back to long;
  // GetShort prefers short and then gives what Get gives.
  const mgName onlyLong(zorString("LONG"), mgEmptyString, mgEmptyString);
  EXPECT_EQ("LONG", onlyLong.Get());
  EXPECT_EQ("LONG", onlyLong.GetShort());
  const mgName plain(zorString("LONG"), zorString("PLAIN"), mgEmptyString);
  EXPECT_EQ("PLAIN", plain.Get());
  EXPECT_EQ("PLAIN", plain.GetShort());
  EXPECT_EQ("LONG", plain.GetLong());
  const mgName all(zorString("L"), zorString("P"), zorString("S"));
  EXPECT_EQ("S", all.GetShort());
}

TEST_F(WorldTest, TrackFieldsDefaultsAndDirectories) {
  PutSmallWorld();
  mgWorld& w = StartWorld();
  mgTrack* mon = w.GetTrack(0);
  EXPECT_EQ("MONT RIDGE", mon->GetName().Get());
  EXPECT_EQ("MONT RIDGE", mon->GetName().GetShort());
  EXPECT_EQ("Tracks/MON", mon->GetDataDirectory());
  EXPECT_EQ("TracksP/MON", mon->GetModelDirectory());
  EXPECT_EQ(reTime(0, 1, 32, 500), mon->GetParLapTime());
  // Both directories are built from this one name, each with its own prefix, so a single call
  // moves the data and the model path.
  mon->SetDirectory(zorString("Other"));
  EXPECT_EQ("Tracks/Other", mon->GetDataDirectory());
  EXPECT_EQ("TracksP/Other", mon->GetModelDirectory());

  const mgTrack fresh;
  EXPECT_EQ(-1, fresh.GetID());
  EXPECT_EQ(3, fresh.GetType());
  EXPECT_EQ(reTime(0, 1, 30, 0), fresh.GetParLapTime());
  EXPECT_EQ(-1, fresh.GetFullRaceLapCount());
  EXPECT_FLOAT_EQ(0.2f, fresh.GetLightningProbability());
  // Types 5 to 14 are multiplied by a challenge factor even when no warp is set, so it is divided
  // out here; the stored warp is then 1 for each type and difficulty.
  for (int t = 0; t < 16; ++t)
    for (int d = 0; d < 5; ++d) EXPECT_FLOAT_EQ(1.0f, fresh.GetTimeWarp(t, d) / (t >= 5 && t <= 14 ? mgTrack::GetChallengeScaleFactor(t) : 1.0f));
  EXPECT_FLOAT_EQ(1.0f, fresh.GetTimeWarpGridStart());
  EXPECT_FLOAT_EQ(-0.11f, fresh.GetWeatherParameters()[1]);
}

TEST_F(WorldTest, TimeWarps) {
  PutSmallWorld();
  // Must be put before StartWorld, which loads the track. The eight warps all differ, so a
  // mixed-up difficulty or field shows.
  Put("Metagame/Env4.tdb",
      WorldDatabase({{"Track", {{"ID", "0"}, {"TimeWarpEasyQR", "0.5"}, {"TimeWarpMediumQR", "0.6"}, {"TimeWarpHardQR", "0.7"},
                                {"TimeWarpAceQR", "0.8"}, {"TimeWarpEasyGP", "1.5"}, {"TimeWarpMediumGP", "1.6"},
                                {"TimeWarpHardGP", "1.7"}, {"TimeWarpAceGP", "1.8"}}}}));
  const mgTrack& t = *StartWorld().GetTrack(0);
  // Type 1 uses the QR warps, types 2 to 4 the GP warps, and types 0 and 15 give 1. A difficulty
  // outside the four, such as 7 or -1, counts as medium. Types 5 to 14 scale the GP warp by a
  // factor rising evenly from 0.992: type 9 is 4/9 of the way, about 0.99733, so 1.5 becomes about
  // 1.496.
  struct Case {
    int type, difficulty;
    float warp;
  } cases[] = {{1, 0, 0.5f}, {1, 1, 0.6f}, {1, 2, 0.7f}, {1, 3, 0.8f}, {1, 7, 0.6f}, {0, 3, 1.0f},
               {15, 0, 1.0f}, {2, 0, 1.5f}, {3, 2, 1.7f}, {4, 3, 1.8f}, {4, -1, 1.6f},
               {5, 3, 1.8f * 0.992f}, {14, 3, 1.8f * (0.992f + 0.011999965f)}, {9, 0, 1.5f * (0.992f + (4.0f / 9.0f) * 0.011999965f)}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.warp, t.GetTimeWarp(c.type, c.difficulty)) << c.type << " " << c.difficulty;
  // Type 4 is outside 5 to 14 and gets 1.004, the factor at the top of that range, rather than a
  // value extrapolated below 0.992.
  EXPECT_FLOAT_EQ(1.004f, mgTrack::GetChallengeScaleFactor(4));
}

TEST_F(WorldTest, RealGridLoadsReplacesAndCopies) {
  PutSmallWorld();
  mgWorld& w = StartWorld();
  mgTrack* mon = w.GetTrack(zorString("mon"));
  Put("Tracks/MON/2002grid.txt", DriverList({5, 0, 1}));
  mon->LoadRealGrid(2002);
  ASSERT_NE(nullptr, mon->GetRealGrid());
  EXPECT_EQ((std::vector<int32_t>{5, 0, 1}), *mon->GetRealGrid());
  // An empty list still gives a grid object; a null pointer means that no grid is loaded.
  Put("Tracks/MON/2003grid.txt", DriverList({}));
  mon->LoadRealGrid(2003);  // the first grid is freed (the leak check sees it)
  ASSERT_NE(nullptr, mon->GetRealGrid());
  EXPECT_TRUE(mon->GetRealGrid()->empty());
  mon->LoadRealGrid(2002);
  // The copy must own its own list: equal contents at a different address, still holding three ids
  // after the source unloads.
  mgTrack copy(*mon);
  ASSERT_NE(nullptr, copy.GetRealGrid());
  EXPECT_NE(mon->GetRealGrid(), copy.GetRealGrid());
  EXPECT_EQ(*mon->GetRealGrid(), *copy.GetRealGrid());
  mon->UnloadRealGrid();
  EXPECT_EQ(nullptr, mon->GetRealGrid());
  EXPECT_EQ(3u, copy.GetRealGrid()->size());
  EXPECT_FATAL(mon->LoadRealGrid(1999), "mgWorld::SerialiseDriverSelectionMethod -- couldn't find Tracks/MON/1999grid.txt");
}

TEST(MgTeamDevelopment, Ratings) {
  // From 100 the first point adds 1, from 95 it adds 1.5 and from 90 it adds 2. The second point
  // from 90 is worth 0.9006 of the first, so two give 90 + 2 + 1.8012 = 93.8012. Results stay
  // within 90 to 110, so -50 points end at 90 and 1000 or infinity at 110. NaN counts as nothing
  // spent.
  struct Case {
    float initial, spent, extra, value;
  } cases[] = {{100, 0, 0, 100}, {100, 1, 0, 101}, {95, 1, 0, 96.5f}, {100, 1000, 0, 110},
               {100, 0, 1, 101}, {90, 2, 0, 90 + (1 + 0.9006f) * 2}, {100, -50, 0, 90},
               {100, std::numeric_limits<float>::quiet_NaN(), 0, 100}, {100, std::numeric_limits<float>::infinity(), 0, 110}};
  for (const Case& c : cases) {
    mgTeamDevelopmentStatus s;
    s.SetInitialValue(mgTeamDevelopment_Aerodynamics, c.initial);
    s.SetPointsSpent(mgTeamDevelopment_Aerodynamics, c.spent);
    EXPECT_NEAR(c.value, s.PredictValue(mgTeamDevelopment_Aerodynamics, c.extra), 1e-4f) << c.initial << " " << c.spent;
    // Only aerodynamics was changed, so the engine must still show its default.
    EXPECT_FLOAT_EQ(100.0f, s.GetValue(mgTeamDevelopment_Engine));
  }
  mgTeamDevelopmentStatus s;
  // A default rating sits midway in the 90 to 110 range: (100 - 90) / 20 = 0.5.
  EXPECT_FLOAT_EQ(0.5f, s.GetValueNormalised(mgTeamDevelopment_PitCrew));
  EXPECT_EQ(s.GetValue(mgTeamDevelopment_PitCrew), s.PredictValue(mgTeamDevelopment_PitCrew, 0));
  EXPECT_FLOAT_EQ(90.0f, s.GetMinValue(0));
  EXPECT_FLOAT_EQ(110.0f, s.GetMaxValue(4));
}

TEST(MgTeam, SavedFormRoundTripsAndRefusesOldVersions) {
  mgTeam team;
  team.SetLastSeasonResult(7);
  // A different amount for each attribute exposes entries that are swapped or shifted in the saved
  // form.
  for (int a = 0; a < mgTeamDevelopment_Count; ++a) team.GetDevelopmentStatus().SetPointsSpent(a, 1.5f * a);
  const std::string text = WriteText([&](bqSerialiser& s) { team.Serialise(s); });
  EXPECT_NE(std::string::npos, text.find("mgTeam"));
  EXPECT_NE(std::string::npos, text.find("tdev"));
  EXPECT_NE(std::string::npos, text.find("LaunchControl"));
  mgTeam back;
  ReadText(text, [&](bqSerialiser& s) {
    EXPECT_TRUE(back.Serialise(s));
    EXPECT_TRUE(s.Good());
  });
  EXPECT_EQ(7, back.GetLastSeasonResult());
  for (int a = 0; a < mgTeamDevelopment_Count; ++a) EXPECT_FLOAT_EQ(1.5f * a, back.GetDevelopmentStatus().GetPointsSpent(a));
  EXPECT_EQ(text, WriteText([&](bqSerialiser& s) { back.Serialise(s); }));

  // Sets the saved version to 1: the number lies between the last space before the line end and
  // the line end itself, and just that token is replaced.
  std::string old = text;
  const size_t end = old.find('\n', old.find("Version"));
  old.replace(old.rfind(' ', end) + 1, end - old.rfind(' ', end) - 1, "1");
  // The load ends the process, so it runs in a child. The expected message is matched against
  // stderr, hence dup2 sends stdout there too.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReadText(old, [&](bqSerialiser& s) { back.Serialise(s); });
      },
      testing::ExitedWithCode(1), "mgTeam::Serialise -- attempted to serialise obsolete team data");
}

// Pass a lap for version 2 and null for version 1, which has no lap line; nothing here checks that
// the two agree. Record n carries n as its sector, speed and x position, so a reader's result can
// be traced to its record.
std::string TransformsText(int version, const reTime& interval, const reTime* lap, int count) {
  return WriteText([&](bqSerialiser& s) {
    s.BeginBlock("CarTransforms");
    s.TextLabel("Version");
    s.Serialise(version);
    s.TextNewLine();
    // Serialise is used for loading as well, so it is given a local copy instead of the const
    // argument.
    reTime i = interval;
    i.Serialise(s);
    s.TextNewLine();
    if (lap) {
      reTime l = *lap;
      l.Serialise(s);
      s.TextNewLine();
    }
    s.TextLabel("ArraySize");
    s.Serialise(count);
    s.TextNewLine();
    for (int n = 0; n < count; ++n) {
      float f = static_cast<float>(n);
      for (const char* label : {"Sector", "Speed"}) {
        s.TextLabel(label);
        s.Serialise(f);
        s.TextNewLine();
      }
      s.TextLabel("Ori");
      // The order is w first: the reading test expects orientation.w to be 1.
      for (float q : {1.0f, 0.0f, 0.0f, 0.0f}) s.Serialise(q);
      s.TextNewLine();
      s.TextLabel("Pos");
      for (float p : {f, 2.0f, 3.0f}) s.Serialise(p);
      s.TextNewLine();
    }
    s.EndBlock();
  });
}

TEST(MgCarTransforms, VersionsAndLapTimes) {
  const reTime second(1.0f);
  const reTime lap(0, 1, 32, 456);
  const reTime zero;
  // A stored lap time wins unless it is zero or absent; then it is the record count times the
  // interval. So 95 records at one second give 1:35, and four with a zero lap give 4 seconds. No
  // records give zero.
  struct Case {
    int version;
    const reTime* lap;
    int count;
    reTime expected;
  } cases[] = {{1, nullptr, 95, reTime(0, 1, 35, 0)}, {2, &lap, 3, lap}, {2, &zero, 4, reTime(0, 0, 4, 0)}, {2, &zero, 0, zero}, {1, nullptr, 0, zero}};
  for (const Case& c : cases) {
    mgCarTransforms t(180, second);
    ReadText(TransformsText(c.version, second, c.lap, c.count), [&](bqSerialiser& s) { EXPECT_TRUE(t.Serialise(s)); });
    EXPECT_EQ(static_cast<size_t>(c.count), t.GetTransforms().size());
    EXPECT_EQ(c.expected, t.GetLapTime()) << c.version << " " << c.count;
    if (c.count > 2) {
      EXPECT_FLOAT_EQ(2.0f, t.GetTransforms()[2].sector);
      EXPECT_FLOAT_EQ(2.0f, t.GetTransforms()[2].position.x);
      EXPECT_FLOAT_EQ(3.0f, t.GetTransforms()[2].position.z);
      EXPECT_FLOAT_EQ(1.0f, t.GetTransforms()[2].orientation.w);
    }
  }
}

TEST(MgCarTransforms, WritesVersionTwoAndRoundTripsByteForByte) {
  mgCarTransforms fresh(180, reTime(1.0f));
  const std::string empty = WriteText([&](bqSerialiser& s) { fresh.Serialise(s); });
  // The temporary zero time lives until the end of the full expression, so its address is valid
  // throughout the call.
  EXPECT_EQ(TransformsText(2, reTime(1.0f), &static_cast<const reTime&>(reTime()), 0), empty);

  mgCarTransforms t(4, reTime(1.0f));
  t.SetLapTime(reTime(0, 1, 2, 3));
  for (int i = 0; i < 3; ++i) {
    mgCarTransforms::Transform x;
    x.sector = 12.5f * i;
    x.speed = 70.25f;
    x.orientation = mlQuaternion(0.5f, 0.5f, -0.5f, 0.5f);
    x.position = mlVector3D(1.0f / 3.0f, -2.0f, 1e6f);
    t.GetTransforms().push_back(x);
  }
  const std::string text = WriteText([&](bqSerialiser& s) { t.Serialise(s); });
  // Built with a different count and a zero interval, so matching text proves that the interval
  // came from the file.
  mgCarTransforms back(0, reTime());
  ReadText(text, [&](bqSerialiser& s) { EXPECT_TRUE(back.Serialise(s)); });
  EXPECT_EQ(text, WriteText([&](bqSerialiser& s) { back.Serialise(s); }));
  EXPECT_EQ(reTime(0, 1, 2, 3), back.GetLapTime());
}

// A negative and a huge count must both stop the load. The text is sound with a count of 0, and
// only that number is replaced.
TEST(MgCarTransforms, ImpossibleArraySizesAreFatal) {
  for (int count : {-1, 1000000}) {
    std::string bad = TransformsText(1, reTime(1.0f), nullptr, 0);
    const size_t end = bad.find('\n', bad.find("ArraySize"));
    bad.replace(bad.rfind(' ', end) + 1, end - bad.rfind(' ', end) - 1, std::to_string(count));
    EXPECT_EXIT(
        {
          dup2(2, 1);
          mgCarTransforms t(1, reTime(1.0f));
          ReadText(bad, [&](bqSerialiser& s) { t.Serialise(s); });
        },
        testing::ExitedWithCode(1), "bad ArraySize") << count;
  }
}

TEST_F(WorldTest, TrackOwnsOneCarTransformsAndCopiesIt) {
  mgTrack track;
  const std::string text = TransformsText(1, reTime(1.0f), nullptr, 2);
  ReadText(text, [&](bqSerialiser& s) { track.LoadCarTransforms(s); });
  // The second load replaces the first: five records are expected, not 2 + 5 = 7.
  ReadText(TransformsText(1, reTime(1.0f), nullptr, 5), [&](bqSerialiser& s) { track.LoadCarTransforms(s); });
  ASSERT_NE(nullptr, track.GetCarTransforms());
  EXPECT_EQ(5u, track.GetCarTransforms()->GetTransforms().size());
  mgTrack copy;
  copy = track;
  ASSERT_NE(nullptr, copy.GetCarTransforms());
  EXPECT_NE(track.GetCarTransforms(), copy.GetCarTransforms());
  track.UnloadCarTransforms();
  EXPECT_EQ(nullptr, track.GetCarTransforms());
  // The lap time is five records at one second, read after the source has unloaded, so the copy
  // cannot be sharing its data.
  EXPECT_EQ(reTime(0, 0, 5, 0), copy.GetCarTransforms()->GetLapTime());
}

}  // namespace

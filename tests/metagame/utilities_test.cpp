// Points and their award at the end of a race, the rewards it grants, the
// normalised race positions over a reference lap, the Gaussian-like draw,
// retiring a car, the blink phase and the immediate-mode set-up.
#include <cmath>
#include <cstring>
#include <memory>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_Reward.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "metagame_fixture.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_ReplayRandom.h"
#include "z8_fatal.h"

namespace {

// The race object and its race session as the utilities see them.
struct MgRaceDouble {
  bool hasRaceSession = true;
  int32_t starts = 1;
  bool awarded = false;
  bool replaying = false;
  int32_t current = 20;
  mgRaceStandings* standings = nullptr;
  std::vector<std::array<int32_t, 3>> radio;
  static MgRaceDouble* s_current;
};
MgRaceDouble* MgRaceDouble::s_current = nullptr;

// The hooks are plain function pointers, so their lambdas cannot capture the double; they reach it
// through s_current, which has to stay set for as long as the hooks are installed. The setter
// writes back into awarded, so a second award in the same test sees the first one's mark.
void MgInstallRaceDouble(MgRaceDouble* r) {
  MgRaceDouble::s_current = r;
  mgRaceHooks::s_hasRaceSession = [] { return MgRaceDouble::s_current->hasRaceSession; };
  mgRaceHooks::s_getRaceSessionStartCount = [] { return MgRaceDouble::s_current->starts; };
  mgRaceHooks::s_getRaceSessionPointsAwarded = [] { return MgRaceDouble::s_current->awarded; };
  mgRaceHooks::s_setRaceSessionPointsAwarded = [](bool a) { MgRaceDouble::s_current->awarded = a; };
  coRaceControlHooks::s_isReplaying = [] { return MgRaceDouble::s_current->replaying; };
  coRaceControlHooks::s_getSessionID = [] { return MgRaceDouble::s_current->current; };
  coRaceControlHooks::s_getStandings = [] { return MgRaceDouble::s_current->standings; };
  mgRaceHooks::s_playRadioEvent = [](int32_t e, int32_t a, int32_t b) {
    MgRaceDouble::s_current->radio.push_back({e, a, b});
  };
}

class MgUtilitiesTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    mgRaceHooks::Reset();
    m_savedReplaying = coRaceControlHooks::s_isReplaying;
    m_savedSessionID = coRaceControlHooks::s_getSessionID;
    m_savedStandings = coRaceControlHooks::s_getStandings;
    MgInstallRaceDouble(&m_race);
    m_race.standings = &m_standings;
  }
  // Entrants drop their cars before m_cars frees them. The hooks are put back before s_current is
  // cleared, since the lambdas dereference it without a check.
  void TearDown() override {
    for (mgEntrant* e = Current().BeginEntrants(); e != Current().EndEntrants(); ++e) e->SetCar(nullptr);
    mgRaceHooks::Reset();
    coRaceControlHooks::s_isReplaying = m_savedReplaying;
    coRaceControlHooks::s_getSessionID = m_savedSessionID;
    coRaceControlHooks::s_getStandings = m_savedStandings;
    MgRaceDouble::s_current = nullptr;
    m_cars.clear();
    m_statuses.clear();
    MetaGameTest::TearDown();
  }

  // The quick race started with entrants of (driver, player?) finishing in
  // the given places; each with a car and a race status.
  void Race(const std::vector<std::array<int32_t, 3>>& field) {
    StartManager().ShutdownMetaGame();
    m_manager->StartupMetaGame(1);
    Current().FinaliseCurrentMetaRace();
    for (const auto& f : field) {
      const bool player = f[1] != 0;
      ASSERT_TRUE(Current().AddEntrant(player ? Player(f[0], 1) : AI(f[0])));
    }
    for (size_t i = 0; i < field.size(); ++i) {
      m_cars.emplace_back(new reCar());
      m_statuses.emplace_back(new coCarRaceStatus());
      coAttachCarRaceStatus(m_cars.back().get(), m_statuses.back().get());
      mgEntrant* e = Current().GetEntrant(static_cast<int32_t>(i));
      e->SetCar(m_cars.back().get());
      m_standings.Add(e);
      m_standings.AssignPlace(e, field[i][2]);
    }
  }
  int32_t Points(int i) { return Current().GetEntrant(i)->GetPoints(); }
  int32_t DevelopmentPoints(int team) { return m_world->GetTeam(team)->GetDevelopmentStatus().GetDevelopmentPoints(); }

  MgRaceDouble m_race;
  bool (*m_savedReplaying)() = nullptr;
  int32_t (*m_savedSessionID)() = nullptr;
  mgRaceStandings* (*m_savedStandings)() = nullptr;
  mgRaceStandings m_standings;
  std::vector<std::unique_ptr<reCar>> m_cars;
  std::vector<std::unique_ptr<coCarRaceStatus>> m_statuses;
};

// Places count from 0, so index 0 is the winner. Places outside the table, such as -1 and 21, earn
// nothing, while development points do not fall to 0 within these eight places.
TEST(MgUtilities, PointTables) {
  const int32_t points[8] = {10, 6, 4, 3, 2, 1, 0, 0};
  const int32_t development[8] = {3, 2, 2, 1, 1, 1, 1, 1};
  mgEntrant e;
  for (int32_t p = 0; p < 8; ++p) {
    EXPECT_EQ(points[p], mgUtilities::PlaceToPoints(p)) << p;
    EXPECT_EQ(development[p], mgUtilities::PlaceToTeamDevelopmentPoints(&e, p)) << p;
  }
  EXPECT_EQ(0, mgUtilities::PlaceToPoints(-1));
  EXPECT_EQ(0, mgUtilities::PlaceToPoints(21));
}

TEST_F(MgUtilitiesTest, RacePointsAndTeamDevelopment) {
  // Team 0: an AI winner and its AI team mate third. Team 1: a player
  // eighth behind its AI team mate second.
  Race({{{0, 0, 0}}, {{1, 0, 2}}, {{2, 1, 7}}, {{3, 0, 1}}});
  mgUtilities::AwardAllPoints();
  // Places 0, 2, 7 and 1 give 10, 4, 0 and 6 points. Team 0 therefore sums to 10 + 4 = 14 and team
  // 1 to 0 + 6 = 6.
  EXPECT_EQ(10, Points(0));
  EXPECT_EQ(4, Points(1));
  EXPECT_EQ(0, Points(2));
  EXPECT_EQ(6, Points(3));
  EXPECT_EQ(3, DevelopmentPoints(0));  // the winner's; the mate behind adds none
  EXPECT_EQ(1, DevelopmentPoints(1));  // the player's, whatever the places
  EXPECT_TRUE(m_race.awarded);
  EXPECT_EQ(1, Current().GetPlacingTally(Current().GetEntrant(0), 0));
  EXPECT_EQ(Current().GetEntrant(0), *Current().BeginEntrantStandings());
  EXPECT_EQ(14, mgUtilities::GetPoints(m_world->GetTeam(0)));
  EXPECT_EQ(6, mgUtilities::GetPoints(m_world->GetTeam(1)));
  // A team of type 2 sums to 0 whatever its drivers hold; the type is set back before the second
  // award below.
  m_world->GetTeam(0)->SetType(2);
  EXPECT_EQ(0, mgUtilities::GetPoints(m_world->GetTeam(0)));
  m_world->GetTeam(0)->SetType(0);

  // The listener firing again awards nothing more.
  mgUtilities::AwardAllPoints();
  EXPECT_EQ(10, Points(0));
  EXPECT_EQ(3, DevelopmentPoints(0));
}

TEST_F(MgUtilitiesTest, NoPointsWhenReplayingUnstartedOrDisqualified) {
  Race({{{0, 0, 0}}, {{4, 0, 1}}});
  // Each step spoils one condition and restores it before the next, so each refusal has a single
  // cause. The replay step also checks that the awarded mark stays clear; if it were set, the
  // later steps would pass for the wrong reason.
  m_race.replaying = true;
  mgUtilities::AwardAllPoints();
  EXPECT_EQ(0, Points(0));
  EXPECT_FALSE(m_race.awarded);
  m_race.replaying = false;
  m_race.starts = 0;
  mgUtilities::AwardAllPoints();
  EXPECT_EQ(0, Points(0));
  m_race.starts = 1;
  m_race.hasRaceSession = false;
  mgUtilities::AwardAllPoints();
  EXPECT_EQ(0, Points(0));
  m_race.hasRaceSession = true;
  // A disqualified winner gets nothing, and the second car keeps the 6 points of its own place
  // rather than moving up to 10.
  m_statuses[0]->AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
  mgUtilities::AwardAllPoints();
  EXPECT_EQ(0, Points(0));
  EXPECT_EQ(6, Points(1));
}

TEST_F(MgUtilitiesTest, AwardingOutsideTheRaceSessionIsFatal) {
  Race({{{0, 0, 0}}});
  // The double's session is 20 by default, the one in which the other tests award points; 10 makes
  // the call fatal.
  m_race.current = 10;
  EXPECT_FATAL(mgUtilities::AwardAllPoints(), "AwardAllPoints -- attempted to award points outside the race session");
}

TEST_F(MgUtilitiesTest, TheRaceRewardIsAnnounced) {
  Race({{{2, 1, 0}}, {{0, 0, 1}}});
  // The condition counts places from 1 while the standings count from 0, so a required place of 1
  // is met by place 0.
  mgRace::s_instance->GetRewardSet().m_condition.m_requiredRacePlace = 1;
  mgUtilities::AwardAllPoints();
  ASSERT_EQ(1u, m_race.radio.size());
  EXPECT_EQ(13, m_race.radio[0][0]);

  // Second place does not win it.
  m_race.radio.clear();
  // Without clearing the mark, the second award would return early and the silent radio would say
  // nothing about the place.
  m_race.awarded = false;
  m_standings.AssignPlace(Current().GetEntrant(0), 1);
  mgUtilities::AwardAllPoints();
  EXPECT_TRUE(m_race.radio.empty());
}

TEST_F(MgUtilitiesTest, AWinRequiredWithoutAPlayerNamesNoEntrant) {
  Race({{{0, 0, 0}}});
  mgRace::s_instance->GetRewardSet().m_condition.m_requiredRacePlace = 1;
  mgUtilities::AwardAllPoints();
  ASSERT_EQ(1u, m_race.radio.size());
  EXPECT_EQ(34, m_race.radio[0][0]);
  EXPECT_EQ(-1, m_race.radio[0][1]);
}

TEST_F(MgUtilitiesTest, RetiringRaisesRaceCompleteAfterMarkingTheCar) {
  Race({{{0, 0, 0}}});
  struct Listener : coCarEventListener {
    // Reads the status at the moment of the event: had the event been raised before the car was
    // marked, retiredWhenCalled would stay false even though the later check on the status passed.
    void Execute(mgCarEventType event, reCar* car, void*) override {
      ++calls;
      retiredWhenCalled = coGetCarRaceStatus(car)->HasRetired();
      EXPECT_EQ(CarEvent_RaceComplete, event);
    }
    int calls = 0;
    bool retiredWhenCalled = false;
  } listener;
  coCarEventManager events;
  events.AddCar(m_cars[0].get());
  events.Initialise();
  events.AddListener(CarEvent_RaceComplete, &listener);
  reSimulationTime clock;
  mgUtilities::RetireCar(m_cars[0].get());
  EXPECT_EQ(1, listener.calls);
  EXPECT_TRUE(listener.retiredWhenCalled);
  EXPECT_TRUE(m_statuses[0]->HasRetired());
  EXPECT_EQ(reTimer::State_Running, m_statuses[0]->m_retirementTimer.GetState());
}

// ---------------------------------------------------------------------------
// Normalised positions over a reference lap of 180 samples, one every 10 m
// of an 1800 m track.

class MgPositionTest : public MgUtilitiesTest {
 protected:
  // The track table is replaced before Race starts the metagame, so that the start sees it. The
  // race on track 1, with its length of 1800 m and its own time warp, is then made current, and
  // the ASSERT confirms the choice.
  void SetUp() override {
    MgUtilitiesTest::SetUp();
    Put("Metagame/Env4.tdb",
        WorldDatabase({{"Track", {{"ID", "0"}, {"Name", "Mont Ridge"}, {"Abbreviation", "mon"}}},
                       {"Track", {{"ID", "1"}, {"Name", "Rosmere"}, {"Abbreviation", "RSM"}, {"Length", "1800"},
                                  {"TimeWarpMediumQR", "1.2"}}}}));
    Race({{{0, 0, 0}}});
    mgRace::SetInstance(Current().GetMetaRace(1));
    ASSERT_EQ("RSM", mgRace::s_instance->GetTrack()->GetAbbreviation());
  }
  void TearDown() override {
    if (mgRace::s_instance && mgRace::s_instance->GetTrack()) mgRace::s_instance->GetTrack()->UnloadCarTransforms();
    MgUtilitiesTest::TearDown();
  }
  // Sample i stands at 10i metres with speed i and position (i, 2i, 0), so an interpolated speed
  // or x reads directly as a fractional sample number. The lap is written to text and read back
  // because the track takes its lap from a serialiser, and the writing serialiser is gone before
  // the text is fetched.
  void LoadLap(int samples, float lapSeconds) {
    mgCarTransforms lap(samples, reTime(1.0f));
    for (int i = 0; i < samples; ++i) {
      mgCarTransforms::Transform t;
      t.sector = 10.0f * float(i);
      t.speed = float(i);
      t.position = mlVector3D(float(i), 2.0f * float(i), 0.0f);
      lap.GetTransforms().push_back(t);
    }
    lap.SetLapTime(reTime(lapSeconds));
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      lap.Serialise(s);
    }
    const std::string text = out.Text();
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    mgRace::s_instance->GetTrack()->LoadCarTransforms(s);
  }
  // The position expected from this is lapCount - 1 plus the fraction of the lap, so 900 m of 1800
  // with a lapCount of 4 gives 3.5.
  float At(float distance, int32_t lapCount) {
    m_cars[0]->m_trackDistance = distance;
    m_statuses[0]->m_lapCount = lapCount;
    return mgUtilities::GetNormalisedPosition(m_cars[0].get());
  }
};

TEST_F(MgPositionTest, ExtrapolatedPlacements) {
  LoadLap(180, 0.0f);
  // Beyond the last sample the lap closes on sample 0 (on a real lap the two
  // lie side by side at the line).
  const struct {
    float f, x, speed;
  } cases[] = {{3.5f, 90.0f, 90.0f}, {3.5025f, 90.45f, 90.45f}, {-0.5f, 90.0f, 90.0f}, {0.9975f, 80.55f, 80.55f}};
  // The whole laps drop out and the fraction times 180 is the sample: 3.5025 gives 90.45, and -0.5
  // wraps to 90. For 0.9975 it is 179.55, between sample 179 and sample 0, so x = 179 x 0.45 =
  // 80.55.
  for (const auto& c : cases) {
    mlVector3D at;
    mlQuaternion q;
    float speed = 0.0f;
    mgUtilities::ExtrapolatePlacementFromNormalisedPosition(c.f, &at, &q, &speed, nullptr);
    EXPECT_NEAR(c.x, at.x, 0.02f) << c.f;
    EXPECT_NEAR(2.0f * c.x, at.y, 0.04f) << c.f;
    EXPECT_NEAR(c.speed, speed, 0.02f) << c.f;
  }
}

TEST_F(MgPositionTest, NormalisedPositionsRoundTheLapAndAcrossTheLine) {
  LoadLap(180, 0.0f);
  EXPECT_NEAR(3.5f, At(900.0f, 4), 1e-5f);
  EXPECT_NEAR(3.5f + 0.5f / 180.0f, At(905.0f, 4), 1e-5f);
  // Past the last sample (1790 m) the position grows towards the next lap.
  const float a = At(1792.0f, 4), b = At(1798.0f, 4);
  // 1792 m is 2 m past sample 179, a fifth of a 10 m step, so the lap fraction is 179.2 / 180.
  EXPECT_NEAR(3.0f + (179.0f + 0.2f) / 180.0f, a, 1e-5f);
  EXPECT_GT(b, a);
  EXPECT_LT(b, 4.0f);
  EXPECT_GT(a, At(1785.0f, 4));
}

TEST_F(MgPositionTest, EqualFirstSamplesGiveNoFraction) {
  LoadLap(180, 0.0f);
  mgCarTransforms* lap = mgRace::s_instance->GetTrack()->GetCarTransforms();
  lap->GetTransforms()[1].sector = lap->GetTransforms()[0].sector;  // a car standing still at the start
  // With samples 0 and 1 at the same distance the step between them is 0, and dividing by it would
  // give 0 / 0, a NaN. The fraction has to be 0 instead, which leaves 1.0 for a lapCount of 2.
  const float f = At(0.0f, 2);
  EXPECT_FALSE(std::isnan(f));
  EXPECT_FLOAT_EQ(1.0f, f);
}

TEST_F(MgPositionTest, WithoutAReferenceLap) {
  EXPECT_NEAR(2.25f, At(450.0f, 3), 1e-5f);  // by the distance over the track length
  mlVector3D at;
  mlQuaternion q;
  float speed;
  EXPECT_FATAL(mgUtilities::ExtrapolatePlacementFromNormalisedPosition(1.5f, &at, &q, &speed, nullptr),
               "track RSM has no reference lap");
}

TEST_F(MgPositionTest, LapTimeDifferential) {
  LoadLap(180, 0.0f);  // 180 s from the interval
  Config().m_enableGamePlayTimeWarp = false;
  // Position 2.5 is half a lap, 90 of the 180 s, so 100 s is 10 s more. With the warp the half lap
  // counts 90 / 1.2 = 75 s, giving 25. The third argument, when not zero, stands in for the
  // reference lap time and is not warped: 0 - 0.25 x 80 = -20.
  EXPECT_NEAR(10.0f, mgUtilities::EstimateLapTimeDifferential(2.5f, reTime(100.0f), reTime()).ConvertToSeconds(),
              0.002f);
  Config().m_enableGamePlayTimeWarp = true;  // the track's 1.2: a faster field expects less time
  EXPECT_NEAR(25.0f, mgUtilities::EstimateLapTimeDifferential(2.5f, reTime(100.0f), reTime()).ConvertToSeconds(),
              0.002f);
  EXPECT_NEAR(-20.0f, mgUtilities::EstimateLapTimeDifferential(0.25f, reTime(0.0f), reTime(80.0f)).ConvertToSeconds(),
              0.002f);
}

// ---------------------------------------------------------------------------

TEST(MgUtilities, FrequencyPhase) {
  EXPECT_FALSE(mgUtilities::FrequencyPhase(4));  // outside a race
  {
    // The helper is the current instance only within its scope; without one the phase is false.
    utFrequencyPhaseHelper phase(10.3f);
    EXPECT_TRUE(mgUtilities::FrequencyPhase(4));
    phase.AddTime(0.3f);
    EXPECT_FALSE(mgUtilities::FrequencyPhase(4));
  }
  EXPECT_EQ(nullptr, utFrequencyPhaseHelper::s_instance);
}

TEST(MgUtilities, GaussianLikeDrawsStayInBoundsAndRepeat) {
  reReplayRandom random;
  random.SetSeed(321);
  std::vector<float> first;
  int nearMean = 0;
  for (int i = 0; i < 200; ++i) {
    const float v = mgUtilities::GenerateGaussianlikeRandomNumber(5.0f, 4.5f, 5.5f, 0.25f);
    EXPECT_GE(v, 4.5f);
    EXPECT_LE(v, 5.5f);
    if (std::fabs(v - 5.0f) < 0.3f) ++nearMean;
    first.push_back(v);
  }
  // With exponent 0.25 the offset is 1 - u^0.25, below 0.3 once u passes 0.7^4, about 0.24. Some
  // three draws in four fall there, roughly 150 of 200, so 120 leaves room for the particular
  // seed.
  EXPECT_GT(nearMean, 120);  // an exponent below 1 gathers the values at the mean
  random.SetSeed(321);
  for (float v : first) EXPECT_EQ(v, mgUtilities::GenerateGaussianlikeRandomNumber(5.0f, 4.5f, 5.5f, 0.25f));
  // r1 then r2: u = r1 / 65535, the sign from r2.
  random.SetSeed(7);
  mlRandomGeneratorRange copy;
  // A second generator started from the same state predicts the two numbers the draw uses. With
  // exponent 2 the offset is at most 1, so the bounds 0 and 10 do not touch the result.
  copy.m_state = 7;
  const uint32_t r1 = copy.Advance(), r2 = copy.Advance();
  const float u = float(r1) / 65535.0f;
  const float expected = 5.0f + (r2 >= 32768u ? -1.0f : 1.0f) * (u * u - 1.0f);
  EXPECT_NEAR(expected, mgUtilities::GenerateGaussianlikeRandomNumber(5.0f, 0.0f, 10.0f, 2.0f), 1e-6f);
}

TEST(MlScalar, PowerFunction) {
  const struct {
    float x, e, expected;
  } cases[] = {{0.25f, 0.5f, 0.5f}, {0.5f, 3.0f, 0.125f}, {0.8f, 0.25f, 0.94574161f}, {2.0f, 10.0f, 1024.0f},
               {1e-6f, 0.25f, 0.031622777f}, {0.0f, 0.25f, 0.0f}, {0.3f, 0.0f, 1.0f}, {1.0f, 7.5f, 1.0f}};
  // The tolerance grows with the result, about 0.001 for 1024, and stays near 1e-6 for the small
  // ones. A negative base gives 0 even for a whole exponent, where std::pow would give 1 for the
  // case below.
  for (const auto& c : cases) EXPECT_NEAR(c.expected, mlPow(c.x, c.e), 1e-6f * (1.0f + c.expected)) << c.x << "^" << c.e;
  EXPECT_EQ(0.0f, mlPow(-1.0f, 2.0f));
}

}  // namespace

namespace {

// Keeps the viewport it is given.
class MgViewportDevice : public qlRenderDeviceBase {
 public:
  void SetViewport(const qlDeviceViewport& vp) override { m_vp = vp; }
  void GetViewport(qlDeviceViewport& vp) override { vp = m_vp; }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = 448;
    return info;
  }
  qlDeviceViewport m_vp;
};

TEST(MgUtilities, ImmediateModeInTheViewportsPixels) {
  MgViewportDevice device;
  qlRenderDeviceBase* const saved = qlRenderDeviceBase::s_instance;
  qlRenderDeviceBase::s_instance = &device;
  qlImmediate::SetDevice(&device);
  device.m_vp.x = 1;
  mgUtilities::SetupImmediateModeRendering(nullptr);  // no scheme: nothing changes
  EXPECT_EQ(1, device.m_vp.x);
  // The rectangle is given as left, top, right, bottom, so the width is 110 - 10 = 100 and the
  // height 70 - 20 = 50.
  const qlViewport view(qlDeviceRect(10.0f, 20.0f, 110.0f, 70.0f));
  mgUtilities::SetupImmediateModeRendering(&view);
  EXPECT_EQ(10, device.m_vp.x);
  EXPECT_EQ(20, device.m_vp.y);
  EXPECT_EQ(100, device.m_vp.width);
  EXPECT_EQ(50, device.m_vp.height);
  float sx, sy, ox, oy;
  qlImmediate::GetCoordinateMapping(&sx, &sy, &ox, &oy);
  // Drawing coordinates are the rectangle's pixels.
  EXPECT_FLOAT_EQ(1.0f, sx);
  EXPECT_FLOAT_EQ(1.0f, std::fabs(sy));
  EXPECT_FLOAT_EQ(10.0f, 10.0f * sx + ox);
  EXPECT_FLOAT_EQ(110.0f, 110.0f * sx + ox);
  // The check above accepts either sign of sy, but the two ends together fix it: 50 x sy has to be
  // 50, so a flipped mapping fails here.
  EXPECT_FLOAT_EQ(20.0f, 20.0f * sy + oy) << "the rectangle's top stays its top";
  EXPECT_FLOAT_EQ(70.0f, 70.0f * sy + oy);
  // The device is a local, so neither global pointer may still lead to it when the test ends.
  qlImmediate::SetDevice(nullptr);
  qlRenderDeviceBase::s_instance = saved;
}

}  // namespace


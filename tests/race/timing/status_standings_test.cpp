// A car's race status (penalties, overtaken cars, the lap archive, resets)
// and the standings (both comparators, the exchange sort's events).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"
#include "z8_fatal.h"

namespace {

// The limits are different in kind: a fourth stop-go penalty is dropped, a second disqualification
// leaves the first reason standing, and a full list of overtaken cars reports the refusal through
// its return value.
TEST(CarRaceStatus, PenaltiesAndOvertakenCarsKeepTheirLimits) {
  coCarRaceStatus s;
  s.m_lapCount = 5;
  s.AddStopGo(StopGoReason_ShortcutPoints, 8);
  s.AddStopGo(StopGoReason_IllegalOvertake, 9);
  s.AddStopGo(StopGoReason_BlueFlagsIgnored, 10);
  s.AddStopGo(StopGoReason_ShortcutPoints, 11);
  ASSERT_EQ(s.GetStopGoCount(), 3) << "a fourth penalty is dropped";
  // The deadline of 8 less the current lap 5 leaves 3 laps.
  EXPECT_EQ(s.GetMaxLapsUntilStopGo(0), 3);
  s.m_lapCount = 9;
  // The result is not held at zero: on lap 9 a deadline of 8 gives -1, which tells a missed
  // deadline from one that falls on this lap.
  EXPECT_EQ(s.GetMaxLapsUntilStopGo(0), -1);
  s.RemoveStopGo();
  EXPECT_EQ(s.GetStopGo(0).deadlineLap, 9) << "the oldest goes first";
  s.AddDisqualification(coCarRaceStatus::Disqualified_StopGoNotServed);
  s.AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
  ASSERT_TRUE(s.IsDisqualified());
  EXPECT_EQ(s.m_disqualifications.size(), 1u);
  EXPECT_EQ(s.m_disqualifications[0], coCarRaceStatus::Disqualified_StopGoNotServed);

  // Five cars for four slots: the last one is there to be refused, and later to take the place
  // that cars[1] frees.
  reCar cars[5];
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(s.AddIllegallyOvertakenCar(&cars[i])) << i;
  EXPECT_FALSE(s.AddIllegallyOvertakenCar(&cars[4])) << "four slots";
  EXPECT_FALSE(s.RemoveIllegallyOvertakenCar(&cars[4]));
  EXPECT_EQ(s.GetOvertakenCount(), 4);
  EXPECT_TRUE(s.RemoveIllegallyOvertakenCar(&cars[1]));
  EXPECT_TRUE(s.AddIllegallyOvertakenCar(&cars[4])) << "a freed slot is used again";
  EXPECT_EQ(s.GetOvertakenCount(), 4);
}

TEST(CarRaceStatus, TheArchiveHoldsLapsOneTo97AndSurvivesAReset) {
  coCarRaceStatus s;
  s.SetArchivedLapTime(2, reTime(20.0f), reTime(40.0f), reTime(60.0f), true);
  EXPECT_EQ(s.GetArchivedLapTimeCount(), 0) << "no archive, nothing kept";
  s.CreateLapTimeArchive(99);
  // The lap count passed in has already moved on, so count 2 stores lap 1. The loop offers laps 1
  // to 99 and the archive keeps the first 97, even though it was created with 99. Count 4 is the
  // one marked illegal, which is lap 3.
  for (int lapCount = 2; lapCount <= 100; ++lapCount)
    s.SetArchivedLapTime(lapCount, reTime(10.0f), reTime(20.5f), reTime(float(lapCount) + 60.0f), lapCount != 4);
  ASSERT_EQ(s.GetArchivedLapTimeCount(), 97);
  // Lap 1 was stored with count 2, so its time is 2 + 60 = 62 s, or one minute and two seconds.
  EXPECT_EQ(s.GetArchivedLapTime(1), reTime(0, 1, 2, 0));
  EXPECT_EQ(s.GetArchivedSector2Time(97), reTime(0, 0, 20, 500));
  EXPECT_FALSE(s.IsArchivedLapTimeLegal(3));
  EXPECT_TRUE(s.IsArchivedLapTimeLegal(97));
  // Lap numbers start at 1. Asking for 0, or for a lap past the last one stored, gives false and
  // is not an error.
  EXPECT_FALSE(s.IsArchivedLapTimeLegal(0));
  EXPECT_FALSE(s.IsArchivedLapTimeLegal(98));
  s.m_lapCount = 7;
  s.m_finishedRace = true;
  s.m_inPitLane = true;
  s.SetBestLapTime(reTime(80.0f), true);
  s.AddStopGo(StopGoReason_ShortcutPoints, 3);
  s.ResetStatus();
  EXPECT_EQ(s.GetArchivedLapTimeCount(), 97) << "a reset keeps the archive";
  EXPECT_EQ(s.m_lapCount, 0);
  EXPECT_FALSE(s.m_finishedRace || s.m_inPitLane);
  EXPECT_EQ(s.m_bestLap, reTime());
  EXPECT_EQ(s.m_overallBestLap, reTime(80.0f)) << "the overall best survives";
  EXPECT_EQ(s.GetStopGoCount(), 0);
  // The reset emptied m_bestLap but not the overall best, so 85 is compared with the 80 set before
  // the reset and loses.
  s.SetBestLapTime(reTime(85.0f), true);
  EXPECT_EQ(s.m_overallBestLap, reTime(80.0f)) << "only an earlier time replaces it";
  s.ClearArchivedLapTimes();
  EXPECT_EQ(s.GetArchivedLapTimeCount(), 0);
}

// ---------------------------------------------------------------- standings

struct Swap {
  // One place change: up is the car that gained the place and down the car it passed.
  reCar* up;
  reCar* down;
};
std::vector<Swap> g_swaps;

class SwapRecorder : public coCarEventListener {
 public:
  // The data pointer is taken to be the passed car. That holds for CarEvent_StandingsSorted, the
  // one event this recorder is registered for; adding it to another event would make the cast
  // wrong.
  void Execute(mgCarEventType, reCar* car, void* data) override {
    g_swaps.push_back(Swap{car, static_cast<reCar*>(data)});
  }
};

// A field on a 100 m loop: entrants with ids 0 .. n-1 and their cars.
class StandingsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_swaps.clear();
    coRaceControlHooks::Reset();
    reEntrant::SetMaxID(22);
    // Ten sectors of 10 m give a 100 m loop, so one metre is 0.01 of a lap in the progress values
    // below.
    for (int k = 0; k < 10; ++k) {
      reTrackSector* s = new reTrackSector();
      const float x0 = 10.0f * float(k);
      s->m_vertices[0] = mlVector2D(x0, 5.0f);
      s->m_vertices[1] = mlVector2D(x0 + 10.0f, 5.0f);
      s->m_vertices[2] = mlVector2D(x0 + 10.0f, -5.0f);
      s->m_vertices[3] = mlVector2D(x0, -5.0f);
      s->CalculateNormals();
      s->m_sectorDistance = 10.0f;
      s->m_totalPriorSectorDistance = x0;
      m_sectors.AddTrackSector(s);
    }
    bqBinaryGrowingOutputStream out;
    bqSerialiser s(out);
    m_sectors.Serialise(s);  // sets the track length
    m_events.AddListener(CarEvent_StandingsSorted, &m_recorder);
  }
  void TearDown() override {
    coRaceControlHooks::Reset();
    for (auto& e : m_entrants) e->ReleaseID();
  }
  // Entrants get ids equal to their index, so Order can be read as car numbers. The objects are
  // held by unique_ptr because raw pointers to them are handed to one another and to the
  // standings, and those must stay valid while the vectors grow. The ids start at 0, so it is
  // meant to be called once in a test.
  void Field(int n) {
    for (int i = 0; i < n; ++i) {
      m_cars.emplace_back(new reCar());
      m_statuses.emplace_back(new coCarRaceStatus());
      m_entrants.emplace_back(new reEntrant(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI, -1));
      m_entrants.back()->SetID(i);
      m_entrants.back()->SetCar(m_cars.back().get());
      coAttachCarRaceStatus(m_cars.back().get(), m_statuses.back().get());
      m_standings.Add(m_entrants.back().get());
    }
  }
  // Car i on lap `lap` at d metres.
  void At(int i, int lap, float d) {
    // Both counters are set together; tests that need them to differ change the status afterwards.
    m_statuses[size_t(i)]->m_lapProgress = lap;
    m_statuses[size_t(i)]->m_lapCount = lap;
    m_cars[size_t(i)]->m_trackDistance = d;
  }
  std::vector<int> Order() const {
    std::vector<int> ids;
    for (int p = 0; p < m_standings.GetCount(); ++p) ids.push_back(m_standings.GetEntrant(p)->GetID());
    return ids;
  }
  reTrackSectorManager m_sectors;
  coCarEventManager m_events;
  SwapRecorder m_recorder;
  mgRaceStandings m_standings;
  std::vector<std::unique_ptr<reCar>> m_cars;
  std::vector<std::unique_ptr<coCarRaceStatus>> m_statuses;
  std::vector<std::unique_ptr<reEntrant>> m_entrants;
};

TEST_F(StandingsTest, TheFirstSortIsSilentAndEachPlaceGainedIsAnEvent) {
  Field(4);
  for (int i = 0; i < 4; ++i) At(i, 1, 10.0f * float(i));  // the reverse of the order added
  m_standings.Update();
  EXPECT_EQ(Order(), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_TRUE(g_swaps.empty()) << "the ordering after the entrants were added raises nothing";
  EXPECT_EQ(m_standings.GetPlace(m_entrants[3].get()), 0);
  EXPECT_EQ(m_standings.GetPlace(m_entrants[0].get()), 3);
  EXPECT_EQ(m_standings.GetLeadingAIEntrant(), m_entrants[3].get());
  At(0, 1, 40.0f);  // the last car passes all three
  m_standings.Update();
  EXPECT_EQ(Order(), (std::vector<int>{0, 3, 2, 1}));
  ASSERT_EQ(g_swaps.size(), 3u);
  // The car climbs one place at a time from the back, so it meets the cars in the order 1, 2, 3
  // and raises one event for each instead of a single one for the whole move.
  const reCar* passed[3] = {m_cars[1].get(), m_cars[2].get(), m_cars[3].get()};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g_swaps[size_t(k)].up, m_cars[0].get()) << k;
    EXPECT_EQ(g_swaps[size_t(k)].down, passed[k]) << k;
  }
  // Progress is the lap plus the share of the track covered: lap 1 and 40 m of 100 m.
  EXPECT_FLOAT_EQ(m_standings.GetLeaderProgress(), 1.4f);
  // Taken fresh this would be 1.35, below the value already reached.
  At(0, 1, 35.0f);
  m_standings.UpdateCurrentLap();
  EXPECT_FLOAT_EQ(m_standings.GetLeaderProgress(), 1.4f) << "it never decreases";
  EXPECT_EQ(m_standings.GetEntrant(4), nullptr);
  EXPECT_EQ(m_standings.GetEntrant(-1), nullptr);
  // The first assignment is valid and only the second is fatal, as the id -1 lies outside the
  // range that SetMaxID(22) allows.
  EXPECT_FATAL(m_standings.AssignPlace(m_entrants[0].get(), 0); reEntrant e(reEntrant::Type_AI, -1);
               m_standings.AssignPlace(&e, 1), "entrant id -1 is outside 0 to 21");
}

TEST_F(StandingsTest, LapCountOrderTiesDisqualificationFinishersAndRetirement) {
  Field(3);
  // Alongside: within 0.00008 laps (0.008 m here) the order holds both ways.
  At(0, 2, 50.0f);
  // 0.007 m of 100 m is 0.00007 laps, inside the tolerance, so car 1 stays behind although it is
  // slightly ahead. The 0.009 m used next is 0.00009 laps and does change the order.
  At(1, 2, 50.007f);
  At(2, 2, 10.0f);
  m_standings.SortNow(&c_entrantPlaceComparatorLapCount);
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
  At(1, 2, 50.009f);
  m_standings.SortNow(&c_entrantPlaceComparatorLapCount);
  EXPECT_EQ(Order(), (std::vector<int>{1, 0, 2}));
  // A disqualified car drops behind every other.
  m_statuses[1]->AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
  // Car 1 is furthest along the track but must fall behind even car 2, which is 40 m back.
  m_standings.SortNow(&c_entrantPlaceComparatorLapCount);
  EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1}));
  // Finishers on one lap: race time and penalty; equal totals keep their order.
  m_statuses[1]->m_disqualifications.clear();
  for (int i = 0; i < 3; ++i) {
    m_statuses[size_t(i)]->m_finishedRace = true;
    m_statuses[size_t(i)]->m_lapCount = 3;
  }
  // The totals are 200 for car 0, 180 + 25 = 205 for car 1 and 205 for car 2. Cars 1 and 2 tie,
  // and car 2 stays ahead because the previous sort left it there.
  m_statuses[0]->m_raceTime = reTime(200.0f);
  m_statuses[1]->m_raceTime = reTime(180.0f);
  m_statuses[1]->m_timePenalty = reTime(25.0f);
  m_statuses[2]->m_raceTime = reTime(205.0f);
  m_standings.SortNow(&c_entrantPlaceComparatorLapCount);
  EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1})) << "205 before 180 + 25 (equal: kept)";
  // One more lap outweighs the slower total: car 2 goes ahead of car 0 with 205 against 200.
  m_statuses[2]->m_lapCount = 4;
  m_standings.SortNow(&c_entrantPlaceComparatorLapCount);
  EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1})) << "more laps first";
  // A retired car keeps where it retired.
  for (auto& s : m_statuses) s->m_finishedRace = false;
  At(0, 3, 20.0f);
  At(1, 3, 10.0f);
  At(2, 3, 90.0f);
  m_statuses[2]->SetHasRetired(true);
  m_statuses[2]->SetRetirementLocation(2.15f);
  // On the track car 2 stands at 3.90, ahead of 3.20 and 3.10, but it is ranked by its retirement
  // location of 2.15 and so comes last.
  m_standings.SortNow(&c_entrantPlaceComparatorLapCount);
  EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1}));
}

TEST_F(StandingsTest, BestTimeOrderAndTheSessionsComparator) {
  Field(3);
  // No times: id order, whatever the order added.
  m_standings.AssignPlace(m_entrants[0].get(), 0);
  m_standings.SortNow(&c_entrantPlaceComparatorBestTime);
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
  // A single valid time is enough to lead, whereas the two cars without one keep their id order
  // behind it.
  m_statuses[2]->SetBestLapTime(reTime(90.0f), false);
  m_standings.SortNow(&c_entrantPlaceComparatorBestTime);
  EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1})) << "a time before none";
  m_statuses[0]->SetBestLapTime(reTime(90.0f), false);
  m_statuses[1]->SetBestLapTime(reTime(89.5f), false);
  m_standings.SortNow(&c_entrantPlaceComparatorBestTime);
  // Cars 2 and 0 both have 90 s. Car 2 was ahead before this sort and remains so, although its id
  // is higher.
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 0})) << "equal times keep their order";
  // Null: the session's comparator (the lap count without a session).
  coRaceControlHooks::s_getEntrantPlaceComparator = [] {
    return static_cast<const mgEntrantPlaceComparator*>(&c_entrantPlaceComparatorBestTime);
  };
  // On lap count car 0 would now lead by four laps or more, so the unchanged order shows that the
  // comparator from the hook is in use.
  At(0, 5, 0.0f);
  m_standings.SortNow(nullptr);
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 0})) << "laps do not count in a best-time session";
  coRaceControlHooks::s_getEntrantPlaceComparator = nullptr;
  // With the hook gone the sort falls back on lap count, and the same lap 5 now puts car 0 in
  // front.
  m_standings.SortNow(nullptr);
  EXPECT_EQ(Order()[0], 0);
}

}  // namespace

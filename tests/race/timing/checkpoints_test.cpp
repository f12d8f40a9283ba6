// Checkpoint lines: the crossing test, ids, observers, the three ways of
// testing a car's step, zones and the text form with its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/CO_CarRaceStatus.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_TrackSector.h"
#include "z8_fatal.h"

namespace {

mlVector3D P(float x, float y) { return mlVector3D(x, y, 0.0f); }

TEST(Checkpoints, TheCrossingTable) {
  struct Case {
    float a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
    bool crossed, written;
    float t, u;
  } cases[] = {
      // A line across y from -5 to 5 at x = 0; the car's step from B0 (now) back to B1.
      {0, -5, 0, 5, 1, 0, -1, 0, true, true, 0.5f, 0.5f},
      {0, -5, 0, 5, 3, 2.5f, -1, 2.5f, true, true, 0.75f, 0.75f},
      {0, -5, 0, 5, 0, 0, -2, 0, false, true, 0.5f, 0.0f},   // ends on the line
      {0, -5, 0, 5, 2, 0, 0, 0, false, true, 0.5f, 1.0f},    // starts on it
      {0, -5, 0, 5, 1, 5, -1, 5, false, true, 1.0f, 0.5f},   // through its end
      {0, -5, 0, 5, 1, -5, -1, -5, false, true, 0.0f, 0.5f}, // through its start
      {0, -5, 0, 5, 1, 6, -1, 6, false, true, 1.1f, 0.5f},   // past its end
      {0, -5, 0, 5, 4, 0, 2, 0, false, true, 0.5f, 2.0f},    // short of it
      {0, -5, 0, 5, 1, -5, 1, 5, false, false, 0, 0},        // parallel
      {0, -5, 0, 5, 0, -5, 0, 5, false, false, 0, 0},        // on it
  };
  for (const Case& c : cases) {
    float t = -99.0f, u = -99.0f;
    EXPECT_EQ(LineLineIntersection2D(P(c.a0x, c.a0y), P(c.a1x, c.a1y), P(c.b0x, c.b0y), P(c.b1x, c.b1y), &t, &u),
              c.crossed)
        << c.b0x << "," << c.b0y << " " << c.b1x << "," << c.b1y;
    if (c.written) {
      EXPECT_FLOAT_EQ(t, c.t) << c.b0x << "," << c.b0y;
      EXPECT_FLOAT_EQ(u, c.u) << c.b0x << "," << c.b0y;
    } else {
      EXPECT_EQ(t, -99.0f) << "parallel: nothing written";
      EXPECT_EQ(u, -99.0f);
    }
  }
  // Height plays no part.
  float t, u;
  EXPECT_TRUE(LineLineIntersection2D(mlVector3D(0, -5, 100), mlVector3D(0, 5, -100), mlVector3D(1, 0, 7),
                                     mlVector3D(-1, 0, 3), &t, &u));
}

TEST(Checkpoints, IdsObserversAndPrevious) {
  reCheckpointManager m;
  EXPECT_EQ(reCheckpointManager::GetInstance(), &m);
  reCheckpoint* a = new reCheckpoint();
  reCheckpoint* b = new reCheckpoint();
  EXPECT_TRUE(m.AddCheckpoint(a, 0));
  EXPECT_TRUE(m.AddCheckpoint(b, 0));
  EXPECT_EQ(m.FindCheckpointID(a), 0);
  EXPECT_EQ(m.FindCheckpointID(b), 1);
  reCheckpoint* seven = new reCheckpoint();
  reCheckpoint* next = new reCheckpoint();
  EXPECT_TRUE(m.AddCheckpoint(seven, 7));
  EXPECT_TRUE(m.AddCheckpoint(next, 0));
  EXPECT_EQ(m.FindCheckpointID(next), 8) << "7 then 0 gives 8";
  EXPECT_FALSE(m.AddCheckpoint(new reCheckpoint(), 7)) << "a taken id: the new line is deleted";
  EXPECT_EQ(m.GetCheckpoint(7), seven);
  EXPECT_EQ(m.GetCheckpoint(3), nullptr);
  EXPECT_EQ(m.FindCheckpointID(nullptr), -1);

  // Observer words: a (slot 0, value 2), b (slots 0 and 1), seven (slot 1).
  a->m_observerWord = 1 | (2 << 8);
  b->m_observerWord = 3 | (1 << 8) | (5 << 11);
  seven->m_observerWord = 2;
  reCheckpointObserver race(0), pit(1), second(0);
  m.RegisterObserver(&race);
  m.RegisterObserver(&second);
  m.RegisterObserver(&pit);
  EXPECT_EQ(m.GetObserver(0), &race) << "the first registration wins";
  m.InitialiseObservers();
  ASSERT_EQ(race.GetNumCheckpoints(), 2);
  EXPECT_EQ(second.GetNumCheckpoints(), 0);
  EXPECT_EQ(pit.GetNumCheckpoints(), 2);
  EXPECT_EQ(race.GetMyCheckpointValue(a), 2);
  EXPECT_EQ(pit.GetMyCheckpointValue(b), 5);
  EXPECT_EQ(race.GetMask(), 1u);
  EXPECT_EQ(pit.GetMask(), 2u);
  EXPECT_EQ(race.PrevCheckpoint(b), a);
  EXPECT_EQ(race.PrevCheckpoint(a), a) << "the first line is its own previous";
  EXPECT_EQ(race.PrevCheckpoint(seven), nullptr) << "not listed";
  EXPECT_EQ(race.GetCheckpointIndex(b), 1);
  EXPECT_EQ(race.GetCheckpoint(8), next);
  reCheckpointObserver only(2), none(3);
  only.AddCheckpoint(b);
  EXPECT_EQ(only.PrevCheckpoint(b), b);
  EXPECT_EQ(none.PrevCheckpoint(b), nullptr);
  reCheckpointObserver bad(7);
  EXPECT_EQ(bad.GetMask(), 0u);
  EXPECT_FATAL(m.RegisterObserver(&bad), "observer key 7 is not 0 to 6");
  EXPECT_FATAL(m.SaveToTrumelDB("x"), "Saving should not be attempted in Retail");
}

// Records what it is told.
class Recording : public reCheckpointObserver {
 public:
  explicit Recording(int key) : reCheckpointObserver(key) {}
  void CheckpointCrossed(reCheckpoint* c, reCar*, float t, float u) override {
    lines.push_back(c);
    this->t = t;
    this->u = u;
  }
  std::vector<reCheckpoint*> lines;
  float t = 0, u = 0;
};

// Three lines across a straight (x = 0, 100, 200) linked 0 -> 1 -> 2 -> 0,
// seen by a recording race observer; one car with its race status.
class CrossingTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      reCheckpoint* c = new reCheckpoint();
      c->m_start = P(100.0f * float(i), -5.0f);
      c->m_end = P(100.0f * float(i), 5.0f);
      c->m_observerWord = 1 | (i << 8);
      m.AddCheckpoint(c, 0);
      line[i] = c;
    }
    for (int i = 0; i < 3; ++i) {
      line[i]->AddNextLink(line[(i + 1) % 3]);
      line[(i + 1) % 3]->AddPreviousLink(line[i]);
    }
    m.RegisterObserver(&observer);
    m.InitialiseObservers();
    coAttachCarRaceStatus(&car, &status);
  }
  // One step of the car from x0 to x1 (y 0), then the test.
  void Step(float x0, float x1) {
    car.GetPhysics()->m_lastPosition = P(x0, 0.0f);
    car.m_position = P(x1, 0.0f);
    m.UpdateForCar(&car);
  }
  reCheckpointStatus& S() { return status.m_checkpointStatus; }
  reCheckpointManager m;
  reCheckpoint* line[3];
  Recording observer{0};
  reCar car;
  coCarRaceStatus status;
};

TEST_F(CrossingTest, PlainTestForwardsBackwardsAndWithoutACurrentLine) {
  Step(-1.0f, 1.0f);
  EXPECT_TRUE(observer.lines.empty()) << "no current line: nothing is tested";
  EXPECT_EQ(S().m_noCrossing, -1);
  S().m_current = line[0];
  Step(99.0f, 101.0f);  // the next link
  ASSERT_EQ(observer.lines.size(), 1u);
  EXPECT_EQ(S().m_current, line[1]);
  EXPECT_FALSE(S().m_crossedBackwards);
  EXPECT_FLOAT_EQ(observer.u, 0.5f);
  Step(100.5f, 99.5f);  // the current line again: reversed over it
  EXPECT_EQ(S().m_current, line[1]);
  EXPECT_TRUE(S().m_crossedBackwards);
  Step(0.5f, -0.5f);  // the previous link
  EXPECT_EQ(S().m_current, line[0]);
  EXPECT_TRUE(S().m_crossedBackwards);
  Step(201.0f, 199.0f);  // line 2 leads into line 0: a previous link
  EXPECT_EQ(S().m_current, line[2]);
  EXPECT_TRUE(S().m_crossedBackwards);
  S().m_noCrossing = 3;
  Step(10.0f, 20.0f);
  EXPECT_EQ(observer.lines.size(), 4u);
  EXPECT_EQ(S().m_noCrossing, -1);
  Step(-50.0f, 150.0f);  // lines 0 and 1 in one step: only the next link is reported
  EXPECT_EQ(observer.lines.size(), 5u);
  EXPECT_EQ(S().GetLastCheckpointID(), 0);
  EXPECT_FALSE(S().m_crossedBackwards);
}

TEST_F(CrossingTest, TestAllFindsAnyLineAndTellsTheCurrentOne) {
  m.SetTestAll(true);
  Step(199.0f, 201.0f);
  ASSERT_EQ(observer.lines.size(), 1u) << "no current line needed";
  EXPECT_EQ(S().m_current, line[2]);
  EXPECT_FALSE(S().m_crossedBackwards);
  Step(201.0f, 199.0f);
  EXPECT_TRUE(S().m_crossedBackwards) << "the line that was current";
  Step(-50.0f, 150.0f);
  EXPECT_EQ(S().m_current, line[0]) << "the lowest id of those crossed";
  Step(10.0f, 20.0f);
  EXPECT_EQ(observer.lines.size(), 3u);
}

TEST_F(CrossingTest, SectorBoundedTestNeedsACurrentLineAndTheCarsSector) {
  // Sectors of 50 m along x; the lines at 0, 100 and 200 start sectors 0, 2, 4.
  reTrackSectorManager sectors;
  for (int k = 0; k < 6; ++k) {
    reTrackSector* s = new reTrackSector();
    const float x0 = 50.0f * float(k) - 25.0f;
    s->m_vertices[0] = mlVector2D(x0, 10.0f);
    s->m_vertices[1] = mlVector2D(x0 + 50.0f, 10.0f);
    s->m_vertices[2] = mlVector2D(x0 + 50.0f, -10.0f);
    s->m_vertices[3] = mlVector2D(x0, -10.0f);
    s->CalculateNormals();
    s->m_sectorDistance = 50.0f;
    s->m_totalPriorSectorDistance = 50.0f * float(k);
    sectors.AddTrackSector(s);
  }
  for (reCheckpoint* c : line) c->FindTrackSector();
  EXPECT_EQ(line[1]->GetTrackSector(), sectors.GetSector(2));
  m.SetTestMode(true);
  S().m_noCrossing = 5;
  Step(-1.0f, 1.0f);
  EXPECT_TRUE(observer.lines.empty()) << "no current line: nothing reported";
  EXPECT_EQ(S().m_noCrossing, 5) << "nor written";
  // The car's sector comes from the race's links; here, none: so only the
  // current line is tested, and only when the car is near it.
  S().m_current = line[0];
  Step(99.0f, 101.0f);
  EXPECT_TRUE(observer.lines.empty()) << "a next link counts only in the car's own sector";
}

TEST_F(CrossingTest, ZonesStartBehindTheStartLineOrThePitExit) {
  EXPECT_EQ(m.InitialiseCarZone(&car), line[0]);
  EXPECT_EQ(S().m_current, line[2]) << "behind line 0: its first previous link";
  EXPECT_EQ(S().m_lastCounted, line[2]);
  status.m_inPitLane = true;
  EXPECT_EQ(m.InitialiseCarZone(&car), line[0]) << "no line 4: the start line";
  reCheckpoint* entry = new reCheckpoint();
  reCheckpoint* exit = new reCheckpoint();
  m.AddCheckpoint(entry, 0);
  m.AddCheckpoint(exit, 0);
  entry->AddNextLink(exit);
  exit->AddPreviousLink(entry);
  S().m_lapCountingStarted = true;
  EXPECT_EQ(m.InitialiseCarZone(&car), exit);
  EXPECT_EQ(S().m_current, entry);
  EXPECT_FALSE(S().m_lapCountingStarted);
  // The zone search with lines that have no sector (the text form's) finds
  // none of them and falls back, rather than reading a missing sector.
  EXPECT_EQ(m.CalculateZone(&car), exit);
}

TEST(CheckpointZones, TheZoneIsTheLastLineBeforeTheCarsSectorOfItsKind) {
  reTrackSectorManager sectors;
  for (int k = 0; k < 10; ++k) {
    reTrackSector* s = new reTrackSector();
    const float x0 = 10.0f * float(k);
    s->m_vertices[0] = mlVector2D(x0, 30.0f);
    s->m_vertices[1] = mlVector2D(x0 + 10.0f, 30.0f);
    s->m_vertices[2] = mlVector2D(x0 + 10.0f, -5.0f);
    s->m_vertices[3] = mlVector2D(x0, -5.0f);
    s->CalculateNormals();
    s->m_sectorDistance = 10.0f;
    s->m_totalPriorSectorDistance = x0;
    sectors.AddTrackSector(s);
  }
  reCheckpointManager m;
  // Race lines in sectors 1 and 5, a pit line in sector 3, a line without a sector.
  const float xs[4] = {15.0f, 55.0f, 35.0f, 75.0f};
  const int words[4] = {1, 1 | (1 << 8), 2, 1};
  reCheckpoint* lines[4];
  for (int i = 0; i < 4; ++i) {
    lines[i] = new reCheckpoint();
    lines[i]->m_start = P(xs[i], -4.0f);
    lines[i]->m_end = P(xs[i], 4.0f);
    lines[i]->m_observerWord = words[i];
    if (i < 3) lines[i]->FindTrackSector();
    m.AddCheckpoint(lines[i], 0);
  }
  reCar car;
  coCarRaceStatus status;
  coAttachCarRaceStatus(&car, &status);
  struct Case {
    float x;
    bool pit;
    int line;
  } cases[] = {{85.0f, false, 1}, {45.0f, false, 0}, {45.0f, true, 2}, {25.0f, true, -1}, {5.0f, false, -1}};
  // The race's links place the car and hand its zone to the manager.
  reRaceCarLinks links(&sectors);
  for (const Case& c : cases) {
    car.m_position = P(c.x, 0.0f);
    car.UpdateTrackSector();
    status.m_inPitLane = c.pit;
    links.CalculateZone(car);
    // None of its kind before the car: the start line's zone, behind line 0
    // (which has no previous link here).
    reCheckpoint* expected = c.line < 0 ? nullptr : lines[c.line];
    EXPECT_EQ(status.m_checkpointStatus.m_current, expected) << c.x << (c.pit ? " in the pit lane" : "");
  }
  // The lap count is the race status's; a car without one is on lap 1.
  status.m_lapCount = 3;
  EXPECT_EQ(links.GetLapCount(car), 3);
  reCar bare;
  EXPECT_EQ(links.GetLapCount(bare), 1);
}

TEST(CheckpointText, TheTextFormRoundTripsAndSkipsMissingLinks) {
  reCheckpointManager out;
  for (int i = 0; i < 3; ++i) {
    reCheckpoint* c = new reCheckpoint();
    c->m_start = mlVector3D(float(i), 2.5f, -1.0f);
    c->m_end = mlVector3D(float(i) + 0.5f, 12.25f, 3.0f);
    c->m_observerWord = 1 | (i << 8);
    out.AddCheckpoint(c, 0);
  }
  for (int i = 0; i < 3; ++i) {
    out.GetCheckpoint(i)->AddNextLink(out.GetCheckpoint((i + 1) % 3));
    out.GetCheckpoint((i + 1) % 3)->AddPreviousLink(out.GetCheckpoint(i));
  }
  bqTextStringOutputStream stream;
  {
    bqSerialiser s(stream);
    out.SaveGameObjects(s);
  }
  const std::string text(stream.Text().c_str(), stream.Text().size());
  reCheckpointManager in;
  {
    bqTextMemoryInputStream mem(text.data(), int(text.size()));
    bqSerialiser s(mem);
    ASSERT_TRUE(in.LoadGameObjects(s, "test", int(text.size())));
  }
  ASSERT_EQ(in.GetCheckpointCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const reCheckpoint* a = out.GetCheckpoint(i);
    const reCheckpoint* b = in.GetCheckpoint(i);
    EXPECT_FLOAT_EQ(b->m_start.x, a->m_start.x);
    EXPECT_FLOAT_EQ(b->m_end.y, a->m_end.y);
    EXPECT_FLOAT_EQ(b->m_end.z, a->m_end.z);
    EXPECT_EQ(b->GetObserverWord(), a->GetObserverWord());
    ASSERT_EQ(b->GetNextLinks().size(), 1u);
    EXPECT_EQ(b->GetNextLinks()[0], in.GetCheckpoint((i + 1) % 3));
    EXPECT_EQ(b->GetPreviousLinks()[0], in.GetCheckpoint((i + 2) % 3));
    EXPECT_EQ(b->GetTrackSector(), nullptr) << "the text form gives no sectors";
  }
  // A link to line 9 of 3 is skipped; the other stays.
  std::string broken = text;
  const std::string links = "NumLinks:       1\n\tLinkedTo:       \n\t2\n";
  ASSERT_NE(broken.find(links), std::string::npos) << text.substr(0, 400);
  broken.replace(broken.find(links), links.size(), "NumLinks:       2\n\tLinkedTo:       \n\t9 3\n");
  reCheckpointManager skipped;
  bqTextMemoryInputStream mem(broken.data(), int(broken.size()));
  bqSerialiser s(mem);
  ASSERT_TRUE(skipped.LoadGameObjects(s, "test", int(broken.size()))) << broken.substr(0, 400);
  ASSERT_EQ(skipped.GetCheckpoint(0)->GetNextLinks().size(), 1u);
  EXPECT_EQ(skipped.GetCheckpoint(0)->GetNextLinks()[0], skipped.GetCheckpoint(2));
}

TEST(CheckpointText, ACountTheBytesCannotHoldAndACutBlockAreFatal) {
  const std::string huge = "NumObjects:     100000000\n";
  reCheckpointManager m;
  bqTextMemoryInputStream mem(huge.data(), int(huge.size()));
  bqSerialiser s(mem);
  EXPECT_FATAL(m.LoadGameObjects(s, "Tracks/X/X_checkpoints.qtxt", int(huge.size())),
               "X_checkpoints.qtxt: \"NumObjects\" 100000000 is more than its 26 bytes can hold");
  // A block cut short ends in the serialiser's own fatal error.
  const std::string shortFile = "NumObjects:     2\n~Checkpoint\n{\n\tVersion:        4\n" + std::string(40, ' ');
  reCheckpointManager m2;
  EXPECT_FATAL(
      {
        bqTextMemoryInputStream mem2(shortFile.data(), int(shortFile.size()));
        bqSerialiser s2(mem2);
        m2.LoadGameObjects(s2, "short", int(shortFile.size()));
      },
      "expected in");
  EXPECT_FALSE(m2.Load("/nonexistent/none_checkpoints.qtxt"));
}

}  // namespace

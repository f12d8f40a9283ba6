// Meta-races: copies, keys and the "mgr" record.
#include <gtest/gtest.h>

#include "metagame_fixture.h"

namespace {

class RaceRecordTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    StartWorld();
  }
};

}  // namespace

TEST_F(RaceRecordTest, CopiesKeysAndTheRecord) {
  mgRace r(mgRace::Type_QuickRace);
  r.SetTrack(m_world->GetTrack(zorString("rsm")));
  r.SetIndex(4);
  r.SetFirstSessionID(10);
  r.SetFirstSessionElapsedTime(reTime(0, 1, 30, 250));
  r.SetEnabled(false);
  r.SetScenarioFilename(zorString("metagame/x.scn"));
  EXPECT_STREQ("RSM", r.GetKey().c_str());
  r.SetKey(zorString("Finale"));
  EXPECT_STREQ("Finale", r.GetKey().c_str());

  const mgRace copied(r);
  EXPECT_EQ(4, copied.GetIndex());
  mgRace assigned;
  assigned = r;
  EXPECT_EQ(-1, assigned.GetIndex());
  EXPECT_STREQ("metagame/x.scn", assigned.GetScenarioFilename().c_str());
  EXPECT_EQ(nullptr, assigned.GetRaceObject());

  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    r.Serialise(s);
  }
  mgRace back;
  {
    bqTextMemoryInputStream in(out.Text().data(), static_cast<int>(out.Text().size()));
    bqSerialiser s(in);
    EXPECT_TRUE(back.Serialise(s));
  }
  EXPECT_EQ(m_world->GetTrack(zorString("RSM")), back.GetTrack());
  EXPECT_FALSE(back.IsEnabled());
  EXPECT_EQ(mgRace::Type_QuickRace, back.GetType());
  EXPECT_EQ(10, back.GetFirstSessionID());
  EXPECT_EQ(reTime(0, 1, 30, 250), back.GetFirstSessionElapsedTime());
  EXPECT_STREQ("RSM", back.GetKey().c_str());  // the key is not stored

  // A track the world lacks leaves none.
  std::string other = out.Text();
  other.replace(other.find("\"RSM\""), 5, "\"XYZ\"");
  bqTextMemoryInputStream in(other.data(), static_cast<int>(other.size()));
  bqSerialiser s(in);
  back.Serialise(s);
  EXPECT_EQ(nullptr, back.GetTrack());
  EXPECT_TRUE(back.GetKey().empty());
}

TEST_F(RaceRecordTest, DestroyedRaceIsNoLongerRaced) {
  {
    mgRace r(mgRace::Type_QuickRace);
    mgRace::SetInstance(&r);
  }
  EXPECT_EQ(nullptr, mgRace::s_instance);
}

// The racing engine's entrant with its id table, and planned pit stops.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/MG_PitStops.h"
#include "race/RE_Entrant.h"
#include "z8_fatal.h"

namespace {

class EntrantIDTest : public ::testing::Test {
 protected:
  // The id table is static and outlives a test, so its entries are cleared here; the entrants a
  // test body declares are already destroyed by then.
  void TearDown() override { reEntrant::s_idList.clear(); }
};

// The inner scope destroys the serialiser before the text is taken, so whatever it does on
// destruction is already in the stream.
std::string Write(reEntrant& e) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    e.Serialise(s);
  }
  return out.Text();
}

void Read(const std::string& text, reEntrant& e) {
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  bqSerialiser s(in);
  e.Serialise(s);
}

// Replaces the value after the first match of the label: blanks are skipped, then the run up to
// the next space or line end is swapped. With label Version and value 1, "Version 2" becomes
// "Version 1". The label must occur in the text. The text is taken by value, so the caller can
// reuse its record for the next variant.
std::string WithValue(std::string text, const char* label, const char* value) {
  size_t at = text.find(label) + std::strlen(label);
  while (text[at] == ' ' || text[at] == '\t') ++at;
  size_t end = at;
  while (end < text.size() && text[end] != '\n' && text[end] != ' ') ++end;
  return text.replace(at, end - at, value);
}

}  // namespace

TEST_F(EntrantIDTest, TableFollowsIdsNotCopies) {
  reEntrant::SetMaxID(4);
  ASSERT_EQ(4, reEntrant::GetMaxID());
  reEntrant a(reEntrant::Type_Player, 1), b(reEntrant::Type_Player, 2);
  EXPECT_TRUE(a == b);  // ports are not compared
  EXPECT_FALSE(a == reEntrant(reEntrant::Type_AI, 1));
  a.SetID(2);
  EXPECT_EQ(&a, reEntrant::GetEntrantByID(2));
  b = a;
  EXPECT_EQ(-1, b.GetID());  // assignment keeps the target's id
  EXPECT_EQ(1, b.GetInputPortID());
  EXPECT_EQ(&a, reEntrant::GetEntrantByID(2));
  b.ReleaseID();  // no id: nothing
  EXPECT_EQ(&a, reEntrant::GetEntrantByID(2));
  a.ReleaseID();
  EXPECT_EQ(nullptr, reEntrant::GetEntrantByID(2));
  EXPECT_EQ(-1, a.GetID());
  // Zero is a real id; having none is -1.
  a.SetID(0);
  EXPECT_EQ(&a, reEntrant::GetEntrantByID(0));
  reEntrant::SetMaxID(2);  // never shrinks
  EXPECT_EQ(4, reEntrant::GetMaxID());
  // With four slots the valid ids are 0 to 3, so 4 is the first one past the end.
  for (int32_t id : {-1, 4, 1000}) EXPECT_EQ(nullptr, reEntrant::GetEntrantByID(id));
}

TEST_F(EntrantIDTest, DestroyedEntrantLeavesNoEntry) {
  reEntrant::SetMaxID(2);
  {
    reEntrant e(reEntrant::Type_AI, -1);
    e.SetID(1);
    // Locals die in reverse order: the copy goes first, then the entrant that holds slot 1. The
    // slot must be empty after both.
    reEntrant copy(e);  // keeps the id, not the entry
    EXPECT_EQ(1, copy.GetID());
  }
  EXPECT_EQ(nullptr, reEntrant::GetEntrantByID(1));
  reEntrant far;
  far.SetID(9);  // beyond the table: it grows
  EXPECT_EQ(&far, reEntrant::GetEntrantByID(9));
}

TEST_F(EntrantIDTest, RecordRoundTripAndVersions) {
  reEntrant e(reEntrant::Type_Ghost, 2);
  const std::string text = Write(e);
  for (const char* version : {"1", "2"}) {
    reEntrant back;
    Read(WithValue(text, "Version", version), back);
    EXPECT_EQ(reEntrant::Type_Ghost, back.GetType()) << version;
    EXPECT_EQ(2, back.GetInputPortID());
    EXPECT_EQ(-1, back.GetID());
  }
  reEntrant back;
  // One value above the range and one below zero; the optional minus in the pattern lets one
  // message match both.
  for (const char* type : {"5", "-1"})
    EXPECT_FATAL(Read(WithValue(text, "Type", type), back), "reEntrant::Serialise -- entrant type -?[0-9]+ out of range");
}

TEST(PitStops, PlanOperations) {
  mgPitStops p;
  EXPECT_EQ(-1, p.GetFirstPittingLap());
  EXPECT_EQ(nullptr, p.GetNext());
  for (int32_t lap : {5, 6, 6, 12, 3, 20}) EXPECT_TRUE(p.AddPitStop(lap));
  EXPECT_FALSE(p.AddPitStop(30));  // six is the most
  EXPECT_EQ(6, p.GetCount());
  p.CleanUp();
  // 5 kept, 6 and 6 too close, 12 kept, 3 not after 12, 20 kept.
  ASSERT_EQ(3, p.GetCount());
  EXPECT_EQ(5, p.GetStop(0).lap);
  EXPECT_EQ(12, p.GetStop(1).lap);
  EXPECT_EQ(20, p.GetStop(2).lap);
  // This completes the stops on laps 5 and 12, the given lap included, which leaves 20 as the
  // first open one.
  p.PitStopsCompletedToLap(12);
  EXPECT_EQ(20, p.GetFirstPittingLap());
  EXPECT_EQ(20, p.GetNext()->lap);
  // The stop on lap 5 comes sooner after lap 4 but is completed, so it is passed over. The search
  // starts after the given lap, so 20 itself finds nothing.
  EXPECT_EQ(20, p.GetNextPittingLap(4));
  EXPECT_EQ(-1, p.GetNextPittingLap(20));
  // Removal is by index, not by lap, and closes the gap: 12 moves to index 0 and 20 to index 1, so
  // the stop added below lands at index 2.
  p.RemovePitStop(0);
  EXPECT_EQ(12, p.GetStop(0).lap);
  p.RemovePitStop(7);  // not there: nothing
  p.RemovePitStop(-1);
  EXPECT_EQ(2, p.GetCount());
  // Room again after a removal.
  EXPECT_TRUE(p.AddPitStop(25));
  EXPECT_EQ(25, p.GetStop(2).lap);
  EXPECT_EQ(0, p.GetStop(2).completed);
}

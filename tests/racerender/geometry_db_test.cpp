// The car geometry database: records of every layout version, nulls, level
// budgets, lookups through clone maps and the file in both forms, damaged
// files included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_ModelCloneMap.h"
#include "tests/racerender/race_files_fixture.h"

namespace {

// Each test fills records with FullRecord, turns them into bytes held in memory with
// GeometryBytes, reads those back with ReadGeometry and compares the result with what went in.
// Records and whole databases go through the same two helpers, since both have a Serialise that
// works in either direction. The damage cases alter or cut the bytes between writing and reading.
// Lookups also depend on the static clone map instance, and wheel budgets on static counts, so the
// tests that change these put them back by hand.
template <typename T>
std::string GeometryBytes(T& object, bool binary) {
  // The serialiser lives in a scope of its own in both branches, so its destructor has run before
  // the bytes are taken from the stream.
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      object.Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    object.Serialise(s);
  }
  return out.Text();
}

template <typename T>
void ReadGeometry(T& object, const std::string& bytes) {
  // The form is told from the first four bytes, so a binary file cut short after them still goes
  // to the binary reader. Input shorter than four bytes compares unequal and is read as text.
  if (bytes.compare(0, 4, "BREM") == 0) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    object.Serialise(s);
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    object.Serialise(s);
  }
}

mlVector3D V(float x, float y, float z) { return mlVector3D(x, y, z); }

// Every field away from its default.
reCarModelGeometryInfo* FullRecord(int version) {
  // Returned as a bare pointer: a test either deletes the record itself or hands it to AddEntry
  // and leaves it alone. Every field is filled whatever the version, so a field that the version
  // should leave out shows up as a difference from the default.
  reCarModelGeometryInfo* g = new reCarModelGeometryInfo;
  g->m_version = version;
  g->m_modelBox = qlBoundingBox{V(-1, -2, 0), V(3, 2, 1)};
  g->m_modelVolume = qlBoundingVolume(V(1, 0, 0.5f), 3.5f);
  // Even wheels lie at y 0.8 and odd ones at -0.8; wheels 0 and 1 are at x 1.6, 2 and 3 at -1.2.
  // Wheel 3 is thus centred on (-1.2, -0.8, 0.33) with a scale of 1.375.
  for (int i = 0; i < 4; ++i) {
    const float side = i % 2 ? -0.8f : 0.8f;
    const float along = i < 2 ? 1.6f : -1.2f;
    g->m_wheelBoxes[i] = qlBoundingBox{V(along - 0.33f, side - 0.2f, 0), V(along + 0.33f, side + 0.2f, 0.66f)};
    g->m_wheelVolumes[i] = qlBoundingVolume(V(along, side, 0.33f), 0.4f);
    g->m_wheelCentres[i] = V(along, side, 0.33f);
    g->m_wheelScales[i] = 1.0f + 0.125f * float(i);
  }
  g->m_frontWingBox = qlBoundingBox{V(2, -0.9f, 0), V(2.5f, 0.9f, 0.2f)};
  g->m_rearWingBox = qlBoundingBox{V(-1.5f, -0.5f, 0.6f), V(-1, 0.5f, 0.9f)};
  g->m_driverPosition = V(0.2f, 0, 0.4f);
  g->m_driverOrientation = mlQuaternion(0.5f, 0.5f, 0.5f, 0.5f);
  g->m_levelCount = 3;
  // Gives 900/600, 600/400 and 300/200 vertices/triangles; the budget test relies on level 1 being
  // 600/400.
  for (int level = 0; level < 3; ++level) {
    g->m_levels[level].vertexCount = 900 - 300 * level;
    g->m_levels[level].triangleCount = 600 - 200 * level;
  }
  for (const char* name : {"contrail_left", "contrail_right"}) {
    reCarNullDefinition null;
    null.m_name = name;
    // Character 9 is the first after "contrail_", so the left null gets y 0.5 and the right one
    // -0.5.
    null.m_transform = mlTransform(mlQuaternion(1, 0, 0, 0), V(-1.2f, name[9] == 'l' ? 0.5f : -0.5f, 0.9f), 1.0f);
    g->m_nulls.push_back(null);
  }
  return g;
}

// Samples three of the six coordinates, and compares them exactly: a value must survive the trip
// unrounded, in the text form too.
void ExpectBoxEq(const qlBoundingBox& a, const qlBoundingBox& b) {
  EXPECT_EQ(a.minimum.x, b.minimum.x);
  EXPECT_EQ(a.minimum.z, b.minimum.z);
  EXPECT_EQ(a.maximum.y, b.maximum.y);
}

TEST(GeometryRecord, EachVersionReadsItsOwnParts) {
  // Stands for what a reader must leave untouched when the version doesn't carry a part.
  const reCarModelGeometryInfo defaults;
  for (int version = 0; version <= 4; ++version) {
    SCOPED_TRACE(version);
    reCarModelGeometryInfo* written = FullRecord(version);
    for (const bool binary : {true, false}) {
      reCarModelGeometryInfo read;
      ReadGeometry(read, GeometryBytes(*written, binary));
      EXPECT_EQ(version, read.m_version);
      // Each part is expected from the written record once the version is high enough, otherwise
      // from the defaults. At version 2, for example, boxes, centres, driver, levels, nulls and
      // volumes come back, while wheel scales and wing boxes stay at their defaults. At version 0
      // all the parts checked here do.
      const reCarModelGeometryInfo& boxes = version >= 1 ? *written : defaults;
      const reCarModelGeometryInfo& volumes = version >= 2 ? *written : defaults;
      const reCarModelGeometryInfo& scales = version >= 3 ? *written : defaults;
      const reCarModelGeometryInfo& wings = version >= 4 ? *written : defaults;
      ExpectBoxEq(boxes.m_modelBox, read.m_modelBox);
      ExpectBoxEq(boxes.m_wheelBoxes[3], read.m_wheelBoxes[3]);
      EXPECT_EQ(boxes.m_wheelCentres[1].y, read.m_wheelCentres[1].y);
      EXPECT_EQ(boxes.m_driverPosition.z, read.m_driverPosition.z);
      EXPECT_EQ(boxes.m_driverOrientation.w, read.m_driverOrientation.w);
      EXPECT_EQ(boxes.m_levelCount, read.m_levelCount);
      EXPECT_EQ(boxes.m_nulls.size(), read.m_nulls.size());
      EXPECT_EQ(volumes.m_modelVolume.GetSphereRadius(), read.m_modelVolume.GetSphereRadius());
      EXPECT_EQ(volumes.m_wheelVolumes[2].GetSphereCentre().x, read.m_wheelVolumes[2].GetSphereCentre().x);
      EXPECT_EQ(scales.m_wheelScales[3], read.m_wheelScales[3]);
      ExpectBoxEq(wings.m_frontWingBox, read.m_frontWingBox);
      ExpectBoxEq(wings.m_rearWingBox, read.m_rearWingBox);
    }
    delete written;
  }
}

TEST(GeometryRecord, NullsAreReadToTheBlockEnd) {
  reCarModelGeometryInfo* written = FullRecord(4);
  for (const bool binary : {true, false}) {
    reCarModelGeometryInfo read;
    ReadGeometry(read, GeometryBytes(*written, binary));
    // Stops the test before nulls[1] is touched if the count is wrong. The last null is the one
    // examined, as it is the one next to the end of the data.
    ASSERT_EQ(2u, read.m_nulls.size());
    EXPECT_EQ("contrail_right", std::string(read.m_nulls[1].m_name.c_str()));
    EXPECT_EQ(-0.5f, read.m_nulls[1].m_transform.GetTranslation().y);
    EXPECT_EQ(1.0f, read.m_nulls[1].m_transform.GetScale());
  }
  delete written;
}

TEST(GeometryRecord, LevelBudgetsScaleAndStopAtTheLevelCount) {
  reCarModelGeometryInfo* g = FullRecord(4);
  qlGeometryDescription d;
  g->GetDriverGeometryDescription(&d, 2);
  // 743 and 524 are 1430 and 1008 times 0.52 (743.6 and 524.16) with the fraction dropped.
  EXPECT_EQ(743, d.vertexCount);
  EXPECT_EQ(524, d.triangleCount);
  g->GetWheelGeometryDescription(&d, 0);
  EXPECT_EQ(767, d.vertexCount);
  EXPECT_EQ(693, d.triangleCount);
  // The car's own budget comes straight from the record's level, unscaled.
  g->GetGeometryDescription(&d, 1);
  EXPECT_EQ(600, d.vertexCount);
  EXPECT_EQ(400, d.triangleCount);
  // The record has 3 levels, so 3 is the first one outside; 6 is the last that the largest
  // accepted count, 7, would allow, and -1 lies below the range. d still holds 600 and 400 on
  // entry, so the first zero shows that it is written, not left alone.
  for (int level : {3, 6, 7, -1}) {
    SCOPED_TRACE(level);
    g->GetGeometryDescription(&d, level);
    EXPECT_EQ(0, d.vertexCount);
    g->GetDriverGeometryDescription(&d, level);
    EXPECT_EQ(0, d.triangleCount);
    g->GetWheelGeometryDescription(&d, level);
    EXPECT_EQ(0, d.vertexCount);
  }
  // The car set-up raises the wheel budget.
  reCarModelGeometryInfo::s_svCountWheel = 1430;
  reCarModelGeometryInfo::s_triCountWheel = 1008;
  // With the raised counts the wheel gives the same figures at level 2 as the driver did above.
  g->GetWheelGeometryDescription(&d, 2);
  EXPECT_EQ(743, d.vertexCount);
  EXPECT_EQ(524, d.triangleCount);
  // The counts are static and outlive the record, so the values that level 0 gave above are put
  // back for later tests.
  reCarModelGeometryInfo::s_svCountWheel = 767;
  reCarModelGeometryInfo::s_triCountWheel = 693;
  delete g;
}

TEST(GeometryDatabase, LookupsIgnoreCaseAndFollowCloneMaps) {
  reCarModelGeometryInfoDatabase db;
  reCarModelGeometryInfo* base = FullRecord(4);
  reCarModelGeometryInfo* other = FullRecord(1);
  db.AddEntry("BaseCar", base);
  db.AddEntry("other", other);
  db.AddEntry("basecar", FullRecord(2));  // the first of a name wins
  EXPECT_EQ(base, db.GetCarModelGeometryInfo("BASECAR", "teams\\red"));
  // Without a clone map instance only the entry names count, and none matches.
  EXPECT_EQ(nullptr, db.GetCarModelGeometryInfo("redcar", "teams\\red"));

  reModelCloneMapDatabase clones;
  reModelCloneMapDatabase::s_instance = &clones;
  clones.AddCloneMap("redcar", reModelCloneMapDatabase::NormalisePath("teams\\red"), "basecar", "TEAMS\\BASE", "base",
                     clones.AddTransform());
  // The map was added for a normalised path, yet a forward slash and other capitals still reach
  // it, and the lookup ends at the record of the source name.
  EXPECT_EQ(base, db.GetCarModelGeometryInfo("RedCar", "teams/red"));
  // A map belongs to a name and a directory together: the same name in another directory finds
  // nothing.
  EXPECT_EQ(nullptr, db.GetCarModelGeometryInfo("redcar", "teams\\blue"));
  EXPECT_EQ(other, db.GetCarModelGeometryInfo("Other", "teams\\red"));
  // clones is local, so the static pointer must be cleared before it goes out of scope.
  reModelCloneMapDatabase::s_instance = nullptr;
}

TEST(GeometryDatabase, WriteReadWriteIsByteIdenticalInBothForms) {
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    reCarModelGeometryInfoDatabase db;
    db.AddEntry("TestCar", FullRecord(4));
    db.AddEntry("OldCar", FullRecord(1));
    const std::string first = GeometryBytes(db, binary);
    reCarModelGeometryInfoDatabase read;
    ReadGeometry(read, first);
    ASSERT_EQ(2u, read.GetEntries().size());
    EXPECT_EQ(1, read.FindEntry("oldcar")->m_version);
    // Comparing all the bytes covers the written fields that the record tests only sample, and the
    // order of the entries as well. The two entries differ in version, so each must keep its own
    // layout.
    EXPECT_EQ(first, GeometryBytes(read, binary));
  }
}

TEST(GeometryDatabase, DamagedFilesAreFatalNamingTheEntry) {
  reCarModelGeometryInfoDatabase db;
  db.AddEntry("TestCar", FullRecord(4));
  db.AddEntry("SecondCar", FullRecord(4));
  const std::string text = GeometryBytes(db, false);
  const struct Case {
    const char* from;
    const char* to;
    int occurrence;  // of from, counted from 0
    const char* message;
  } cases[] = {
      {"LODCount          3", "LODCount          8", 1, "entry 1 \\(SecondCar\\): the level count 8 is not one of 0-7"},
      {"LODCount          3", "LODCount          -1", 0, "entry 0 \\(TestCar\\): the level count -1"},
      {"GeometryInfoCount 2", "GeometryInfoCount -2", 0, "the entry count -2 is damaged"},
      {"GeometryInfoCount 2", "GeometryInfoCount 999999", 0, "the entry count 999999 is damaged"},
  };
  // Each case swaps one piece of good text for a bad one. Occurrence 1 of the level count belongs
  // to the second entry, so that message must name SecondCar.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string damaged = text;
    size_t at = damaged.find(c.from);
    // The search resumes one character past the last match. The npos test in the condition
    // matters, because npos + 1 wraps to 0 and would start again from the top.
    for (int i = 0; i < c.occurrence && at != std::string::npos; ++i) at = damaged.find(c.from, at + 1);
    // The searched strings include the writer's column padding; if that changes, the case fails
    // here rather than reading undamaged text.
    ASSERT_NE(std::string::npos, at);
    damaged.replace(at, std::strlen(c.from), c.to);
    EXPECT_FATAL(
        {
          reCarModelGeometryInfoDatabase read;
          ReadGeometry(read, damaged);
        },
        c.message);
  }
  const std::string binary = GeometryBytes(db, true);
  // Cuts early, in the middle and just three bytes before the end, so even a file that is nearly
  // whole must be refused.
  for (const size_t cut : {size_t(40), binary.size() / 2, binary.size() - 3}) {
    SCOPED_TRACE(cut);
    EXPECT_FATAL(
        {
          reCarModelGeometryInfoDatabase read;
          ReadGeometry(read, binary.substr(0, cut));
        },
        "damaged");
  }
}

class GeometryDbReadTest : public RaceFilesTest {};

TEST_F(GeometryDbReadTest, AMissingFileLeavesTheDatabaseEmpty) {
  reCarModelGeometryInfoDatabase missing;
  // Nothing has been put in place yet, so this is the missing case; the same name is found further
  // down once Put has stored it under Z8_DEMO.
  reReadCarModelGeometryInfoDatabase(missing, "geomDB.gmb");
  EXPECT_TRUE(missing.GetEntries().empty());
  EXPECT_EQ(nullptr, missing.GetCarModelGeometryInfo("testcar", "teams\\x"));

  reCarModelGeometryInfoDatabase db;
  db.AddEntry("TestCar", FullRecord(4));
  Put("Z8_DEMO/geomDB.gmb", GeometryBytes(db, true));
  reCarModelGeometryInfoDatabase read;
  reReadCarModelGeometryInfoDatabase(read, "geomDB.gmb");
  ASSERT_EQ(1u, read.GetEntries().size());
  EXPECT_EQ(2u, read.FindEntry("TESTCAR")->m_nulls.size());
}

}  // namespace

// Model clone maps: path normalisation, hashing, lookups, the substitutions
// on a tree and the database file in both forms, damaged files included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "racerender/RE_ModelCloneMap.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/racerender/race_files_fixture.h"

namespace {

// The file tests share one route: FillCloneDb builds a fixed database in memory, CloneDbBytes
// serialises it to a string in either form, and ReadCloneDb fills another database from such a
// string. Damaged input is made by editing or cutting the string between the two steps. Lookup
// tests query the filled database directly, while the transform tests build their own
// substitutions and run them on one material or on a small scene tree. Paths and hashes are
// checked against fixed results through static functions, which need no database.
std::string CloneDbBytes(reModelCloneMapDatabase& db, bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner scope ends the serialiser before the bytes are taken, so nothing it does on
      // destruction can come after the copy.
      bqSerialiser s(out);
      db.Serialise(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    db.Serialise(s);
  }
  return out.Text();
}

// The first four bytes choose the form: "BREM" means binary and anything else, an empty string
// included, is read as text. A damaged binary sample must therefore keep its start intact, or it
// would test the text reader instead.
void ReadCloneDb(reModelCloneMapDatabase& db, const std::string& bytes) {
  if (bytes.compare(0, 4, "BREM") == 0) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    db.Serialise(s);
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    db.Serialise(s);
  }
}

// Two transforms and maps in several buckets.
void FillCloneDb(reModelCloneMapDatabase& db) {
  // Transforms are numbered in the order they are added, so red is 0 and blue is 1; the later
  // tests rely on those numbers.
  reModelCloneMapTransform* red = db.AddTransform();
  red->AddTextureMap("body", "body_red");
  red->AddTextureMap("ABCDEFGHIJKLMNOPQRS", "helmet_red");
  red->AddColorMap(qlColor(0.5f, 0.25f, 0.125f, 1.0f), qlColor(1.0f, 0.0f, 0.0f, 0.5f));
  reModelCloneMapTransform* blue = db.AddTransform();
  blue->AddColorMap(qlColor(0.0f, 0.0f, 0.0f, 1.0f), qlColor(0.0f, 0.0f, 1.0f, 1.0f));
  const char* const names[] = {"car01", "car02", "car03", "Car01", "pit"};
  // Odd i takes blue, so car02 and Car01 use transform 1 and the other three use 0. Names 0 and 3
  // differ only in case; what separates them is the directory, teams\red against teams/blue.
  for (int i = 0; i < 5; ++i)
    db.AddCloneMap(names[i], reModelCloneMapDatabase::NormalisePath(i == 3 ? "teams/blue" : "teams\\red"), "base",
                   "TEAMS\\BASE", "base", i % 2 ? blue : red);
}

TEST(CloneMapPaths, NormalisationCutsConvertsAndShrinksBackslashes) {
  // Merging looks at the characters as given: three backslashes in a row become one, but two
  // slashes become two backslashes, because they were not backslashes when the run was examined. A
  // backslash at the end is kept.
  const struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"teams/red", "TEAMS\\RED"},
      {"teams\\\\\\red\\", "TEAMS\\RED\\"},
      {"a//b", "A\\\\B"},     // slashes are converted, not merged
      {"a\\/b", "A\\\\B"},    // the backslash is followed by a slash
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, std::string(reModelCloneMapDatabase::NormalisePath(c.in).c_str()));
  }
  // A path of 300 characters is cut to 255 and not refused.
  EXPECT_EQ(255u, reModelCloneMapDatabase::NormalisePath(std::string(300, 'p').c_str()).size());
}

TEST(CloneMapPaths, HashWrapsInThirtyTwoBitsAndTakesThePathSigned) {
  // The buckets are written out as numbers, so any change to the hash shows here. The byte \xe9 is
  // 233 when read unsigned but -23 as a signed character, and bucket 74 belongs to the signed
  // reading.
  const struct Case {
    const char* name;
    const char* path;
    int bucket;
  } cases[] = {
      {"A", "", 65},
      {"ab", "", 71},
      {"AB", "", 71},  // the name counts in upper case
      {"x", "\xe9", 74},
      {"Car01", "TEAMS\\RED", 7},
      {"testcar", "TEAMS\\X\\LONGER\\PATH\\TO\\THE\\MODEL", 254},  // negative before its magnitude
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bucket, reModelCloneMapDatabase::Hash(c.name, c.path));
  }
}

TEST(CloneMapLookup, FindsByNameIgnoringCaseAndByNormalisedPath) {
  reModelCloneMapDatabase empty;
  EXPECT_EQ(nullptr, empty.GetCloneMap("car01", "teams\\red"));

  reModelCloneMapDatabase db;
  FillCloneDb(db);
  const reModelCloneMap* map = db.GetCloneMap("car01", "teams\\red");
  ASSERT_NE(nullptr, map);
  // The name is stored as it was given; case is ignored only when comparing.
  EXPECT_EQ("car01", std::string(map->m_modelFilename.c_str()));
  EXPECT_EQ(map, db.GetCloneMap("CAR01", "Teams/Red"));
  EXPECT_EQ(map, db.GetCloneMap("car01", "teams\\\\red"));
  EXPECT_EQ(nullptr, db.GetCloneMap("car01", "teams\\red\\"));
  EXPECT_EQ(nullptr, db.GetCloneMap("car01", "teams\\reds"));
  EXPECT_EQ(nullptr, db.GetCloneMap("car1", "teams\\red"));
  // "Car01" in another directory is another map.
  const reModelCloneMap* blue = db.GetCloneMap("car01", "teams/blue");
  ASSERT_NE(nullptr, blue);
  EXPECT_NE(map, blue);
  EXPECT_EQ(db.GetTransform(1), blue->m_transform);
}

TEST(CloneMapTransform, TextureNamesAreCutToFifteenAndMatchIgnoringCase) {
  reModelCloneMapTransform t;
  t.AddTextureMap("ABCDEFGHIJKLMNOPQRS", "clone_name_longer_than_fifteen");
  t.AddTextureMap("body", "first");
  t.AddTextureMap("BODY", "second");
  EXPECT_STREQ("ABCDEFGHIJKLMNO", t.GetTextureMaps()[0].source);
  EXPECT_STREQ("CLONE_NAME_LONG", t.GetCloneTextureName("abcdefghijklmno"));
  // Stored names are cut but the name asked for is not: 15 letters match the shortened entry, 16
  // do not.
  EXPECT_EQ(nullptr, t.GetCloneTextureName("ABCDEFGHIJKLMNOP"));
  EXPECT_STREQ("FIRST", t.GetCloneTextureName("Body"));
  EXPECT_EQ(nullptr, t.GetCloneTextureName("bod"));
}

TEST(CloneMapTransform, ColourWithinOneFiveHundredTwelfthTakesTheClone) {
  // The limit itself is outside the tolerance. The values 0.25 + 1/512 and 0.5 - 1/512 are exact
  // in a float, so those two cases sit precisely on the boundary and must stay unswapped.
  const float edge = 1.0f / 512.0f;
  const struct Case {
    float dr, dg, db;
    bool swapped;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, true},
      {edge / 2, -edge / 2, edge / 2, true},
      {edge, 0.0f, 0.0f, false},
      {0.0f, -edge, 0.0f, false},
      {0.0f, 0.0f, 0.01f, false},
  };
  reModelCloneMapTransform t;
  // The source alpha is 1 while the materials below have 0.3, so a match shows that alpha is not
  // compared; the clone's alpha of 0 must not be copied either.
  t.AddColorMap(qlColor(0.25f, 0.5f, 0.75f, 1.0f), qlColor(1.0f, 0.0f, 0.5f, 0.0f));
  t.AddColorMap(qlColor(0.25f, 0.5f, 0.75f, 1.0f), qlColor(0.0f, 1.0f, 0.0f, 0.0f));  // never reached
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dr + c.dg + c.db);
    qlSurfaceProperties properties;
    properties.GetMaterial().SetDiffuse(qlColor(0.25f + c.dr, 0.5f + c.dg, 0.75f + c.db, 0.3f));
    t.SwapColorReference(properties);
    const qlColor& d = properties.GetMaterial().GetDiffuse();
    if (c.swapped) {
      EXPECT_EQ(1.0f, d.r);
      EXPECT_EQ(0.0f, d.g);
      EXPECT_EQ(0.5f, d.b);
    } else {
      // Red alone is enough here, since a swap would have set it to 1.
      EXPECT_EQ(0.25f + c.dr, d.r);
    }
    EXPECT_EQ(0.3f, d.a);  // alpha is the material's own
  }
}

class CloneApplyTest : public RaceFilesTest {};

qlMeshSurface* CloneMesh(qlSceneNode* parent, qlTexture* stage0, qlTexture* stage1, const qlColor& colour) {
  qlMeshSurface* m = new qlMeshSurface;
  qlMeshElement& e = m->AppendElement(qlMaterial(colour, 0xFF000000u), stage0);
  e.GetSurfaceProperties()->SetTexture(1, stage1);
  if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
  return m;
}

TEST_F(CloneApplyTest, SwapsBothStagesThroughTheTreeAndRestoresTheBlendSwitch) {
  reTextureArchive archive;
  qlTexture* body = archive.GetTexture("body");
  qlTexture* decal = archive.GetTexture("decal");
  qlTexture* other = archive.GetTexture("other");
  reModelCloneMapTransform t;
  t.AddTextureMap("body", "body_red");
  t.AddTextureMap("decal", "decal_red");
  t.AddColorMap(qlColor(0.5f, 0.5f, 0.5f, 1.0f), qlColor(1.0f, 0.0f, 0.0f, 1.0f));

  qlSceneNode root;
  qlSceneNode* group = new qlSceneNode;
  group->SetParent(&root, c_qlSceneNodeInsertTail);
  // This mesh hangs one level down, under the group, so it is reached only if the walk goes below
  // the root's own children.
  qlMeshSurface* deep = CloneMesh(group, body, decal, qlColor(0.5f, 0.5f, 0.5f, 1.0f));
  qlMeshSurface* plain = CloneMesh(&root, other, nullptr, qlColor(0.5f, 0.5f, 0.5f, 1.0f));

  // A null root and a transform without entries must both leave the switch alone. Both starting
  // values are tried, because code that simply forced one value would pass with the other left
  // out.
  for (const bool initial : {true, false}) {
    g_autoSurfaceBlend = initial;
    t.ApplyCloneMaps(nullptr, true, true);
    EXPECT_EQ(initial, g_autoSurfaceBlend);
    reModelCloneMapTransform().ApplyCloneMaps(&root, true, true);
    EXPECT_EQ(initial, g_autoSurfaceBlend);
  }
  g_autoSurfaceBlend = true;
  t.ApplyCloneMaps(&root, true, false);
  EXPECT_TRUE(g_autoSurfaceBlend);
  const qlSurfaceProperties& p = *deep->GetElement(0).GetSurfaceProperties();
  EXPECT_EQ(archive.GetTexture("BODY_RED"), p.GetTexture(0));
  EXPECT_EQ(archive.GetTexture("decal_red"), p.GetTexture(1));
  EXPECT_EQ(0.5f, p.GetMaterial().GetDiffuse().r);  // colours not asked for
  EXPECT_EQ(other, plain->GetElement(0).GetSurfaceProperties()->GetTexture(0));

  // The map passes the work to its transform. This time textures are off and colours on, the
  // opposite of the call above, so the two flags are shown to act separately.
  reModelCloneMap map;
  map.m_transform = &t;
  map.Apply(root, false, true);
  EXPECT_EQ(1.0f, p.GetMaterial().GetDiffuse().r);
  EXPECT_EQ(1.0f, plain->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse().r);
}

TEST(CloneMapFile, WriteReadWriteIsByteIdenticalInBothForms) {
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    reModelCloneMapDatabase db;
    FillCloneDb(db);
    const std::string first = CloneDbBytes(db, binary);
    reModelCloneMapDatabase read;
    ReadCloneDb(read, first);
    EXPECT_EQ(5, read.GetCloneMapCount());
    ASSERT_EQ(2, read.GetTransformCount());
    EXPECT_STREQ("ABCDEFGHIJKLMNO", read.GetTransform(0)->GetTextureMaps()[1].source);
    EXPECT_EQ(0.5f, read.GetTransform(0)->GetColorMaps()[0].clone.a);
    // car02 was added with blue, so after reading it must point at transform 1 of the new
    // database; the file holds an index, not a pointer.
    const reModelCloneMap* map = read.GetCloneMap("CAR02", "teams/red");
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(read.GetTransform(1), map->m_transform);
    EXPECT_EQ("TEAMS\\BASE", std::string(map->m_sourcePathname.c_str()));
    // Comparing the whole output also covers the fields not checked above and the order in which
    // the maps are written.
    EXPECT_EQ(first, CloneDbBytes(read, binary));
  }
}

TEST(CloneMapFile, TextFormLabelsAtWidthEighteen) {
  reModelCloneMapDatabase db;
  FillCloneDb(db);
  const std::string text = CloneDbBytes(db, false);
  // TransformCount has 14 letters and gets four spaces, SourceArchiveName has 17 and gets one;
  // both values start at column 18. The damage cases below search for labels padded this way.
  EXPECT_NE(std::string::npos, text.find("TransformCount    2"));
  EXPECT_NE(std::string::npos, text.find("SourceArchiveName base"));
}

TEST(CloneMapFile, DamagedFilesAreFatalNamingTheEntry) {
  reModelCloneMapDatabase db;
  FillCloneDb(db);
  const std::string text = CloneDbBytes(db, false);
  const struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"TransformIndex    1", "TransformIndex    2", "clone map [0-9] \\(.*\\) names transform 2 of 2"},
      {"TransformIndex    0", "TransformIndex    -1", "names transform -1 of 2"},
      {"TransformCount    2", "TransformCount    -3", "transform count -3 is damaged"},
      {"CloneMapCount     5", "CloneMapCount     99999", "clone-map count 99999 is damaged"},
      {"NumTexClones      2", "NumTexClones      -1", "transform 0: the texture count -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::string damaged = text;
    // Only the first occurrence is changed. Which clone map that hits depends on the bucket order,
    // hence the loose pattern for its number and name in the first message.
    const size_t at = damaged.find(c.from);
    ASSERT_NE(std::string::npos, at);
    damaged.replace(at, std::strlen(c.from), c.to);
    EXPECT_FATAL(
        {
          reModelCloneMapDatabase read;
          ReadCloneDb(read, damaged);
        },
        c.message);
  }
  // Cutting 20 bytes off the end leaves the "BREM" start, so the binary reader is the one that
  // meets the shortened data.
  const std::string binary = CloneDbBytes(db, true);
  EXPECT_FATAL(
      {
        reModelCloneMapDatabase read;
        ReadCloneDb(read, binary.substr(0, binary.size() - 20));
      },
      "damaged");
}

class CloneDbReadTest : public RaceFilesTest {};

TEST_F(CloneDbReadTest, StartUpReadNeedsTheFile) {
  // This has to run before the Put below, while the file does not exist yet.
  EXPECT_FATAL(
      {
        reModelCloneMapDatabase db;
        reReadModelCloneMapDatabase(db, "CloneDB.cmb");
      },
      "\t\t\t\tsome geometry may not appear at all");
  reModelCloneMapDatabase db;
  FillCloneDb(db);
  Put("Z8_DEMO/CloneDB.cmb", CloneDbBytes(db, true));
  reModelCloneMapDatabase read;
  reReadModelCloneMapDatabase(read, "CloneDB.cmb");
  EXPECT_EQ(5, read.GetCloneMapCount());
}

}  // namespace

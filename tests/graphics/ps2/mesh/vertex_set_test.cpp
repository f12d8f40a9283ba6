// Vertex sets: the console's arrays, transforms, copying and merging, the
// "VertexSet" block in both forms, validation, and vertex formats.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/scene/QL_Validation.h"
#include "mesh_test_util.h"
#include "tests/z8_fatal.h"

namespace {

// The serialiser sits in an inner scope so that it is destroyed before the stream's contents are
// taken; anything it still writes on the way out is then included.
std::string Write(qlVertexSet* set, bool binary) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      qlVertexSetSerialise(&set, s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    qlVertexSetSerialise(&set, s);
  }
  return out.Text();
}

// Both streams are built over the same bytes and the flag picks the one the serialiser reads. With
// nextBlock given, the caller also learns which block comes next, which shows whether a refused
// block was left in place.
qlVertexSet* Read(const std::string& bytes, bool binary, std::string* nextBlock = nullptr) {
  bqBinaryMemoryInputStream bin(bytes.data(), int(bytes.size()));
  bqTextMemoryInputStream txt(bytes.data(), int(bytes.size()));
  bqSerialiser s(binary ? static_cast<bqStream&>(bin) : static_cast<bqStream&>(txt));
  // The pointer starts as a non-null dummy, so a null result can only have been stored by the
  // serialiser. Reading must overwrite it without following it.
  qlVertexSet* set = reinterpret_cast<qlVertexSet*>(1);
  qlVertexSetSerialise(&set, s);
  if (nextBlock) *nextBlock = s.PeekBlockType().c_str();
  return set;
}

// Keeps a copy of each report's text, so the reports can be checked after validation has finished.
struct Capture : qlValidationErrorHandlerDefault {
  void HandleSceneError(const zorString& report) override { reports.push_back(report.c_str()); }
  std::vector<std::string> reports;
};

typedef MeshTest VertexSetTest;

TEST_F(VertexSetTest, NewConsoleSetsHoldDefaultsAndCloneOnlyTheirArrays) {
  qlVertexSet* s = qlCreateVertexSet(3, 0x4049);  // position, colour, texture, intensity
  qlVertexSet_Playstation2* ps2 = static_cast<qlVertexSet_Playstation2*>(s);
  EXPECT_EQ(1, s->m_referenceCount);
  EXPECT_EQ(1.0f, ps2->GetPositions()[2].w);
  EXPECT_EQ(qlColorWhite, ps2->GetColors()[1]);
  EXPECT_EQ(1.0f, ps2->GetIntensities()[0]);
  // An array whose bit is missing from the mask isn't allocated: 0x4049 lacks 0x4, so there are no
  // normals.
  EXPECT_EQ(nullptr, ps2->GetNormals());
  // Positions and colours take four floats, texture coordinates two and intensity one: 44 bytes.
  EXPECT_EQ(16 + 16 + 8 + 4, ps2->GetBytesPerVertex());
  EXPECT_EQ(1, s->GetColorCount());
  qlVertexSet* c = s->Clone();
  EXPECT_EQ(nullptr, static_cast<qlVertexSet_Playstation2*>(c)->GetNormals());
  EXPECT_EQ(qlColorWhite, static_cast<qlVertexSet_Playstation2*>(c)->GetColors()[2]);
  EXPECT_EQ(0, qlCreateVertexSet(1, 0x1)->GetColorCount());
  c->Release();
  s->Release();
}

TEST_F(VertexSetTest, TransformMovesPointsAndRenormalisesNormals) {
  qlVertexSet* s = Set({mlVector3D(1, 0, 0), mlVector3D(0, 1, 0)}, 0x5);
  qlVertexIterator<mlVector3D> n;
  s->LockNormal(qlVertexSet::Write, 0, 1, n);
  // A zero normal can't be scaled to unit length, so it has to come back as zero and not as NaN;
  // the one of length 3 checks the scaling.
  n[0].Set(0, 0, 0);
  n[1].Set(0, 3, 0);
  s->Unlock();
  // A quarter turn about z, scale 2, then a move of 10 along x. Point (1,0,0) turns to (0,1,0),
  // grows to (0,2,0) and lands on (10,2,0). Normal (0,3,0) turns to (-3,0,0) and is scaled back to
  // (-1,0,0).
  const mlTransform t(mlQuaternion(0.70710678f, 0.0f, 0.0f, 0.70710678f), mlVector3D(10, 0, 0), 2.0f);
  s->Transform(t);
  qlVertexIterator<mlVector3D> p;
  s->LockPosition(qlVertexSet::Read, 0, 1, p);
  s->LockNormal(qlVertexSet::Read, 0, 1, n);
  EXPECT_NEAR(10.0f, p[0].x, 1e-5);
  EXPECT_NEAR(2.0f, p[0].y, 1e-5);
  EXPECT_EQ(mlVector3D(0, 0, 0), n[0]);
  EXPECT_NEAR(1.0f, n[1].Magnitude(), 1e-6);
  EXPECT_NEAR(-1.0f, n[1].x, 1e-6);
  s->Unlock();
  s->Release();
}

TEST_F(VertexSetTest, CopyingAndMergingFillWhatTheSourceLacks) {
  // One texture stage into two: stage 1 becomes (0, 0), stage 0 is copied.
  qlVertexSet* one = Set({mlVector3D(1, 2, 3)}, 0x41);
  // The target has two texture stages and normals; the source has one stage and no normals.
  qlVertexSet* two = qlCreateVertexSet(1, 0x40041 | 0x4);
  {
    qlVertexIterator<qlVertexTextureCoords> t;
    one->LockTextureCoords(qlVertexSet::Write, 0, 0, t);
    t[0].stage[0] = mlVector2D(0.25f, 0.5f);
    two->LockTextureCoords(qlVertexSet::Write, 0, 0, t);
    // Stage 1 starts at 9, so the zeros checked below must come from the copy and not from a fresh
    // set's defaults.
    t[0].stage[1] = mlVector2D(9, 9);
    one->Unlock();
    two->Unlock();
    // A group locks every array its set has, which is why the single locks are released first.
    qlVertexIteratorGroup from(*one, qlVertexSet::Read), to(*two, qlVertexSet::Write);
    to.CopyVertex(0, 0, from);
    EXPECT_EQ(mlVector3D(1, 2, 3), to.position[0]);
    EXPECT_EQ(mlVector3D(0, 0, 0), to.normal[0]);
    EXPECT_EQ(0.25f, to.textureCoords[0].stage[0].x);
    EXPECT_EQ(0.0f, to.textureCoords[0].stage[1].x);
    EXPECT_EQ(0.0f, to.textureCoords[0].stage[1].y);
  }
  one->Unlock();
  two->Unlock();
  // Three coloured vertices and two without colours: the last two are white.
  qlVertexSet* a = Set({mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), mlVector3D(2, 0, 0)}, 0x9);
  {
    qlVertexIterator<qlColor> c;
    // Set fills in positions alone, so the colours are written under a lock of their own.
    a->LockColor(qlVertexSet::Write, 0, 2, c);
    for (int i = 0; i < 3; ++i) c[i] = qlColor(1, 0, 0, 1);
    a->Unlock();
  }
  qlVertexSet* b = Set({mlVector3D(3, 0, 0), mlVector3D(4, 0, 0)});
  // The second set's vertices follow the first's, so index 3 is b's first vertex. The colour bit
  // comes from a and stays in the result, which is why b's vertices need a colour filled in.
  qlVertexSet* m = qlVertexSetUtility::MergeVertexSets(*a, *b);
  EXPECT_EQ(5, m->GetVertexCount());
  EXPECT_EQ(0x9u, m->GetAttributes());
  EXPECT_FALSE(a->IsLocked() || b->IsLocked() || m->IsLocked());
  qlVertexIteratorGroup g(*m, qlVertexSet::Read);
  EXPECT_EQ(qlColor(1, 0, 0, 1), g.color[2]);
  EXPECT_EQ(qlColorWhite, g.color[3]);
  EXPECT_EQ(qlColorWhite, g.color[4]);
  EXPECT_EQ(4.0f, g.position[4].x);
  m->Unlock();
  for (qlVertexSet* s : {one, two, a, b, m}) s->Release();
}

TEST_F(VertexSetTest, BlockRoundTripsInBothFormsWithItsAttributeNames) {
  // 0x4D is position, normal, colour and texture coordinates. Most of the values are short binary
  // fractions that survive exactly and are compared exactly; 0.8 is not, so it gets a tolerance.
  qlVertexSet* s = Set({mlVector3D(1.5f, -2, 3), mlVector3D(0, 0.125f, 7)}, 0x4D);
  {
    qlVertexIteratorGroup g(*s, qlVertexSet::Write);
    g.normal[0].Set(0, 0, 1);
    g.normal[1].Set(0.6f, 0.8f, 0);
    g.color[1] = qlColor(0.25f, 0.5f, 0.75f, 1.0f);
    g.textureCoords[1].stage[0] = mlVector2D(-1.0f, 2.5f);
  }
  s->Unlock();
  const std::string text = Write(s, false);
  EXPECT_NE(std::string::npos, text.find("( Position Normal Color TextureCoords )")) << text;
  for (bool binary : {false, true}) {
    qlVertexSet* r = Read(Write(s, binary), binary);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0x4Du, r->GetAttributes());
    qlVertexIteratorGroup g(*r, qlVertexSet::Read);
    EXPECT_EQ(mlVector3D(0, 0.125f, 7), g.position[1]);
    EXPECT_NEAR(0.8f, g.normal[1].y, 1e-6);
    EXPECT_EQ(qlColor(0.25f, 0.5f, 0.75f, 1.0f), g.color[1]);
    EXPECT_EQ(2.5f, g.textureCoords[1].stage[0].y);
    r->Unlock();
    r->Release();
  }
  s->Release();
}

TEST_F(VertexSetTest, DirectNormalsOtherBlocksAndCountsBeyondTheBytes) {
  qlVertexSet* pn = Set({mlVector3D(0, 0, 0)}, 0x5);
  qlVertexSet* p = Set({mlVector3D(0, 0, 0)}, 0x1);
  // With the flag on, the round trip adds bit 0x20000 to the set that has normals (0x5 becomes
  // 0x20005) and leaves the one without them at 0x1. The flag is global and is cleared again for
  // the tests that follow.
  g_qlVertexSetUseDirectNormals = true;
  qlVertexSet* r1 = Read(Write(pn, true), true);
  qlVertexSet* r2 = Read(Write(p, true), true);
  g_qlVertexSetUseDirectNormals = false;
  EXPECT_EQ(0x20005u, r1->GetAttributes());
  EXPECT_EQ(0x1u, r2->GetAttributes());
  for (qlVertexSet* s : {pn, p, r1, r2}) s->Release();
  // Another block where a set is expected: no set, nothing consumed.
  const std::string other = "~MeshFaceSet\n{\n}\n";
  std::string next;
  EXPECT_EQ(nullptr, Read(other, false, &next));
  EXPECT_EQ("MeshFaceSet", next);
  const std::string huge =
      "~VertexSet\n{\n\tVertexCount     50000000\n\tattributes      1\n\t( Position )\n\tVersion\t1\n}\n";
  // The block promises fifty million positions in under a hundred bytes of text, so the count has
  // to be weighed against the input.
  EXPECT_FATAL(Read(huge, false), "50000000 vertices do not fit");
}

TEST_F(VertexSetTest, ValidationAcceptsNormalsWithinTheTolerance) {
  Capture capture;
  qlValidationManager::SetErrorHandler(&capture);
  qlVertexSet* s = Set({mlVector3D(0, 0, 0), mlVector3D(0, 0, 0)}, 0x5);
  qlVertexIterator<mlVector3D> n;
  s->LockNormal(qlVertexSet::Write, 0, 1, n);
  // The squared lengths are 1.0009 and 0.998, off by 0.0009 and 0.002. The first must pass and the
  // second be reported, which places the limit between them.
  n[0].Set(0, 0, std::sqrt(1.0009f));
  n[1].Set(0, 0, std::sqrt(0.998f));
  s->Unlock();
  s->Validate();
  // The handler is a local object, so it is detached before the first ASSERT, which could leave
  // the test early and keep a dangling pointer installed.
  qlValidationManager::SetErrorHandler(nullptr);
  ASSERT_EQ(1u, capture.reports.size());
  EXPECT_NE(std::string::npos, capture.reports[0].find("vertex 1"));
  EXPECT_NE(std::string::npos, capture.reports[0].find("invalid vertex normal (non-normalised)"));
  EXPECT_FALSE(s->IsLocked());
  s->Release();
}

TEST(VertexFormat, AttributeGroupsChooseFormats) {
  struct Case {
    uint32_t group;
    bool colourNukesNormals;
    // Position alone is format 1, normals make it 2 and colours 3; one texture stage adds 4 and
    // two stages add 8, so 0x49 is 3 + 4 = 7. With both normals and colours (0xD) normals win,
    // unless the flag gives the slot to colours. Bit 0x10 counts as a colour here, since 0x15 with
    // the flag set also gives 3.
    int format;
  } cases[] = {
      {0x1, false, 1},     {0x5, false, 2},      {0x9, false, 3},      {0x41, false, 5},
      {0x45, false, 6},    {0x49, false, 7},     {0x40041, false, 9},  {0x40045, false, 10},
      {0x40049, false, 11}, {0xD, false, 2},     {0xD, true, 3},       {0x15, true, 3},
      {0x10045, false, 13},
  };
  for (const Case& c : cases) {
    g_ps2VertexColorNukesNormals = c.colourNukesNormals;
    EXPECT_EQ(c.format, GetVertexFormatFromAttributeGroup(c.group)) << std::hex << c.group;
  }
  g_ps2VertexColorNukesNormals = false;
}

}  // namespace

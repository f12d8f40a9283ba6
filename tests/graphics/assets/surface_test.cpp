// Packed render-state groups, default pixel blends, materials and surface
// properties, with their scene-file blocks in text and binary form.
#include <gtest/gtest.h>

#include <string>

#include "asset_test_util.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/scene/QL_Validation.h"

// Tests how a surface's texture stages, material and packed render-state word behave when they are
// set, compared, applied to the device and passed through the serialiser. Surfaces find their
// textures by name in an archive that the fixture builds, and their device calls land in a shared
// log that is compared as an exact list. Block tests write one object, read the result into
// another and compare; those for older blocks edit the written text first. The automatic blend
// switch is a global that the setters consult, so its value at each call matters.
std::vector<std::string> DeviceCallLog::calls;
const qlTexture* DeviceCallLog::stage[2];
std::vector<zorString> RecordingTexture::s_loads;
int RecordingTexture::s_destroyed = 0;

namespace {

// Writes with `write`, reads back with `read`, in the binary or text form.
template <typename Write, typename Read>
void RoundTrip(bool binary, Write write, Read read) {
  std::string bytes;
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner block destroys the writing serialiser before the bytes are taken. The string is
      // declared outside both branches and outlives the input stream, which gets just a pointer
      // and a length.
      bqSerialiser s(out);
      write(s);
    }
    bytes = out.Bytes();
    bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
    bqSerialiser s(in);
    read(s);
    EXPECT_TRUE(s.Good());
  } else {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      write(s);
    }
    bytes = out.Text();
    bqTextMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
    bqSerialiser s(in);
    read(s);
    EXPECT_TRUE(s.Good());
  }
}

template <typename Read>
void ReadText(const std::string& text, Read read) {
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  bqSerialiser s(in);
  read(s);
  EXPECT_TRUE(s.Good());
}

// The expected words give the layout: five bits for the pixel blend, then four, three, three, two
// and three for the others, from bit 0 upwards. The top bit of a field is its sign. So 20 is 10100
// in five bits and reads as 20 - 32 = -12, while cull mode 9 loses its fourth bit and reads as 1.
TEST(RenderStateGroup, FieldsKeepTheirLowBitsAndReadBackSignExtended) {
  struct Case {
    int field;  // 0 pixel blend .. 5 cull mode
    int stored;
    int read;
    uint32_t word;
  } cases[] = {
      {0, 20, -12, 0x14u},       {0, 15, 15, 0x0Fu},        {0, -16, -16, 0x10u},
      {1, 8, -8, 0x100u},        {1, 7, 7, 0xE0u},          {2, 3, 3, 0x600u},
      {2, 4, -4, 0x800u},        {3, -1, -1, 0x7000u},      {4, 1, 1, 0x8000u},
      {4, 2, -2, 0x10000u},      {5, 7, -1, 0xE0000u},      {5, 9, 1, 0x20000u},
  };
  for (const Case& c : cases) {
    qlRenderStatePackedGroup g;
    int read = 0;
    switch (c.field) {
      case 0: g.SetPixelBlendMode(static_cast<qlPixelBlendMode>(c.stored)); read = g.GetPixelBlendMode(); break;
      case 1: g.SetTextureBlendMode(static_cast<qlTextureBlendMode>(c.stored)); read = g.GetTextureBlendMode(); break;
      case 2: g.SetTextureClampMode(c.stored); read = g.GetTextureClampMode(); break;
      case 3: g.SetTextureFlipMode(c.stored); read = g.GetTextureFlipMode(); break;
      case 4: g.SetTextureFilterMode(static_cast<qlTextureFilterMode>(c.stored)); read = g.GetTextureFilterMode(); break;
      case 5: g.SetCullMode(c.stored); read = g.GetCullMode(); break;
    }
    EXPECT_EQ(c.read, read) << c.field << " " << c.stored;
    EXPECT_EQ(c.word, g.GetPackedWord()) << c.field << " " << c.stored;  // no other field touched
  }
}

TEST(RenderStateGroup, EqualityLooksAtBlendsAndClampOnly) {
  qlRenderStatePackedGroup a;
  a.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
  qlRenderStatePackedGroup b = a;
  b.SetCullMode(2);
  b.SetTextureFlipMode(1);
  b.SetTextureFilterMode(static_cast<qlTextureFilterMode>(1));
  EXPECT_TRUE(a == b);
  for (int field = 0; field < 3; ++field) {
    qlRenderStatePackedGroup c = a;
    if (field == 0) c.SetPixelBlendMode(qlPixelBlendMode_Additive);
    if (field == 1) c.SetTextureBlendMode(qlTextureBlendMode_Decal);
    if (field == 2) c.SetTextureClampMode(3);
    EXPECT_TRUE(a != c) << field;
  }
}

// The packed words are compared because == ignores the flip, filter and cull modes. Pixel blend -3
// is held as 0x1D in its five bits and has to come back as the same bits.
TEST(RenderStateGroup, BlockRoundTripsWithNegativeFields) {
  for (bool binary : {true, false}) {
    qlRenderStatePackedGroup g;
    g.SetPixelBlendMode(static_cast<qlPixelBlendMode>(-3));
    g.SetTextureBlendMode(qlTextureBlendMode_Highlight2);
    g.SetTextureClampMode(-4);
    g.SetTextureFlipMode(2);
    g.SetTextureFilterMode(static_cast<qlTextureFilterMode>(-1));
    g.SetCullMode(-2);
    qlRenderStatePackedGroup back;
    RoundTrip(binary, [&](bqSerialiser& s) { g.Serialise(s); }, [&](bqSerialiser& s) { back.Serialise(s); });
    EXPECT_EQ(g.GetPackedWord(), back.GetPackedWord()) << binary;
  }
}

// Text as the writer lays it out, with one line edited.
std::string Edit(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is replaced. A missing pattern is reported with EXPECT_NE, since ASSERT
  // macros cannot be used where a value is returned; the guard then keeps replace from throwing on
  // npos.
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

template <typename Write>
std::string WriteText(Write write) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    write(s);
  }
  return out.Text();
}

TEST(RenderStateGroup, TextBlocksOfVersionOneAndOutOfRangeValues) {
  qlRenderStatePackedGroup written;
  written.SetTextureBlendMode(qlTextureBlendMode_Decal);
  written.SetTextureClampMode(3);
  written.SetCullMode(1);
  std::string text = WriteText([&](bqSerialiser& s) { written.Serialise(s); });
  // Turns the block into one of version 1, which has no filter line. The patterns must match the
  // writer's tabs and padding exactly.
  text = Edit(text, "Version\t2", "Version\t1");
  text = Edit(text, "\tTextureFilter   0\n", "");
  text = Edit(text, "PixelBlend      0", "PixelBlend      20");
  qlRenderStatePackedGroup g;
  // Set to 1 first, so that a kept filter can be told from one reset to 0.
  g.SetTextureFilterMode(static_cast<qlTextureFilterMode>(1));
  ReadText(text, [&](bqSerialiser& s) { g.Serialise(s); });
  EXPECT_EQ(-12, g.GetPixelBlendMode());
  EXPECT_EQ(1, g.GetTextureBlendMode());
  EXPECT_EQ(3, g.GetTextureClampMode());
  EXPECT_EQ(1, g.GetTextureFilterMode());  // version 1 has no filter: kept
  EXPECT_EQ(1, g.GetCullMode());
}

// The table fixes an order of decisions. With FileOpacity the Opaque and AlphaThreshold options
// decide, and a texture with neither gives 2; without it one alpha bit gives 6 and more than one
// gives 2. A result of 0 becomes 2 when the material's opacity is below 1, but 6 stays 6 even at
// opacity 0.25.
TEST(RenderStateManager, DefaultPixelBlend) {
  using T = qlTexture;
  struct Case {
    int alphaBits;
    uint32_t options;
    bool texture;
    float opacity;  // < 0: no material
    int mode;
  } cases[] = {
      {0, 0, false, -1.0f, 0},
      {0, 0, false, 0.5f, 2},
      {0, 0, false, 1.0f, 0},
      {1, 0, true, 1.0f, 6},
      {2, 0, true, -1.0f, 2},
      {8, 0, true, 1.0f, 2},
      {0, 0, true, 0.5f, 2},
      {8, T::FileOpacity | T::Opaque, true, 1.0f, 0},  // the file's word wins over the format
      {8, T::FileOpacity | T::Opaque, true, 0.5f, 2},  // ... but the material still blends
      {0, T::FileOpacity, true, 1.0f, 2},
      {0, T::FileOpacity | T::AlphaThreshold, true, 0.25f, 6},
  };
  for (const Case& c : cases) {
    RecordingTexture texture("t", nullptr, c.alphaBits, c.options);
    qlMaterial material;
    // An opacity of -1 is set here as well but does not reach the blend rule, because the call
    // then gets a null material.
    material.SetOpacity(c.opacity);
    EXPECT_EQ(c.mode, qlRenderStateManager::GetDefaultPixelBlend(c.texture ? &texture : nullptr,
                                                                  c.opacity < 0.0f ? nullptr : &material))
        << c.alphaBits << " " << c.options << " " << c.opacity;
  }
}

TEST(Material, ValidationNamesEachBadChannel) {
  struct Reports : qlValidationErrorHandlerDefault {
    void HandleSceneError(const zorString& report) override { text += report.c_str(); }
    std::string text;
  } reports;
  // The handler lives in this stack frame, so it must be taken out before the test ends. The check
  // in between is an EXPECT, which does not return early, so the reset is reached.
  qlValidationManager::SetErrorHandler(&reports);
  qlMaterialDefault.Validate();
  EXPECT_EQ("", reports.text);
  qlMaterial m(qlColor(1.5f, 0.0f, 0.0f, -0.25f), 0xFF000000u);
  m.Validate();
  qlValidationManager::SetErrorHandler(nullptr);
  EXPECT_NE(std::string::npos, reports.text.find("material opacity"));
  EXPECT_NE(std::string::npos, reports.text.find("material diffuse"));
  EXPECT_EQ(std::string::npos, reports.text.find("material specular"));
  EXPECT_EQ(std::string::npos, reports.text.find("material ambient"));
}

// Gives each test a fresh device log and archive and turns both globals on, since tests switch
// them off. The fixture deletes the archive and not the textures, so tests must treat the three
// pointers as borrowed. By default glass blends because of its eight alpha bits, while stone is
// opaque by its options.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceCallLog::Install();
    g_autoSurfaceBlend = true;
    g_loadDetailTextures = true;
    archive = new qlTextureArchiveSimple;
    stone = new RecordingTexture("Stone", nullptr, 0, qlTexture::FileOpacity | qlTexture::Opaque);
    glass = new RecordingTexture("Glass", nullptr, 8);
    // The name is that of stone with "detail/" in front, which is how a version 1 block gets its
    // second texture.
    detail = new RecordingTexture("detail/Stone");
    archive->AddTexture(stone);
    archive->AddTexture(glass);
    archive->AddTexture(detail);
  }
  void TearDown() override {
    delete archive;
    DeviceCallLog::Remove();
    g_autoSurfaceBlend = true;
  }
  qlTextureArchiveSimple* archive;
  RecordingTexture* stone;
  RecordingTexture* glass;
  RecordingTexture* detail;
};

// With the switch on, SetMaterial and SetTexture both work out the pixel blend again from the
// current texture and material. Opacity 0.5 gives 2 with or without the opaque stone.
TEST_F(SurfaceTest, DefaultsAndAutomaticBlend) {
  qlSurfaceProperties p;
  EXPECT_EQ(nullptr, p.GetTexture(0));
  EXPECT_EQ(nullptr, p.GetTexture(1));
  EXPECT_EQ(0u, p.GetRenderStateGroup().GetPackedWord());
  EXPECT_EQ(0u, p.GetAttributes());
  EXPECT_EQ(qlColorWhite, p.GetMaterial().GetDiffuse());
  EXPECT_EQ(0xFF000000u, p.GetMaterial().GetSpecular());

  qlMaterial half;
  half.SetOpacity(0.5f);
  p.SetMaterial(half);
  EXPECT_EQ(2, p.GetRenderStateGroup().GetPixelBlendMode());
  p.SetTexture(0, stone);  // opaque file texture, translucent material
  EXPECT_EQ(2, p.GetRenderStateGroup().GetPixelBlendMode());
  p.SetMaterial(qlMaterialDefault);
  EXPECT_EQ(0, p.GetRenderStateGroup().GetPixelBlendMode());

  // glass would give 2 by its alpha bits, so the 0 that remains shows that the switch stops the
  // update.
  g_autoSurfaceBlend = false;
  p.SetTexture(0, glass);
  EXPECT_EQ(0, p.GetRenderStateGroup().GetPixelBlendMode());
}

TEST_F(SurfaceTest, EqualityIgnoresAttributes) {
  qlSurfaceProperties a;
  a.SetTexture(0, glass);
  qlSurfaceProperties b(a);
  b.SetAttribute(0x5u, true);
  EXPECT_TRUE(a == b);
  b.SetAttribute(0x4u, false);
  EXPECT_EQ(0x1u, b.GetAttributes());
  qlRenderStatePackedGroup g = b.GetRenderStateGroup();
  g.SetPixelBlendMode(qlPixelBlendMode_Additive);
  b.SetRenderStateGroup(g);
  EXPECT_TRUE(a != b);
  qlSurfaceProperties c(a);
  c.GetMaterial().SetSpecular(0xFF000001u);
  EXPECT_TRUE(a != c);
}

TEST_F(SurfaceTest, ApplyBindsStagesThenTheGroup) {
  qlSurfaceProperties p;
  // Off, so that glass does not choose a blend. It is still off for q below, whose blend is
  // therefore 0 and not 2.
  g_autoSurfaceBlend = false;
  p.SetTexture(0, glass);
  p.SetTexture(1, detail);
  qlRenderStatePackedGroup g;
  g.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
  g.SetTextureBlendMode(qlTextureBlendMode_Decal);
  g.SetTextureClampMode(3);
  g.SetCullMode(1);  // not applied
  p.SetRenderStateGroup(g);
  p.Apply(nullptr);
  // Stage 1 is cleared before its own texture is bound because stage 0 has changed. The rs entries
  // are pixel blend, texture blend and clamp, in that order, with the values 2, 1 and 3 set above.
  EXPECT_EQ((std::vector<std::string>{"tex0=Glass", "tex1=null", "tex1=detail/Stone", "rs8=2", "rs4=1", "rs6=3"}),
            DeviceCallLog::calls);

  // Stage 0 unchanged: stage 1 is not unbound first.
  DeviceCallLog::calls.clear();
  qlSurfaceProperties q;
  q.SetTexture(0, glass);
  q.Apply(nullptr);
  EXPECT_EQ((std::vector<std::string>{"tex0=Glass", "rs8=0", "rs4=0", "rs6=0"}), DeviceCallLog::calls);
}

TEST_F(SurfaceTest, BlockRoundTrips) {
  for (bool binary : {true, false}) {
    qlSurfaceProperties p;
    p.SetTexture(0, glass);
    p.SetTexture(1, stone);
    p.SetMaterial(qlMaterial(qlColor(0.5f, 0.25f, 1.0f, 0.75f), 0x80FF4020u));
    qlRenderStatePackedGroup g;
    g.SetPixelBlendMode(static_cast<qlPixelBlendMode>(10));
    g.SetTextureClampMode(-1);
    g.SetCullMode(-3);
    // The group has to be set after the textures and the material, whose setters would overwrite
    // the blend: glass with opacity 0.75 gives 2, not 10.
    p.SetRenderStateGroup(g);
    p.SetAttribute(0x8u, true);
    qlSurfaceProperties back;
    RoundTrip(binary, [&](bqSerialiser& s) { p.Serialise(s); }, [&](bqSerialiser& s) { back.Serialise(s); });
    // Equality skips the cull mode, so the -3 is covered by the word comparison that follows. The
    // texture pointers can match because names are looked up in the archive.
    EXPECT_TRUE(p == back) << binary;
    EXPECT_EQ(g.GetPackedWord(), back.GetRenderStateGroup().GetPackedWord()) << binary;  // the block's group wins
    EXPECT_EQ(glass, back.GetTexture(0));
    EXPECT_EQ(stone, back.GetTexture(1));
    EXPECT_TRUE(g_autoSurfaceBlend);
  }
}

TEST_F(SurfaceTest, ReadingNamesDetailTexturesAndVersionOne) {
  // A written block with two named stages, then edited per case.
  qlSurfaceProperties written;
  g_autoSurfaceBlend = false;
  written.SetTexture(0, glass);
  written.SetTexture(1, stone);
  written.GetMaterial().SetOpacity(0.5f);
  qlRenderStatePackedGroup group;
  group.SetPixelBlendMode(qlPixelBlendMode_Additive);
  written.SetRenderStateGroup(group);
  // Back on before anything is read, so the checks for blend 4 show that the block's own group
  // beats the automatic blend, which would be 2 at opacity 0.5.
  g_autoSurfaceBlend = true;
  const std::string text = WriteText([&](bqSerialiser& s) { written.Serialise(s); });
  const std::string v1 = Edit(Edit(text, "Version\t2", "Version\t1"), "\tTexture1\t\"Stone\"\n", "");
  struct Case {
    std::string text;
    bool detailLoaded;
    bool loadDetail;
    const qlTexture* stage0;
    const qlTexture* stage1;
  } cases[] = {
      {text, true, true, glass, stone},
      {v1, true, true, glass, nullptr},  // no stage-1 name in version 1
      {Edit(text, "\"Glass\"", "\"Unknown\""), true, true, nullptr, stone},
      {Edit(v1, "\"Glass\"", "\"stone\""), true, true, stone, nullptr},   // opaque file texture, no FileOpacity detail rule
      {Edit(v1, "\"Glass\"", "\"Stone\""), true, true, stone, nullptr},
  };
  // The detail rule needs a FileOpacity stage 0: stone has it, glass does not.
  cases[3].stage1 = detail;
  cases[4].detailLoaded = false;
  // Copied after the expected detail texture was filled in, then set to null: with detail loading
  // off, stage 1 must stay empty.
  Case noDetail = cases[3];
  noDetail.loadDetail = false;
  noDetail.stage1 = nullptr;
  for (const Case& c : {cases[0], cases[1], cases[2], cases[3], cases[4], noDetail}) {
    if (c.detailLoaded)
      detail->MarkLoaded();
    else
      detail->Unload();
    g_loadDetailTextures = c.loadDetail;
    qlSurfaceProperties p;
    // Filled beforehand, so that an expected null shows that the read cleared the stage and did
    // not just leave it alone.
    p.SetTexture(1, glass);
    ReadText(c.text, [&](bqSerialiser& s) { p.Serialise(s); });
    // A name that is not in the archive gives a null stage without failing the read. The
    // lower-case "stone" finds Stone, so the lookup ignores case.
    EXPECT_EQ(c.stage0, p.GetTexture(0)) << c.text;
    EXPECT_EQ(c.stage1, p.GetTexture(1)) << c.text;
    EXPECT_EQ(0.5f, p.GetMaterial().GetOpacity());
    EXPECT_EQ(4, p.GetRenderStateGroup().GetPixelBlendMode());
    EXPECT_TRUE(g_autoSurfaceBlend);
  }
}

}  // namespace

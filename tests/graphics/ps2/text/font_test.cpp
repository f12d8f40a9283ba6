// Fonts: the "FontSet" block in both forms and both versions, glyph slots,
// and the font manager's cache of shared fonts read through the file layer.
#include <gtest/gtest.h>

#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/files/files_fixture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QLX_FontManager.h"

namespace {

// Builds small fonts by hand, writes them with qlxFontWrite and reads them back with qlxFontRead,
// then compares slots, symbols and maxima. Literal text blocks cover the input a writer would not
// produce, such as codes past the glyph table. Most cases read through Read, which turns texture
// fetching off; the archive case also reads directly, with fetching on, to see which names are
// asked for. The manager cases put written fonts into the fixture's files and load them by name.
// The manager is static state, so it is started in SetUp and shut down in TearDown, around every
// case.
qlxFontGlyph Glyph(float ua, float va, float ub, float vb, uint16_t value) {
  qlxFontGlyph g;
  g.a = mlVector2D(ua, va);
  g.b = mlVector2D(ub, vb);
  g.offset = mlVector2D(1.5f, -2.0f);
  g.value = value;
  return g;
}

bool Read(const std::string& bytes, bool binary, qlxFont* font) {
  // Fetching goes off before parsing, because textures are asked for during the read itself. The
  // name is still kept, so callers can check GetTextureName.
  font->SetFetchTexture(false);
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    return qlxFontRead(font, in, binary);
  }
  bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
  return qlxFontRead(font, in, binary);
}

void ExpectSameGlyphs(const qlxFont& a, const qlxFont& b) {
  // Empty slots must match as well as filled ones. The null comparison is an ASSERT because the
  // lines after it dereference both pointers once the first is known not to be null.
  for (int code = 0; code < qlxFont::c_glyphCount; ++code) {
    const qlxFontGlyph* ga = a.GetGlyph(uint16_t(code));
    const qlxFontGlyph* gb = b.GetGlyph(uint16_t(code));
    ASSERT_EQ(ga == nullptr, gb == nullptr) << code;
    if (!ga) continue;
    EXPECT_EQ(ga->a.x, gb->a.x) << code;
    EXPECT_EQ(ga->a.y, gb->a.y) << code;
    EXPECT_EQ(ga->b.x, gb->b.x) << code;
    EXPECT_EQ(ga->b.y, gb->b.y) << code;
    EXPECT_EQ(ga->offset.x, gb->offset.x) << code;
    EXPECT_EQ(ga->offset.y, gb->offset.y) << code;
    EXPECT_EQ(ga->value, gb->value) << code;
  }
  EXPECT_EQ(a.GetSymbols(), b.GetSymbols());
  EXPECT_EQ(a.GetMaxWidth(), b.GetMaxWidth());
  EXPECT_EQ(a.GetMaxHeight(), b.GetMaxHeight());
}

class FontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
};

TEST_F(FontTest, WrittenFontReadsBackTheSameInBothForms) {
  qlxFont font;
  font.SetTextureName("fonts/univ14.dtf");
  font.AddGlyph(Glyph(0.0f, 0.5f, 0.0390625f, 0.5625f, 9), 32);
  // Neither 0.1 nor 1/3 is exact in binary, and ExpectSameGlyphs compares with ==, so the text
  // form has to print enough digits to give back the same float.
  font.AddGlyph(Glyph(0.1f, 1.0f / 3.0f, 0.2f, 0.4f, 11), 65);
  // The upper limits: 65535 is the largest uint16_t value and 255 the last code with a slot.
  font.AddGlyph(Glyph(0.9f, 0.0f, 1.0f, 0.0625f, 65535), 255);
  font.AddSymbol("bullet", 42);
  // A symbol's number is not held to the glyph table: 300 has no slot, yet it must survive the
  // round trip.
  font.AddSymbol("arrow", 300);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    qlxFont back;
    ASSERT_TRUE(Read(qlxFontWrite(font, binary), binary, &back));
    // The texture's name is stored without its extension.
    EXPECT_EQ("fonts/univ14", std::string(back.GetTextureName().c_str()));
    EXPECT_EQ(3, back.GetGlyphCount());
    ExpectSameGlyphs(font, back);
  }
  const std::string text = qlxFontWrite(font, false);
  EXPECT_NE(std::string::npos, text.find("~FontSet")) << text;
  EXPECT_NE(std::string::npos, text.find("Version = ")) << text;
}

TEST_F(FontTest, VersionOneHasNoSymbolsAndVersionTwoMayHaveNone) {
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"1.0 without SymbolSet",
       "~FontSet\n{\n\tVersion =       1\n\t~Textures\n\t{\n\t\t0 \"old\"\n\t}\n\t~GlyphSet\n\t{\n"
       "\t\t65 0 0.5 0.25 1 0 0 7\n\t}\n}\n"},
      {"2.0 with an empty SymbolSet",
       "~FontSet\n{\n\tVersion =       2\n\t~Textures\n\t{\n\t\t0 \"old\"\n\t}\n\t~GlyphSet\n\t{\n"
       "\t\t65 0 0.5 0.25 1 0 0 7\n\t}\n\t~SymbolSet\n\t{\n\t}\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qlxFont font;
    ASSERT_TRUE(Read(c.text, false, &font));
    EXPECT_EQ("old", std::string(font.GetTextureName().c_str()));
    ASSERT_NE(nullptr, font.GetGlyph('A'));
    // The row "65 0 0.5 0.25 1 0 0 7" is the code, then a, b and offset as pairs, then the value.
    // So b.x is the fourth number, 0.25, and the value is the last, 7.
    EXPECT_EQ(0.25f, font.GetGlyph('A')->b.x);
    EXPECT_EQ(7, font.GetGlyph('A')->value);
    EXPECT_TRUE(font.GetSymbols().empty());
  }
}

TEST_F(FontTest, GlyphSlotsKeepTheLastAndMaximaNeverShrink) {
  qlxFont font;
  EXPECT_EQ(nullptr, font.GetGlyph('A'));
  font.AddGlyph(Glyph(0.0f, 0.0f, 0.5f, 0.25f, 1), 'A');
  font.AddGlyph(Glyph(0.0f, 0.0f, 0.125f, 0.0625f, 2), 'A');
  ASSERT_NE(nullptr, font.GetGlyph('A'));
  EXPECT_EQ(2, font.GetGlyph('A')->value);
  // The second glyph replaced the first, but the maxima still hold the first one's 0.5 by 0.25.
  // They are not worked out again from the glyphs that remain.
  EXPECT_EQ(0.5f, font.GetMaxWidth());
  EXPECT_EQ(0.25f, font.GetMaxHeight());
  // Codes past the table have no slot, written or read.
  font.AddGlyph(Glyph(0.0f, 0.0f, 1.0f, 1.0f, 3), 256);
  EXPECT_EQ(nullptr, font.GetGlyph(256));
  // The refused glyph was 1 by 1, so a maximum still at 0.5 shows that it was turned away before
  // the maxima were updated.
  EXPECT_EQ(0.5f, font.GetMaxWidth());
  qlxFont read;
  ASSERT_TRUE(Read("~FontSet\n{\n\tVersion =       2\n\t~Textures\n\t{\n\t}\n\t~GlyphSet\n\t{\n"
                   "\t\t300 0 0 1 1 0 0 1\n\t\t66 0 0 0.5 0.5 0 0 1\n\t}\n\t~SymbolSet\n\t{\n\t}\n}\n",
                   false, &read));
  // The row for 300 is dropped without failing the read, and the row for 66 after it is still
  // taken, which leaves one glyph.
  EXPECT_EQ(1, read.GetGlyphCount());
  EXPECT_NE(nullptr, read.GetGlyph('B'));
}

// Notes the names asked for, in order, and has no texture to give. The font is not handed this
// archive: it only has to exist before the read for the requests to reach it.
struct NamingArchive : qlTextureArchiveSimple {
  qlTexture* GetTexture(const char* name) override {
    asked.push_back(name);
    return nullptr;
  }
  std::vector<std::string> asked;
};

TEST_F(FontTest, TexturesComeFromTheArchiveOnlyWhenFetching) {
  NamingArchive archive;
  const std::string bytes = "~FontSet\n{\n\tVersion =       2\n\t~Textures\n\t{\n\t\t0 \"first\"\n\t\t1 \"second\"\n"
                            "\t}\n\t~GlyphSet\n\t{\n\t}\n\t~SymbolSet\n\t{\n\t}\n}\n";
  qlxFont fetching;
  bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
  // Calls qlxFontRead directly, since Read would turn fetching off. The null textures the archive
  // returns do not make the read fail.
  ASSERT_TRUE(qlxFontRead(&fetching, in, false));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), archive.asked);
  // Both textures are asked for, but the font keeps one name, that of the last row.
  EXPECT_EQ("second", std::string(fetching.GetTextureName().c_str()));
  qlxFont quiet;
  ASSERT_TRUE(Read(bytes, false, &quiet));
  // Still the two requests of the first font: the quiet read added none.
  EXPECT_EQ(2u, archive.asked.size());
}

// ---------------------------------------------------------------- manager

class FontManagerTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    zorMemoryManager_Startup();
    // The flag chooses the form to load, true for binary. Both forms of univ14 are put below, so a
    // case can switch with a second Startup.
    qlxFontManager::Startup("/fonts", true);
    qlxFont font;
    font.SetTextureName("fonts/univ14");
    font.AddGlyph(Glyph(0.0f, 0.0f, 0.25f, 0.5f, 4), 'x');
    Put("Z8_DEMO/fonts/univ14.qbn", qlxFontWrite(font, true));
    Put("Z8_DEMO/fonts/univ14.qtx", qlxFontWrite(font, false));
    // Forty bytes keep the start of a real font and lose the rest, so the read begins well and
    // then runs out. The next file is wrong from its first byte.
    Put("Z8_DEMO/fonts/broken.qbn", qlxFontWrite(font, true).substr(0, 40));
    Put("Z8_DEMO/fonts/nonsense.qbn", "not a font at all");
  }
  void TearDown() override {
    qlxFontManager::Shutdown();
    FilesTest::TearDown();
  }
};

TEST_F(FontManagerTest, NamesShareOneFontByTheirLowerCaseId) {
  qlxFont* a = qlxFontManager::LoadFont("univ14");
  qlxFont* b = qlxFontManager::LoadFont(zorString("Univ14"));
  ASSERT_EQ(a, b);
  // The second load finds the cached font and only adds a reference, whatever the case of the name
  // and whether it comes as a literal or a zorString.
  EXPECT_EQ(2, a->m_referenceCount);
  EXPECT_NE(nullptr, a->GetGlyph('x'));
  EXPECT_EQ(a, qlxFontManager::GetFont("UNIV14"));
  // GetFont looks up without taking a reference, so the count is still 2 and two unloads are
  // enough to delete the font.
  EXPECT_EQ(2, a->m_referenceCount);
  qlxFontManager::UnloadFont("univ14");
  EXPECT_EQ(a, qlxFontManager::GetFont("univ14"));
  qlxFontManager::UnloadFont(zorString("UNIV14"));
  EXPECT_EQ(nullptr, qlxFontManager::GetFont("univ14"));
  EXPECT_EQ(0, qlxFontManager::GetCachedFontCount());
}

TEST_F(FontManagerTest, ReleasingAllReferencesDeletesAtOnceAndShutdownEmptiesTheCache) {
  for (int i = 0; i < 3; ++i) qlxFontManager::LoadFont("univ14");
  // There is no file of this name, but the load still makes a cache entry. It is the one left
  // after univ14 is released.
  qlxFontManager::LoadFont("other");
  EXPECT_EQ(3, qlxFontManager::GetFont("univ14")->m_referenceCount);
  // With true, one call drops all three references. UnloadFont would have to be called three
  // times.
  qlxFontManager::ReleaseFont("univ14", true);
  EXPECT_EQ(nullptr, qlxFontManager::GetFont("univ14"));
  EXPECT_EQ(1, qlxFontManager::GetCachedFontCount());
  // TearDown calls Shutdown again, so it has to stand being called twice.
  qlxFontManager::Shutdown();
  EXPECT_EQ(0, qlxFontManager::GetCachedFontCount());
}

TEST_F(FontManagerTest, UnreadableFilesCacheEmptyFonts) {
  for (const char* name : {"missing", "broken", "nonsense"}) {
    SCOPED_TRACE(name);
    qlxFont* font = qlxFontManager::LoadFont(name);
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(0, font->GetGlyphCount());
    EXPECT_EQ(nullptr, font->GetTexture());
    // The failure is cached too: a second load gives the same empty font rather than a new one.
    EXPECT_EQ(font, qlxFontManager::LoadFont(name));
  }
  // Switches to the text form without a Shutdown between. No earlier line of this case loaded
  // univ14, so the glyph must come from a read made after the switch.
  qlxFontManager::Startup("/fonts", false);
  EXPECT_NE(nullptr, qlxFontManager::LoadFont("univ14")->GetGlyph('x'));
}

TEST_F(FontManagerTest, ReleasingAnUnknownFontIsFatal) {
  // Something is cached first, so that the fatal error is about the unknown name and not about an
  // empty cache.
  qlxFontManager::LoadFont("univ14");
  EXPECT_FATAL(qlxFontManager::ReleaseFont("univ20", false), "Font not found on ReleaseFont");
}

}  // namespace

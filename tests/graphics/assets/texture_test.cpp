// Textures, the standard texture archive (map, ownership, iteration) and
// deferred loading.
#include <gtest/gtest.h>

#include "asset_test_util.h"
#include "graphics/assets/QL_TextureArchive.h"

namespace {

// The recordings, the native texture factory, the loading mode and the current directory are
// process-wide state. Each test therefore starts with cleared recordings and its own factory, and
// puts the other settings back when it ends.
class TextureArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingTexture::s_destroyed = 0;
    RecordingTexture::s_loads.clear();
    // The archive reaches this hook when a name is not in its map, and keeps the texture it gets
    // as its own.
    g_qlCreateNativeTexture = [](const char* name, const char* fileName) -> qlTexture* {
      return new RecordingTexture(name, fileName);
    };
  }
  void TearDown() override {
    g_qlCreateNativeTexture = nullptr;
    qlTexture::SetLoadingMode(qlTextureLoadingMode_Immediate);
    bqDirectory::ResetForTesting();
  }
};

TEST_F(TextureArchiveTest, BaseTexturePalettesAndDefaults) {
  RecordingTexture t("t");
  EXPECT_EQ(-1, t.GetDepth());
  EXPECT_EQ(-1, t.GetWidth());
  EXPECT_FALSE(t.IsLoaded());
  EXPECT_EQ(0u, t.GetOptions());
  // Four entries more than a 4-bit palette holds, so a write past the sixteenth shows up in
  // entries[16].
  uint32_t entries[20];
  for (uint32_t& e : entries) e = 0x12345678u;
  // The depth alone makes no palette: the count stays 0 until the Indexed option is set, and then
  // depth 4 gives 2^4 = 16 entries.
  t.SetDepthForTest(4);
  t.GetPaletteEntryArray(entries);
  EXPECT_EQ(0x12345678u, entries[0]);  // not indexed: nothing written
  EXPECT_EQ(0, t.GetPaletteCount());
  t.SetOption(qlTexture::Indexed, true);
  EXPECT_EQ(1, t.GetPaletteCount());
  EXPECT_EQ(16, t.GetPaletteEntryCount());
  t.GetPaletteEntryArray(entries);
  // A palette that was never filled reads as all bits set in each entry.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0xFFFFFFFFu, entries[i]);
  EXPECT_EQ(0x12345678u, entries[16]);
  t.SetOption(qlTexture::Indexed, false);
  EXPECT_EQ(0u, t.GetOptions());
}

TEST_F(TextureArchiveTest, CurrentArchiveIsTheNewest) {
  qlTextureArchiveSimple* first = new qlTextureArchiveSimple;
  EXPECT_EQ(first, qlTextureArchive::GetInstance());
  qlTextureArchiveSimple* second = new qlTextureArchiveSimple;
  EXPECT_EQ(second, qlTextureArchive::GetInstance());
  delete first;  // an older archive leaves the current one alone
  EXPECT_EQ(second, qlTextureArchive::GetInstance());
  // The older archive is already gone here, so the null result says nothing about falling back to
  // one that still exists.
  delete second;
  EXPECT_EQ(nullptr, qlTextureArchive::GetInstance());
}

TEST_F(TextureArchiveTest, MapIgnoresCaseAndCreatesOnDemand) {
  qlTextureArchiveSimple archive;
  RecordingTexture* road = new RecordingTexture("Road");
  archive.AddTexture(road);
  EXPECT_EQ(road, archive.GetTexture("rOAD"));
  // The factory is installed at this point, yet an empty name must not reach it: the count stays
  // at 1.
  EXPECT_EQ(nullptr, archive.GetTexture(""));
  EXPECT_EQ(1, archive.GetTextureCount());

  // An unknown name goes to the factory, serves as both name and file name, and the result is
  // added to the map. A lookup therefore changes the archive and can raise its count, here from 1
  // to 2.
  qlTexture* made = archive.GetTexture("cars/red");
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(zorString("cars/red"), made->GetName());
  EXPECT_EQ(zorString("cars/red"), made->GetFileName());
  // The created texture is found again in another case; a second creation would give another
  // pointer and a count of 3.
  EXPECT_EQ(made, archive.GetTexture("CARS/RED"));
  EXPECT_EQ(2, archive.GetTextureCount());

  g_qlCreateNativeTexture = nullptr;  // no native textures: an unknown name stays unknown
  EXPECT_EQ(nullptr, archive.GetTexture("other"));
  EXPECT_EQ(2, archive.GetTextureCount());
  // Asking for creation directly also gives null without a factory, so callers have to check the
  // result.
  qlTexture* unmapped = archive.CreateTexture("x");
  EXPECT_EQ(nullptr, unmapped);
}

TEST_F(TextureArchiveTest, OwnershipOfAddedRemovedAndReplacedTextures) {
  qlTextureArchiveSimple* archive = new qlTextureArchiveSimple;
  RecordingTexture* a = new RecordingTexture("a");
  RecordingTexture* b = new RecordingTexture("b");
  RecordingTexture* a2 = new RecordingTexture("A");
  RecordingTexture* c = new RecordingTexture("c");
  archive->AddTexture(a);
  archive->AddTexture(b);
  archive->AddTexture(c);
  // "A" and "a" are one key. The map now leads to a2, while a stays owned by the archive, out of
  // reach by name but not by pointer.
  archive->AddTexture(a2);  // replaces a without deleting it
  EXPECT_EQ(0, RecordingTexture::s_destroyed);
  EXPECT_EQ(a2, archive->GetTexture("a"));

  // Removing hands the texture back to the caller without destroying it. Three names were mapped,
  // so two remain.
  archive->RemoveTexture(b);
  EXPECT_EQ(0, RecordingTexture::s_destroyed);
  EXPECT_EQ(2, archive->GetTextureCount());
  // Unlike a lookup, deleting an unknown name must not create it first: the one destruction
  // counted below is that of c.
  archive->DeleteTexture("unknown");
  archive->DeleteTexture("C");
  EXPECT_EQ(1, RecordingTexture::s_destroyed);
  archive->DeleteTexture(a);  // the replaced one: its name's entry is a2's and stays
  EXPECT_EQ(2, RecordingTexture::s_destroyed);
  EXPECT_EQ(a2, archive->GetTexture("a"));

  // Destroyed so far are c and a, so a2 brings the count to 3; b would make it 4 if the archive
  // still held it.
  delete archive;  // a2 only; b belongs to the caller now
  EXPECT_EQ(3, RecordingTexture::s_destroyed);
  delete b;
}

// Two names but three textures: "X" takes the entry of "x", and the archive still has to destroy
// both along with "y".
TEST_F(TextureArchiveTest, DeletingTheArchiveDeletesReplacedTextures) {
  qlTextureArchiveSimple* archive = new qlTextureArchiveSimple;
  archive->AddTexture(new RecordingTexture("x"));
  archive->AddTexture(new RecordingTexture("X"));
  archive->AddTexture(new RecordingTexture("y"));
  delete archive;
  EXPECT_EQ(3, RecordingTexture::s_destroyed);
}

TEST_F(TextureArchiveTest, IterationWrapsInNameOrder) {
  qlTextureArchiveSimple archive;
  // An empty archive has no first texture, so null gives null in both directions instead of
  // wrapping.
  EXPECT_EQ(nullptr, archive.GetNextTexture(nullptr));
  EXPECT_EQ(nullptr, archive.GetPreviousTexture(nullptr));
  RecordingTexture* b = new RecordingTexture("b");
  RecordingTexture* a = new RecordingTexture("A");
  RecordingTexture* c = new RecordingTexture("C");
  // Added as b, C, A, so neither the insertion order nor a case-sensitive order (A, C, b) would
  // pass; the expected order is A, b, C.
  archive.AddTexture(b);
  archive.AddTexture(c);
  archive.AddTexture(a);
  // Never added, so it has no place in the order and gives null both ways. It lives on the stack,
  // which an archive that deletes its textures could not accept.
  RecordingTexture stranger("zz");
  struct Case {
    const qlTexture* from;
    const qlTexture* next;
    const qlTexture* previous;
  } cases[] = {
      {nullptr, a, a},  // null asks for the first in both directions
      {a, b, c},
      {b, c, a},
      {c, a, b},
      {&stranger, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.next, archive.GetNextTexture(k.from));
    EXPECT_EQ(k.previous, archive.GetPreviousTexture(k.from));
  }
}

TEST_F(TextureArchiveTest, LoadUnloadAndOptions) {
  qlTextureArchiveSimple archive;
  RecordingTexture* a = new RecordingTexture("a");
  RecordingTexture* b = new RecordingTexture("b");
  b->MarkLoaded();
  archive.AddTexture(a);
  archive.AddTexture(b);
  archive.LoadTextures(7);
  // Only a goes through a load, which shows that LoadTextures skips a texture already marked as
  // loaded.
  EXPECT_EQ(1u, RecordingTexture::s_loads.size());  // b was loaded already
  EXPECT_TRUE(a->IsLoaded());
  archive.UnloadTextures(0);
  EXPECT_FALSE(a->IsLoaded());
  EXPECT_FALSE(b->IsLoaded());
  EXPECT_EQ(0, archive.GetTotalMemorySize());
  EXPECT_TRUE(archive.GetOption(qlTextureArchive::Option_LoadTextures));
  archive.SetOption(qlTextureArchive::Option_LoadTextures, false);
  EXPECT_FALSE(g_hackLoadTextures);
  // The option writes through to this global, which the fixture does not reset; left false, it
  // would carry over into later tests.
  g_hackLoadTextures = true;
}

TEST_F(TextureArchiveTest, DeferredLoadingGoesDirectoryByDirectory) {
  qlTexture::LoadDeferredTextures();  // nothing queued: nothing happens
  EXPECT_TRUE(RecordingTexture::s_loads.empty());

  qlTexture::SetLoadingMode(qlTextureLoadingMode_Deferred);
  RecordingTexture t1("1", "zeta"), t2("2", "Alpha"), t3("3", "mid"), t4("4", "beta"), t5("5", "gone");
  RecordingTexture* gone = new RecordingTexture("6", "gone");
  // The directory is noted when a texture is queued, not when it is loaded, so each change below
  // applies only to the textures added after it.
  bqDirectory::Set("/cars/");
  qlTexture::AddToDeferredList(&t1);
  qlTexture::AddToDeferredList(gone);
  bqDirectory::Set("/Anim/");
  qlTexture::AddToDeferredList(&t2);
  qlTexture::AddToDeferredList(&t3);
  bqDirectory::Set("/CARS/");
  qlTexture::AddToDeferredList(&t4);
  // A texture that is already loaded causes no load, whether it is queued or not: "gone" is
  // missing from the list below.
  t5.MarkLoaded();
  qlTexture::AddToDeferredList(&t5);
  // The queue holds plain pointers, so a texture destroyed while waiting has to leave it, or the
  // load pass would use freed memory.
  delete gone;  // takes itself off the queue
  bqDirectory::Set("/elsewhere/");
  // Items are sorted by directory, then by file name: beta comes before zeta although zeta was
  // queued first, and "/CARS/" and "/cars/" count as one directory.
  qlTexture::LoadDeferredTextures();
  // Equal directories ignoring case sort together; each item loads from its own.
  EXPECT_EQ((std::vector<zorString>{"/Anim/Alpha", "/Anim/mid", "/CARS/beta", "/cars/zeta"}), RecordingTexture::s_loads);
  // The pass visits other directories but has to return to the one it started in, with no extra
  // level left on the directory stack.
  EXPECT_EQ(zorString("/elsewhere/"), bqDirectory::Get());
  EXPECT_EQ(1u, bqDirectory::Depth());

  RecordingTexture::s_loads.clear();
  qlTexture::LoadDeferredTextures();  // the queue was emptied
  EXPECT_TRUE(RecordingTexture::s_loads.empty());
}

}  // namespace

// The movie items: the preview's still images, its delayed looping movie and
// its deletion; the full-screen movie's path, its end and its skipping.
#include <map>

#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "shell/SH_BootStrapDemo.h"
#include "tests/ui/movie/movie_fixture.h"
#include "ui/UI_ItemFMV.h"

using namespace mpegtest;

namespace {

// Textures by name, one each, counted out and in.
struct NamedTextures : qlTextureArchive {
  qlTexture* GetTexture(const char* name) override {
    auto it = loaded.find(name);
    if (it == loaded.end()) it = loaded.emplace(name, new qlTextureNative_Playstation2(0xFF000000u)).first;
    return it->second;
  }
  void DeleteTexture(qlTexture*) override {}
  void DeleteTexture(const char* name) override {
    auto it = loaded.find(name);
    if (it == loaded.end()) return;
    delete it->second;
    loaded.erase(it);
    ++deleted;
  }
  void AddTexture(qlTexture*) override {}
  void RemoveTexture(qlTexture*) override {}
  qlTexture* CreateTexture(const char*) override { return nullptr; }
  std::map<std::string, qlTexture*> loaded;
  int deleted = 0;
};

class NamedScreen : public RecordingScreen {
 public:
  explicit NamedScreen(const char* name) : m_ownName(name) { Initialise(nullptr, &m_ownName); }
  zorString m_ownName;
};

struct ArchiveInstalled {
  NamedTextures archive;
  qlTextureArchive* saved = qlTextureArchive::s_instance;
  ArchiveInstalled() { qlTextureArchive::s_instance = &archive; }
  ~ArchiveInstalled() { qlTextureArchive::s_instance = saved; }
};

}  // namespace

TEST_F(MovieTest, PreviewShowsTheStillThenTheLoopingMovieAfterOneSecond) {
  Put("ui/pregame/fmv/8.m2v", Encode(32, 32, 3));
  ArchiveInstalled textures;
  uiItemFMV item;
  ASSERT_TRUE(item.LoadResources());
  EXPECT_EQ(textures.archive.loaded.size(), 17u);  // index 9 shares index 1's image
  EXPECT_EQ(item.GetStill(9), item.GetStill(1));
  EXPECT_EQ(item.GetStill(8), textures.archive.GetTexture("ui/pregame/tracks/RSM"));
  item.ExecTransition_MoveIn();
  item.SetTrackImage(8);
  EXPECT_EQ(item.GetMoviePath(), "ui/pregame/fmv/8.m2v");
  EXPECT_FLOAT_EQ(item.GetDelay(), 1.0f);
  item.Update(0.5f);
  EXPECT_EQ(item.GetStream(), nullptr);
  EXPECT_FALSE(item.IsMovieOn());
  item.Update(0.5f);  // run down to exactly zero
  ASSERT_NE(item.GetStream(), nullptr);
  EXPECT_TRUE(item.IsMovieOn());
  EXPECT_TRUE(item.GetStream()->IsLooping());
  EXPECT_FALSE(g_waitForEvenVsync);  // the item clears it; the stream sets it per picture
  // A track without a movie: the stream goes at once, the still shows.
  item.SetTrackImage(9);
  EXPECT_EQ(item.GetStream(), nullptr);
  EXPECT_TRUE(fmvSystem::Streams().empty());
  EXPECT_FLOAT_EQ(item.GetDelay(), -1.0f);
  EXPECT_TRUE(item.GetMoviePath().empty());
  ASSERT_TRUE(item.UnloadResources());
  EXPECT_EQ(textures.archive.deleted, 17);
}

TEST_F(MovieTest, PreviewLeavesItsStreamToTheShutDownWhileTheDemoEnds) {
  Put("ui/pregame/fmv/8.m2v", Encode(32, 32, 2));
  uiItemFMV item;
  item.SetTrackImage(8);
  item.Update(1.5f);
  ASSERT_NE(item.GetStream(), nullptr);
  shBootStrapDemo::GetInstance()->SetEnding(true);
  item.SetTrackImage(3);
  item.ExecTransition_MoveOut();
  shBootStrapDemo::GetInstance()->SetEnding(false);
  EXPECT_NE(item.GetStream(), nullptr);
  EXPECT_EQ(fmvSystem::Streams().size(), 1u);
  item.ExecTransition_MoveOut();
  EXPECT_EQ(item.GetStream(), nullptr);
  EXPECT_TRUE(fmvSystem::Streams().empty());
}

TEST_F(MovieTest, FullScreenMovieTakesItsRegionsFileAndEndsOnSelectOrAtOnceOnIntroFMV) {
  struct Case {
    const char* screen;
    int broadcast;
    bool pal60;
    const char* path;
  };
  const Case cases[] = {
      {"IntroFMV", 1, false, "ui/intro/fmv/pLogo.pss"},
      {"Credits", 1, true, "ui/intro/fmv/nLogo.pss"},
      {"Credits", 0, false, "ui/intro/fmv/nLogo.pss"},
  };
  PutSource("data/region.txt", "region.txt");
  reRegionAndBroadcast region;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    region.m_broadcast = c.broadcast;
    region.m_pal60Hz = c.pal60;
    NamedScreen screen(c.screen);
    uiItemFullScreenFMV item;
    zorString name("movie");
    item.Initialise(&screen, &name);
    item.SetMovieFilename("Logo");
    // No stream while the demo ends: the path and the ending are the item's.
    shBootStrapDemo::GetInstance()->SetEnding(true);
    item.ExecTransition_MoveIn();
    shBootStrapDemo::GetInstance()->SetEnding(false);
    EXPECT_EQ(item.GetPath(), c.path);
    EXPECT_EQ(item.GetStream(), nullptr);
    EXPECT_EQ(item.ProcessInput(zdInput(1), zdPlayer(1)), nullptr);
    item.Update(0.02f);
    const bool intro = std::string(c.screen) == "IntroFMV";
    EXPECT_EQ(item.IsFinished(), intro);
    if (!intro) EXPECT_EQ(item.ProcessInput(zdInput(1), zdPlayer(1)), nullptr);
    item.ProcessInput(zdInput(5), zdPlayer(1));
    EXPECT_TRUE(item.IsFinished());
  }
}

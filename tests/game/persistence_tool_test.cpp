// z8tool icon-build, icon-dump and persistence: the save icon from its
// sources and from the built disc, and the facade driven by scripts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "z8_run.h"

namespace {

// Runs the z8tool program as a user would and judges it by exit status and printed text. Each test
// gets its own folder under /tmp, where Disc lays out a small game disc with a freshly built icon
// and Run writes a script for the persistence command. The tests build and dump the icon, drive
// the facade through scripts with and without a card, and finally repeat the basics on the
// complete data disc. A facade is made before a script's first line is carried out, so every
// script needs a disc with the icon on it.
class PersistenceTool : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/z8persisttoolXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  // A disc holding the card modules and the icon built from our sources.
  std::string Disc(std::string* output) {
    // Checks in here use EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value. The path is returned even when a step failed.
    const std::string disc = m_dir + "/disc";
    const std::string game = disc + "/Z8_DEMO";
    EXPECT_EQ(0, std::system(("mkdir -p '" + game + "/IOP' '" + game + "/memcard' && cp '" Z8_SOURCE_DIR
                              "/data/Z8_DEMO/IOP/MCMAN.IRX' '" Z8_SOURCE_DIR "/data/Z8_DEMO/IOP/MCSERV.IRX' '" +
                              game + "/IOP/'")
                                 .c_str()));
    EXPECT_EQ(0, z8RunTool("icon-build '" Z8_SOURCE_DIR "/data/src/card/slime1.obj' '" Z8_SOURCE_DIR
                           "/data/src/card/slime1.png' '" + game + "/memcard/slime1.ico'",
                           output))
        << *output;
    return disc;
  }
  int Run(const std::string& script, const std::string& options, std::string* output) {
    const std::string path = m_dir + "/script.txt";
    // The temporary stream is closed at the end of this statement, so the tool finds the whole
    // script on disc. Each call replaces the previous script.
    std::ofstream(path) << script;
    return z8RunTool("persistence '" + path + "' " + options, output);
  }

  std::string m_dir;
};

TEST_F(PersistenceTool, IconFromOurSourcesAndRefusals) {
  std::string out;
  Disc(&out);
  // 128 x 128 at 16 bits makes 32,768 bytes of texture, the figure behind the cut-file check
  // further down.
  EXPECT_NE(std::string::npos, out.find("376 triangles, texture 128 x 128 16-bit")) << out;
  ASSERT_EQ(0, z8RunTool("icon-dump '" + m_dir + "/disc/Z8_DEMO/memcard/slime1.ico' --texture-png '" + m_dir +
                             "/t.png' --draw-png '" + m_dir + "/d.png'",
                         &out))
      << out;
  // The icon stores three vertices for each triangle without sharing them: 376 * 3 = 1128.
  for (const char* line : {"header: magic 0x00010000, shapes 1, texture type 0x07, 1.00\n",
                           "vertices 1128 (376 triangles)", "frames 1\nframe 0: shape 0, keys 1\n",
                           "texture 128 x 128 16-bit\n"})
    EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
  EXPECT_EQ(0, access((m_dir + "/d.png").c_str(), R_OK));

  // A texture of another size; a file that is not an icon; a cut one.
  EXPECT_EQ(1, z8RunTool("icon-build '" Z8_SOURCE_DIR "/data/src/card/slime1.obj' '" Z8_SOURCE_DIR
                         "/data/src/textures/flag.png' '" + m_dir + "/x.ico'",
                         &out));
  EXPECT_NE(std::string::npos, out.find("must be 128 x 128")) << out;
  EXPECT_EQ(1, z8RunTool("icon-dump '" Z8_SOURCE_DIR "/data/src/card/slime1.png'", &out));
  EXPECT_NE(std::string::npos, out.find("not an icon file")) << out;
  std::string bytes;
  {
    std::ifstream in(m_dir + "/disc/Z8_DEMO/memcard/slime1.ico", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The texture comes last in the file, so dropping two bytes leaves 32,768 - 2 = 32,766 of it,
  // and the message must name that number.
  std::ofstream(m_dir + "/cut.ico", std::ios::binary) << bytes.substr(0, bytes.size() - 2);
  EXPECT_EQ(1, z8RunTool("icon-dump '" + m_dir + "/cut.ico'", &out));
  EXPECT_NE(std::string::npos, out.find("32766 texture bytes")) << out;
}

TEST_F(PersistenceTool, ScriptsAsTheShellMakesTheFacade) {
  std::string out;
  const std::string disc = Disc(&out);
  const std::string root = "--data-root '" + disc + "'";
  ASSERT_EQ(0, std::system(("mkdir -p '" + m_dir + "/cards'").c_str()));
  // The empty string leaves the card option out. Both rounds expect the same text, since the queue
  // does not depend on a card being there.
  for (const std::string& cards : {std::string(), " --memory-card '" + m_dir + "/cards'"}) {
    SCOPED_TRACE(cards.empty() ? "no card" : "card folder");
    // The record line sets bytes 0 and 2 of slot 1, and params then arms the auto-save. Auto-save,
    // ghost and format fill the three usable places, so the auto-load that follows is dropped.
    ASSERT_EQ(0, Run("record 1 1 1\nparams 1 1\nautosave\nghost 4\nformat 0\nautoload\nslot 1\nflush\n", root + cards,
                     &out))
        << out;
    EXPECT_NE(std::string::npos, out.find("params 1 1: record 01 00 01 00 00 00 00 00 00 00 state=3")) << out;
    // The numbers in brackets are the waiting tasks in order: 2 auto-save, 3 ghost, 4 format.
    EXPECT_NE(std::string::npos, out.find("format 0: state=3 status=0 queued=3 (2 3 4) message=0")) << out;
    EXPECT_NE(std::string::npos, out.find("autoload: state=3 status=0 queued=3 (2 3 4)")) << out;
    EXPECT_NE(std::string::npos, out.find("dropped")) << out;
    EXPECT_NE(std::string::npos, out.find("slot 1: \"2\" record 01 00 01")) << out;
    EXPECT_NE(std::string::npos, out.find("flush: state=3 status=0 queued=0 message=0")) << out;
  }
  // Once switched off, the state is 4 and the three requests are not queued, which is why the
  // closing line shows queued=0 without an update or flush. Slot 7 is harmless here because the
  // name lookup accepts a bad number.
  ASSERT_EQ(0, Run("disable\nautosave\nautoload\nghost 1\ncheck on\nmessage\nslot 7\n", root, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("check on: slots to check 2 state=4")) << out;
  EXPECT_NE(std::string::npos, out.find("slot 7: \"not a slot\" state=4")) << out;
  EXPECT_NE(std::string::npos, out.find("\npersistence state=4 status=0 queued=0\n")) << out;

  // Format needs a slot number. The error names the script line, 2, and the exit status is 1.
  EXPECT_EQ(1, Run("autosave\nformat\n", root, &out));
  EXPECT_NE(std::string::npos, out.find("script.txt:2: cannot read \"format\"")) << out;
  // A fatal stop inside the facade must also reach the caller as exit status 1 with its message.
  EXPECT_EQ(1, Run("params 2 1\n", root, &out));
  EXPECT_NE(std::string::npos, out.find("SetMetaGameAutoSaveParameters -- no slot 2")) << out;
  // Removed last, because the earlier runs need the icon. The script that follows would do
  // nothing, so the failure comes from making the facade.
  std::remove((disc + "/Z8_DEMO/memcard/slime1.ico").c_str());
  EXPECT_EQ(1, Run("flush\n", root, &out));
  EXPECT_NE(std::string::npos, out.find("peGamePersistence - couldn't preload \"memcard/slime1.ico\"")) << out;
}

TEST_F(PersistenceTool, TheBuiltDiscCarriesTheIconAndStartsTheFacade) {
  std::string out;
  const std::string disc = z8DataDisc(m_dir, &out);
  // An empty path means the disc could not be made; the output then says why.
  ASSERT_FALSE(disc.empty()) << out;
  ASSERT_EQ(0, z8RunTool("icon-dump --data-root '" + disc + "' memcard/slime1.ico", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("vertices 1128 (376 triangles)")) << out;
  // Nothing was requested, so update and flush work on an empty ring and the state stays at its
  // initial 1.
  ASSERT_EQ(0, Run("update\nflush\n", "--data-root '" + disc + "'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("\npersistence state=1 status=0 queued=0\n")) << out;
}

}  // namespace

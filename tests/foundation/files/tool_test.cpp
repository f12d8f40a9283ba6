// z8tool's file commands, run as a program over fixtures: what they show is
// what the game's classes see.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_ZipWriter.h"
#include "foundation/BQ_Serialiser.h"
#include "tests/z8_run.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
const std::string c_fixtures = std::string(Z8_TEST_DIR) + "/fixtures";

// Runs z8tool with arguments (quoted by the caller); output and exit status.
int Tool(const std::string& arguments, std::string* output) {
  // The shell applies redirections from left to right. With 2>&1 placed before the arguments, a
  // 2>'file' inside them comes later and wins, which is what ToolApart relies on. Moved to the
  // end, it would send the errors back into the output.
  return z8RunCommand("'" + c_tool + "' 2>&1 " + arguments, output);
}

class ToolTest : public FilesTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so a tool that was not built gives
  // one clear message per test.
  void SetUp() override {
    FilesTest::SetUp();
    if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  }
  // Runs z8tool keeping its standard output and standard error apart.
  int ToolApart(const std::string& arguments, std::string* out, std::string* err) {
    // The errors go through a file in the test's own folder, which is read back after the command
    // has ended.
    const std::string errors = m_root + "/stderr.txt";
    const int status = Tool(arguments + " 2>'" + errors + "'", out);
    *err = ReadHostFile(errors);
    return status;
  }
  bool Exists(const std::string& relative) { return access((m_root + "/" + relative).c_str(), F_OK) == 0; }
};

TEST_F(ToolTest, ZipListAndCatOfAStandardToolArchive) {
  std::string out;
  ASSERT_EQ(0, Tool("zip-list '" + c_fixtures + "/dd.zip'", &out)) << out;
  // The columns are method, packed size, unpacked size and name. A stored member has the same size
  // twice, while BIG.TXT shrinks from 52603 to 11200 bytes.
  EXPECT_NE(std::string::npos, out.find("stored          768        768  DATA/RAW.BIN")) << out;
  EXPECT_NE(std::string::npos, out.find("deflate       11200      52603  DATA/SUB/BIG.TXT")) << out;
  EXPECT_NE(std::string::npos, out.find("deflate          22         24  UI/INTRO.TXT")) << out;
  EXPECT_NE(std::string::npos, out.find("3 files")) << out;
  // With --text each CR LF comes out as a single LF; the next call, without it, returns the bytes
  // as they are.
  ASSERT_EQ(0, Tool("zip-cat '" + c_fixtures + "/std.zip' UI/Intro.txt --text", &out));
  EXPECT_EQ("line one\nline two\nlast", out);
  // Four backslashes in the source are two for the shell, which passes one on: the tool gets
  // ui\intro.txt. A backslash therefore works as a slash, and case does not matter.
  ASSERT_EQ(0, Tool("zip-cat '" + c_fixtures + "/std.zip' ui\\\\intro.txt", &out));
  EXPECT_EQ("line one\r\nline two\r\nlast", out);
  // Exit status 1 means the command ran and failed; 2 means it was called wrongly, here without an
  // archive.
  EXPECT_EQ(1, Tool("zip-cat '" + c_fixtures + "/std.zip' nothing.txt", &out));
  EXPECT_EQ(2, Tool("zip-cat", &out));
}

TEST_F(ToolTest, DamagedArchiveGivesTheGameError) {
  const std::string bytes = ReadHostFile(c_fixtures + "/std.zip");
  // A zip keeps its directory at the end, so the first 3000 bytes hold members but no directory to
  // find them by.
  Put("cut.zip", bytes.substr(0, 3000));
  std::string out;
  EXPECT_EQ(1, Tool("zip-list '" + m_root + "/cut.zip'", &out));
  // The game's message names the file from the data root, not by its host path.
  EXPECT_NE(std::string::npos, out.find("Failed to find header signature for /cut.zip")) << out;
}

TEST_F(ToolTest, ZipBuildRoundTrip) {
  Put("src/a.txt", "alpha\r\n");
  Put("src/sub/b.bin", std::string(4000, 'b'));
  std::string out;
  ASSERT_EQ(0, Tool("zip-build '" + m_root + "/Z8_DEMO/built.zip' '" + m_root + "/src'", &out)) << out;
  bqZipArchive archive("built.zip", "");
  ASSERT_TRUE(archive.IsArchiveOpen());
  bqSetFileSources(0);
  bqFile f;
  ASSERT_TRUE(f.Open("a.txt", "r"));
  // Mode "r" turns CR LF into LF, so the 7 bytes on disk read as 6. The binary open below returns
  // the bytes unchanged.
  EXPECT_EQ("alpha\n", ReadAll(f));
  ASSERT_TRUE(f.Open("SUB/B.BIN", "rb"));
  EXPECT_EQ(std::string(4000, 'b'), ReadAll(f));
  ASSERT_EQ(0, Tool("zip-list '" + m_root + "/Z8_DEMO/built.zip'", &out));
  // Seven bytes are kept stored, while the 4000 equal bytes of the other member are deflated.
  // Names are listed in upper case.
  EXPECT_NE(std::string::npos, out.find("stored            7          7  A.TXT")) << out;
  EXPECT_NE(std::string::npos, out.find("deflate")) << out;
}

TEST_F(ToolTest, BuildDataLaysOutTheDisc) {
  Put("src/README.md", "not copied");
  // LOOSE lists what stays outside the archive: a file by name, a folder with a slash at the end,
  // and '#' for comments.
  Put("src/LOOSE", "# loose ones\nz8.ini\nmovies/\n");
  Put("src/z8.ini", "[Common]\n");
  Put("src/movies/intro.pss", "movie");
  Put("src/ui/intro.txt", "intro");
  Put("src/Z8_DEMO/IOP/LIBSD.IRX", "module");
  Put("src/disc/SYSTEM.CNF", "boot");
  std::string out;
  ASSERT_EQ(0, Tool("build-data '" + m_root + "/src' '" + m_root + "/out'", &out)) << out;
  // Loose entries land under Z8_DEMO, the source's own Z8_DEMO folder keeps its place, and what is
  // in disc/ goes to the top of the output.
  EXPECT_EQ("[Common]\n", ReadHostFile(m_root + "/out/Z8_DEMO/z8.ini"));
  EXPECT_EQ("movie", ReadHostFile(m_root + "/out/Z8_DEMO/movies/intro.pss"));
  EXPECT_EQ("module", ReadHostFile(m_root + "/out/Z8_DEMO/IOP/LIBSD.IRX"));
  EXPECT_EQ("boot", ReadHostFile(m_root + "/out/SYSTEM.CNF"));
  // The README would read as "not copied" had it been shipped; an empty result stands for its
  // absence.
  EXPECT_EQ("", ReadHostFile(m_root + "/out/Z8_DEMO/README.md"));

  // The game at start-up: the archive under its root, read by name.
  pfSetDataRoot((m_root + "/out").c_str());
  bqZipArchive archive("Z8Data.zip", "");
  ASSERT_TRUE(archive.IsArchiveOpen());
  EXPECT_EQ("INTRO.TXT", archive.GetFirstFileName());
  // One name and then an empty one: the archive has a single member, so neither the loose files
  // nor the README nor the LOOSE list were packed.
  EXPECT_EQ("", archive.GetNextFileName());
  bqSetFileSources(0);
  bqFile f;
  ASSERT_TRUE(f.Open("UI/INTRO.TXT", "rb"));
  EXPECT_EQ("intro", ReadAll(f));
}

// The archive tools refuse names the game's reader would refuse, and write
// nothing then; a name with two dots in it is only a name.
TEST_F(ToolTest, ArchiveToolsRefuseNamesTheGameCannotRead) {
  // Each part stays below the usual 255-character limit of a host file name, so the file can be
  // created; it is the joined name that is too long.
  const std::string longName = std::string(200, 'd') + "/" + std::string(100, 'f');  // 301 characters
  Put("src/ok.txt", "ok");
  Put("src/" + longName, "long");
  std::string out, err;
  EXPECT_EQ(1, ToolApart("zip-build '" + m_root + "/built.zip' '" + m_root + "/src'", &out, &err));
  EXPECT_NE(std::string::npos, err.find("longer than 255 characters")) << err;
  // The failed command must leave no archive behind, not even a partial one.
  EXPECT_FALSE(Exists("built.zip"));
  EXPECT_EQ(1, ToolApart("build-data '" + m_root + "/src' '" + m_root + "/out'", &out, &err));
  EXPECT_NE(std::string::npos, err.find("longer than 255 characters")) << err;
  EXPECT_FALSE(Exists("out/Z8_DEMO/Z8Data.zip"));

  // Uses a fresh source folder, because the overlong name is still lying in src.
  Put("data/ui/v1..2.txt", "two dots");
  ASSERT_EQ(0, ToolApart("build-data '" + m_root + "/data' '" + m_root + "/out'", &out, &err)) << err;
  ASSERT_EQ(0, ToolApart("zip-cat '" + m_root + "/out/Z8_DEMO/Z8Data.zip' UI/V1..2.TXT", &out, &err)) << err;
  EXPECT_EQ("two dots", out);
}

// Member names as stored, from the archive's central directory.
std::vector<std::string> StoredNames(const std::string& zip) {
  std::vector<std::string> names;
  // Looks for the signature of a directory entry. The fixed part of an entry is 46 bytes and the
  // name follows it, so an entry cut short by the end of the file is passed over.
  for (size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos && at + 46 <= zip.size(); ++at) {
    // The name length is two bytes, low byte first: 0x0C 0x01 would be 12 + 256 = 268. The casts
    // to uint8_t keep bytes above 127 from turning negative.
    const size_t length = size_t(uint8_t(zip[at + 28])) | size_t(uint8_t(zip[at + 29])) << 8;
    names.push_back(zip.substr(at + 46, length));
  }
  return names;
}

// Extracted as loose folders on a case-sensitive file system, two spellings
// of one folder would be two folders: build-data refuses them, naming both.
TEST_F(ToolTest, BuildDataRefusesNamesThatDifferOnlyInCase) {
  // Three kinds of clash: a top folder, a folder further down, and the file name itself. Both
  // spellings have to exist side by side, so the host file system must tell case apart.
  struct Case {
    const char* first;
    const char* second;
    const char* message;
  } cases[] = {
      {"Metagame/a.txt", "metagame/b.txt", "differ only in the case of their folder"},
      {"UI/menus/a.txt", "UI/Menus/b.txt", "differ only in the case of their folder UI/"},
      {"Strings/a.txt", "Strings/A.TXT", "differ only in case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    std::string out, err;
    // Clears the files of the previous case, which would otherwise be packed too and could clash
    // in their own way.
    ASSERT_EQ(0, z8RunCommand("rm -rf '" + m_root + "/src' '" + m_root + "/out'", &out));
    Put(std::string("src/") + c.first, "1");
    Put(std::string("src/") + c.second, "2");
    EXPECT_EQ(1, ToolApart("build-data '" + m_root + "/src' '" + m_root + "/out'", &out, &err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_NE(std::string::npos, err.find(c.first)) << err;
    EXPECT_NE(std::string::npos, err.find(c.second)) << err;
    EXPECT_FALSE(Exists("out/Z8_DEMO/Z8Data.zip"));
  }
}

// The shipped disc's archive holds one spelling of every folder.
TEST_F(ToolTest, ShippedArchiveSpellsEachFolderOnce) {
  std::string out;
  const std::string disc = z8DataDisc(m_root, &out);
  ASSERT_FALSE(disc.empty()) << out;
  const std::vector<std::string> names = StoredNames(ReadHostFile(disc + "/Z8_DEMO/Z8Data.zip"));
  ASSERT_FALSE(names.empty());
  // Maps each folder path in upper case to the spelling met first.
  std::map<std::string, std::string> spelling;
  for (const std::string& name : names) {
    // Takes each leading part of the path in turn: UI/Menus/a.txt gives UI, then UI/Menus.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string key = name.substr(0, slash);
      for (char& ch : key) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      // emplace does not replace an entry that is already there, so known.first points at the
      // first spelling and any later one is compared with it.
      const auto known = spelling.emplace(key, name.substr(0, slash));
      EXPECT_EQ(known.first->second, name.substr(0, slash)) << name;
    }
  }
  // Proves that the loop saw folders at all; with none in the names, the comparisons above would
  // pass without checking anything.
  EXPECT_EQ(1u, spelling.count("METAGAME"));
}

// A link to a folder is not followed: a link back up made an archive of ever
// longer names.
TEST_F(ToolTest, ZipBuildDoesNotFollowLinksToFolders) {
  Put("src/a.txt", "a");
  Put("src/sub/b.txt", "b");
  // The target is relative to the link's own folder, so src/sub/up leads back to src. Following it
  // would give sub/up/sub/up and so on.
  ASSERT_EQ(0, symlink("..", (m_root + "/src/sub/up").c_str()));
  ASSERT_EQ(0, symlink("b.txt", (m_root + "/src/sub/c.txt").c_str()));  // a link to a file is the file
  std::string out, err;
  ASSERT_EQ(0, ToolApart("zip-build '" + m_root + "/built.zip' '" + m_root + "/src'", &out, &err)) << err;
  // The three are a.txt, sub/b.txt and sub/c.txt; the folder link adds none and is mentioned on
  // standard error.
  EXPECT_EQ(m_root + "/built.zip: 3 files\n", out);
  EXPECT_NE(std::string::npos, err.find("not followed")) << err;
}

// Trace lines and errors never mix with the bytes a command writes.
TEST_F(ToolTest, ZipCatWritesOnlyMemberBytesToStandardOutput) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "text to compress " + std::to_string(i);
  bqZipWriter w;
  w.AddFile("z.txt", text.data(), text.size(), bqZipWriter::c_methodDeflated);
  std::string bytes = w.Finish();
  // Skips the 30-byte local header, the 5 characters of z.txt and the first 10 bytes of packed
  // data, then overwrites 40 bytes from offset 45. Headers and directory stay whole, so the
  // archive opens and the failure comes from unpacking.
  for (int i = 0; i < 40; ++i) bytes[30 + 5 + 10 + i] = char(0xFF);  // a damaged stream
  Put("bad.zip", bytes);
  std::string out, err;
  EXPECT_EQ(1, ToolApart("zip-cat '" + m_root + "/bad.zip' z.txt", &out, &err));
  // Nothing is written, although the start of the packed data is undamaged.
  EXPECT_EQ("", out);
  EXPECT_NE(std::string::npos, err.find("ZIP error")) << err;
}

// data/src/ is read by the steps, never shipped; --check finds what is
// missing or lies where the game does not look for it.
TEST_F(ToolTest, BuildDataKeepsSourcesOffTheDiscAndChecksIt) {
  Put("src/LOOSE", "z8.ini\nloose.txt\n");
  Put("src/z8.ini", "[Common]\n");
  Put("src/loose.txt", "read from the archive, but listed loose");
  Put("src/ui/intro.txt", "intro");
  Put("src/ui/packed.txt", "read loose, but packed");
  // A folder no build step reads: the test is about shipping, not generating.
  Put("src/src/notes/ring.txt", "a generator source");
  Put("src/src/manifest.txt",
      "# a comment\n"
      "z8.ini          loose    required\n"
      "UI\\INTRO.TXT   archive  required   # either slash, any case\n"
      "ui/absent.txt   archive  optional\n"
      "ui/gone.txt     archive  required\n"
      "loose.txt       archive  required\n"
      "ui/packed.txt   loose    optional\n"
      "IOP/NONE.IRX    loose    required\n");
  std::string out, err;
  ASSERT_EQ(0, ToolApart("build-data '" + m_root + "/src' '" + m_root + "/out'", &out, &err)) << err;
  EXPECT_FALSE(Exists("out/src"));
  EXPECT_FALSE(Exists("out/Z8_DEMO/src"));
  ASSERT_EQ(0, ToolApart("zip-list '" + m_root + "/out/Z8_DEMO/Z8Data.zip'", &out, &err)) << err;
  EXPECT_EQ(std::string::npos, out.find("SRC/")) << out;
  // The two are ui/intro.txt and ui/packed.txt. The src folder and the LOOSE list are not packed.
  EXPECT_NE(std::string::npos, out.find("2 files")) << out;

  EXPECT_EQ(1, ToolApart("build-data --check '" + m_root + "/src' '" + m_root + "/out'", &out, &err));
  for (const char* listed : {"ui/gone.txt (", "loose.txt (", "ui/packed.txt (", "IOP/NONE.IRX ("})
    EXPECT_NE(std::string::npos, err.find(listed)) << listed << "\n" << err;
  EXPECT_NE(std::string::npos, err.find("loose.txt (" + m_root + "/src/src/manifest.txt:6): misplaced")) << err;
  // Being optional excuses a file for being absent, not for lying in the wrong place.
  EXPECT_NE(std::string::npos, err.find("ui/packed.txt (" + m_root + "/src/src/manifest.txt:7): misplaced")) << err;
  for (const char* fine : {"z8.ini (", "INTRO.TXT", "absent.txt"})
    EXPECT_EQ(std::string::npos, err.find(fine)) << fine << "\n" << err;
  // Two are absent though required (ui/gone.txt, IOP/NONE.IRX) and two misplaced, out of seven
  // entries; the comment line is not counted.
  EXPECT_NE(std::string::npos, err.find("4 of 7 files")) << err;

  // The check reads the manifest from the source folder each time, so a new one takes effect
  // without building the disc again.
  Put("src/src/manifest.txt", "z8.ini loose required\nui/intro.txt archive required\n");
  EXPECT_EQ(0, ToolApart("build-data --check '" + m_root + "/src' '" + m_root + "/out'", &out, &err)) << err;
  // An entry needs all three fields; with the last one left out, the check fails and names the
  // line.
  Put("src/src/manifest.txt", "z8.ini loose\n");
  EXPECT_EQ(1, ToolApart("build-data --check '" + m_root + "/src' '" + m_root + "/out'", &out, &err));
  EXPECT_NE(std::string::npos, err.find("manifest.txt:1: expected")) << err;
}

TEST_F(ToolTest, DumpsOfBothSerialiserForms) {
  bqBinaryGrowingOutputStream bin;
  {
    bqSerialiser s(bin);
    zorString info("track");
    s.BeginBlock("Header", &info);
    int version = 3506;
    s.Serialise(version);
    s.BeginBlock("Inner");
    zorString name("Monza");
    s.StringData(name);
    s.EndBlock();
    s.EndBlock();
  }
  Put("h.bin", bin.Bytes());
  std::string out;
  ASSERT_EQ(0, Tool("brem-dump '" + m_root + "/h.bin'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("~Header \"track\"")) << out;
  // The tool is given no types for the data, so it shows the bytes as what they could be, here an
  // int32 and further down a string.
  EXPECT_NE(std::string::npos, out.find("as int32: 3506")) << out;
  EXPECT_NE(std::string::npos, out.find("  ~Inner")) << out;
  EXPECT_NE(std::string::npos, out.find("starts with the string \"Monza\"")) << out;
  Put("text.bin", "not a brem file");
  EXPECT_EQ(1, Tool("brem-dump '" + m_root + "/text.bin'", &out));
  EXPECT_NE(std::string::npos, out.find("is not a binary file")) << out;

  ASSERT_EQ(0, Tool("text-dump '" + c_fixtures + "/sample.txt'", &out)) << out;
  // Labels are padded to 16 characters before the equals sign, and each level of nesting indents
  // by two more spaces.
  EXPECT_NE(std::string::npos, out.find("~Config \"main settings\"\n  Version          = 3\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  ~Child \"second\"\n    Id               = 8\n")) << out;
  EXPECT_EQ(1, Tool("text-dump '" + c_fixtures + "/missing_brace.txt'", &out));
  EXPECT_NE(std::string::npos, out.find("EndBlock: '}' expected in /missing_brace.txt")) << out;
}

// Nesting is bounded by the file's size only: the dumps must not recurse
// without limit.
TEST_F(ToolTest, DeeplyNestedBlocksDoNotExhaustTheStack) {
  const int deep = 200000;
  bqBinaryGrowingOutputStream bin;
  {
    bqSerialiser s(bin);
    for (int i = 0; i < deep; ++i) s.BeginBlock("A");
    for (int i = 0; i < deep; ++i) s.EndBlock();
  }
  Put("deep.bin", bin.Bytes());
  std::string out;
  // Exit status 0 is part of the check: blocks below level 64 are shown as plain data, which is
  // not an error. The failure text is cut to 2000 characters because the output could be huge.
  ASSERT_EQ(0, Tool("brem-dump '" + m_root + "/deep.bin'", &out)) << out.substr(0, 2000);
  EXPECT_NE(std::string::npos, out.find("nested deeper than 64, shown as data")) << out;

  bqTextStringOutputStream text;
  {
    bqSerialiser s(text);
    // 70 levels are just past the limit of 64, so the value V lies in the part that is skipped.
    for (int i = 0; i < 70; ++i) s.BeginBlock("A");
    int v = 1;
    s.TextLabel("V");
    s.Serialise(v);
    for (int i = 0; i < 70; ++i) s.EndBlock();
  }
  Put("deep.txt", text.Text());
  ASSERT_EQ(0, Tool("text-dump '" + m_root + "/deep.txt'", &out)) << out.substr(0, 2000);
  EXPECT_NE(std::string::npos, out.find("nested deeper than 64, skipped")) << out;

  std::string flat;
  // Opens 200000 blocks and closes none, so the skipping has to run to the end of the file and
  // report the missing brace there, again without recursing once per level.
  for (int i = 0; i < deep; ++i) flat += "~A\n{\n";
  Put("flat.txt", flat);
  EXPECT_EQ(1, Tool("text-dump '" + m_root + "/flat.txt'", &out));
  EXPECT_NE(std::string::npos, out.find("EndBlock: '}' expected")) << out;
}

}  // namespace

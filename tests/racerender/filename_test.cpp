// File-name parts: drive, directory, name and extension, and parts longer
// than their arrays.
#include <gtest/gtest.h>

#include <string>

#include "racerender/RE_Filename.h"

namespace {

// The drive runs through the first colon, the directory through the last slash of either kind, and
// the extension starts at the first dot after it, so "a.b/c" has none and "c:a:b.c" keeps a colon
// in its name.
TEST(Filename, SplitsIntoDriveDirectoryNameAndExtension) {
  const struct Case {
    const char* in;
    const char *drive, *directory, *name, *extension;
  } cases[] = {
      {"c:\\textures\\car.body.tm2", "c:", "\\textures\\", "car", ".body.tm2"},
      {"sky", "", "", "sky", ""},
      {"d:tracks/oval/", "d:", "tracks/oval/", "", ""},
      {"a.b/c", "", "a.b/", "c", ""},
      {"mixed\\dirs/x.y", "", "mixed\\dirs/", "x", ".y"},
      {"c:a:b.c", "c:", "", "a:b", ".c"},
      {".hidden", "", "", "", ".hidden"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const reFilename f(c.in);
    EXPECT_STREQ(c.drive, f.m_drive);
    EXPECT_STREQ(c.directory, f.m_directory);
    EXPECT_STREQ(c.name, f.m_name);
    EXPECT_STREQ(c.extension, f.m_extension);
  }
  const reFilename none(nullptr);
  EXPECT_STREQ("", none.m_name);
}

// Each part is cut on its own: the 300-letter directory also loses its closing slash, and the
// extension is still found behind the cut name.
TEST(Filename, PartsLongerThan255CharactersAreCut) {
  const std::string longName(400, 'n'), longDir(300, 'd');
  const reFilename f((longDir + "/" + longName + ".dtf").c_str());
  EXPECT_EQ(std::string(255, 'd'), f.m_directory);
  EXPECT_EQ(std::string(255, 'n'), f.m_name);
  EXPECT_STREQ(".dtf", f.m_extension);
}

}  // namespace

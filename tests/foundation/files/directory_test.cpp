#include <gtest/gtest.h>

#include "files_fixture.h"
#include "foundation/BQ_Directory.h"

namespace {

struct PathCase {
  const char* in;
  const char* out;
};

TEST(DirectorySimplify, Table) {
  const PathCase cases[] = {
      {"", ""},
      {".", ""},
      {"..", "../"},
      {"a\\b//c", "a/b/c/"},
      {"/a/./b/", "/a/b/"},
      {"/a/b/../c", "/a/c/"},
      {"../../a/", "../../a/"},
      {"../a/../../b/", "../../b/"},
      {"/ab./c/", "/abc/"},
      {"\\Z8_DEMO\\", "/Z8_DEMO/"},
      {"./././x", "x/"},
      {"a/b/c/../../d", "a/d/"},
      {"c:tmp", "c:tmp/"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(c.out, bqDirectory::Simplify(c.in)) << c.in;
}

TEST(DirectorySimplify, ClimbingAboveTheStartIsFatal) {
  EXPECT_FATAL(bqDirectory::Simplify("a/../../b/"), "Bad path: a/../../b/");
  EXPECT_FATAL(bqDirectory::Simplify("/../x"), "Bad path: /../x");
}

TEST(DirectoryCombine, Table) {
  struct Case {
    const char* base;
    const char* path;
    const char* out;
  };
  const Case cases[] = {
      {"/a/", "..", "/"},
      {"/a/", "", "/a/"},
      {"/a/b/", "c/d", "/a/b/c/d/"},
      {"/a/", "/abs/dir", "/abs/dir/"},
      {"/a/", "c:tmp", "c:tmp/"},
      {"/a/b", "../x", "/a/x/"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, bqDirectory::Combine(c.base, c.path)) << c.base << " + " << c.path;
  EXPECT_FATAL(bqDirectory::Combine("/", "../x"), "Bad path: /\\.\\./x/");
}

class DirectoryStack : public ::testing::Test {
 protected:
  void SetUp() override { bqDirectory::ResetForTesting(); }
};

TEST_F(DirectoryStack, RootAndInitialDirectory) {
  EXPECT_EQ("/", bqDirectory::Get());
  EXPECT_TRUE(bqDirectory::SetRoot("\\Z8_DEMO\\"));
  EXPECT_EQ("/Z8_DEMO", bqDirectory::GetRoot());
  EXPECT_EQ("/Z8_DEMO/", bqDirectory::GetRoot() + bqDirectory::Get());
}

TEST_F(DirectoryStack, PushAndPop) {
  EXPECT_TRUE(bqDirectory::Push("data"));
  EXPECT_TRUE(bqDirectory::Push("sub"));
  EXPECT_EQ("/data/sub/", bqDirectory::Get());
  EXPECT_EQ("/data/", bqDirectory::Pop());
  EXPECT_EQ("/", bqDirectory::Pop());
  EXPECT_EQ(1u, bqDirectory::Depth());
  EXPECT_FATAL(bqDirectory::Pop(), "bqDirectory::Pop\\(\\) no directory pushed");
}

TEST_F(DirectoryStack, AbsoluteAndDrivePaths) {
  bqDirectory::Push("data");
  bqDirectory::Push("/abs/dir");
  EXPECT_EQ("/abs/dir/", bqDirectory::Get());
  bqDirectory::Push("c:tmp");
  EXPECT_EQ("c:tmp/", bqDirectory::Get());
  bqDirectory::Pop();
  bqDirectory::Pop();
  EXPECT_EQ("/data/", bqDirectory::Get());
  bqDirectory::Set("..");
  EXPECT_EQ("/", bqDirectory::Get());
}

}  // namespace

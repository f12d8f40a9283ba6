// Video memory: placement rules, the layout handler, partitions, the trace
// lines and the refusal of a range outside its partition.
#include <string>

#include <fstream>
#include <sstream>

#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/ps2/QL_VideoMemoryLayout.h"
#include "ps2_test_util.h"

namespace {

// Places objects in a 4 MB root partition and checks the ranges they get, the events and trace
// lines that follow and the fatal errors for a range that does not fit. Objects are built with new
// and handed to a partition, which owns them, so deleting the root cleans up a whole case. Place
// is the usual way in: it names and allocates an object, under user unless told otherwise. Trace
// text collects in this static string because the output hook is set to lambdas without captures.
// The last cases build the same kind of tree from a text description.
std::string s_trace;

class VideoMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_trace.clear();
    root = new qlVideoMemoryPartition(nullptr);
    user = new qlVideoMemoryPartition(root);
    user->SetName("User");
  }
  void TearDown() override {
    // Takes user and everything placed below it along. The hook is cleared so that later cases do
    // not write to it.
    delete root;
    g_qlVideoMemoryTraceOutput = nullptr;
  }
  qlVideoMemoryObject* Place(const char* name, int size, qlVideoMemoryObject* reference, int placement, int flags,
                             qlVideoMemoryPartition* in = nullptr) {
    // The constructor adds the object to its partition, so the pointer is returned for looking at
    // and not for deleting. The name is set before Allocate, since errors and layout events quote
    // it.
    qlVideoMemoryObject* o = new qlVideoMemoryObject(in ? in : user);
    o->SetName(name);
    o->Allocate(size, qlVideoObjectAllocationContext(reference, placement, flags));
    return o;
  }
  static std::pair<int, int> Range(const qlVideoMemoryObject* o) {
    return {o->GetMemoryRange().start, o->GetMemoryRange().end};
  }
  qlVideoMemoryPartition* root;
  qlVideoMemoryPartition* user;
};

TEST_F(VideoMemoryTest, PlacementRules) {
  EXPECT_EQ(std::make_pair(0, 0x400000), Range(root));
  EXPECT_EQ(std::make_pair(0, 0x400000), Range(user));
  EXPECT_EQ(0, root->GetDepth());
  EXPECT_EQ(1, user->GetDepth());
  EXPECT_EQ(zorString("root"), root->GetName());

  // 1000 bytes round up to four blocks of 256, which is 1024.
  qlVideoMemoryObject* a = Place("a", 1000, nullptr, 3, 0);  // packs from the start, on blocks
  EXPECT_EQ(std::make_pair(0, 1024), Range(a));
  // Without a reference, the object goes after the previous one in the partition.
  qlVideoMemoryObject* b = Place("b", 10, nullptr, 3, 0);
  EXPECT_EQ(std::make_pair(1024, 1280), Range(b));
  // The start moves up from 1280 to the next 8192, and the size grows to a whole page as well.
  qlVideoMemoryObject* c = Place("c", 1000, nullptr, 3, 1);  // page-aligned after b
  EXPECT_EQ(std::make_pair(8192, 16384), Range(c));
  // Placement 1 lines up the end with the end of the reference, here the partition itself. The
  // missing 5 bytes are rounded up, giving 35 whole pages.
  qlVideoMemoryObject* top = Place("top", 35 * 8192 - 5, user, 1, 2);  // fills from the top
  EXPECT_EQ(std::make_pair(0x400000 - 35 * 8192, 0x400000), Range(top));
  // Placement 2 ends where the reference starts; 300 bytes become two blocks.
  qlVideoMemoryObject* below = Place("below", 300, top, 2, 0);
  EXPECT_EQ(std::make_pair(0x400000 - 35 * 8192 - 512, 0x400000 - 35 * 8192), Range(below));
  qlVideoMemoryObject* alias = Place("alias", 256, c, 0, 0);  // shares c's start
  EXPECT_EQ(std::make_pair(8192, 8448), Range(alias));
  // A placement outside the known ones is no error: the object is left with an empty range.
  qlVideoMemoryObject* odd = Place("odd", 256, c, 7, 0);
  EXPECT_EQ(std::make_pair(0, 0), Range(odd));
  qlVideoMemoryObject* end = Place("end", 256, c, 1, 0);
  EXPECT_EQ(std::make_pair(16384 - 256, 16384), Range(end));

  // An excluded child is no default reference: the next goes after the one before it.
  end->SetPlacementAnchorExcluded(true);
  qlVideoMemoryObject* next = Place("next", 256, nullptr, 3, 0);
  EXPECT_EQ(std::make_pair(8448, 8704), Range(next));  // after alias ("odd" is empty)

  qlVideoMemoryPartition* inner = new qlVideoMemoryPartition(user);
  EXPECT_EQ(std::make_pair(0, 0x400000), Range(inner));
  qlVideoMemoryObject* first = Place("first", 10, nullptr, 1, 0, inner);  // the partition itself: placement 0
  // Placement 1 would have put the object at the end, at 0x400000. As a first child without a
  // reference it starts at 0 instead.
  EXPECT_EQ(std::make_pair(0, 256), Range(first));
}

TEST_F(VideoMemoryTest, PartitionsShrinkAndOwnTheirObjects) {
  EXPECT_EQ(std::make_pair(0, 0), std::make_pair(user->GetMemoryRangeUsed().start, user->GetMemoryRangeUsed().end));
  qlVideoMemoryPartition* system = new qlVideoMemoryPartition(root);
  // Ends at the top of the partition. The next object names no reference, so placement 2 puts it
  // directly below this one.
  Place("x", 4096, system, 1, 0, system);
  Place("y", 512, nullptr, 2, 0, system);
  system->ShrinkToFit();
  // The partition closes in on the 4096 and 512 bytes in use and keeps their addresses.
  EXPECT_EQ(std::make_pair(0x400000 - 4096 - 512, 0x400000), Range(system));
  user->ShrinkToFit();
  // With nothing in it, a partition shrinks to the empty range and not to a point inside its old
  // one.
  EXPECT_EQ(std::make_pair(0, 0), Range(user));

  // Static, because the destructor of a local class cannot reach an ordinary local variable.
  static int s_deleted;
  s_deleted = 0;  // a repeated run counts afresh
  struct Counted : qlVideoMemoryObject {
    explicit Counted(qlVideoMemoryPartition* p) : qlVideoMemoryObject(p) {}
    ~Counted() override { ++s_deleted; }
  };
  qlVideoMemoryPartition* p = new qlVideoMemoryPartition(root);
  new Counted(p);
  qlVideoMemoryPartition* q = new qlVideoMemoryPartition(p);
  new Counted(q);
  delete new Counted(p);  // a deleted object leaves its partition
  // The object that stays and the inner partition. The deleted one took itself off the list, or
  // deleting p would delete it twice.
  EXPECT_EQ(2, p->GetChildCount());
  delete p;
  // One was deleted by hand, one went with p, and one with q, which p owns in turn.
  EXPECT_EQ(3, s_deleted);
  EXPECT_EQ(2, root->GetChildCount());
}

TEST_F(VideoMemoryTest, LayoutHandlerHearsEveryChange) {
  struct Handler : qlVideoMemoryLayoutHandler {
    void HandleAllocation(qlVideoMemoryObject* o) override { events.push_back("alloc " + std::string(o->GetName().c_str())); }
    void HandleResize(qlVideoMemoryObject* o) override { events.push_back("resize " + std::string(o->GetName().c_str())); }
    std::vector<std::string> events;
  } handler;
  user->SetLayoutHandler(&handler);
  qlVideoMemoryObject* a = Place("a", 100, nullptr, 3, 0);
  a->SetMemoryRange(qlVideoMemoryRange{0, 512});
  qlVideoMemoryObject* b = Place("b", 100, nullptr, 3, 0, new qlVideoMemoryPartition(root));  // not user's child
  // Allocating sets the range first, so the resize comes before the allocation. Setting a range
  // directly gives only a resize, and b, in another partition, gives nothing.
  EXPECT_EQ((std::vector<std::string>{"resize a", "alloc a", "resize a"}), handler.events);
  EXPECT_EQ(std::make_pair(0, 256), Range(b));
  // The handler is a local and dies before TearDown deletes the tree, so user must let go of it
  // here.
  user->SetLayoutHandler(nullptr);
}

TEST_F(VideoMemoryTest, TraceLines) {
  g_qlVideoMemoryTraceOutput = [](const char* text) { s_trace += text; };
  root->SetName("Video Memory (4MB)");
  Place("FrameBuffer0", 640 * 448 * 4, nullptr, 3, 1);
  // An empty name prints no quotes, and 2047 bytes round up to the 2K shown.
  Place("", 2047, nullptr, 3, 0);
  // Not allocated, so its range is empty and its size column blank. It comes before the unnamed
  // object, which was made earlier, because children are listed by their start.
  qlVideoMemoryObject* empty = new qlVideoMemoryObject(user);
  empty->SetName("SystemPalettes");
  root->Trace();
  EXPECT_EQ(
      "Partition       \"Video Memory (4MB)\"        4096K 00000000 00400000\n"
      "  Partition       \"User\"                    4096K 00000000 00400000\n"
      "    Object          \"FrameBuffer0\"          1120K 00000000 00118000\n"
      "    Object          \"SystemPalettes\"              00000000 00000000\n"
      "    Object                                     2K 00118000 00118800\n",
      s_trace);
  s_trace.clear();
  user->TraceText("  640x448 32-bit\n");
  // Two of the spaces are the text's own and two come from the depth of user, which is 1.
  EXPECT_EQ("    640x448 32-bit\n", s_trace);
  g_qlVideoMemoryTraceOutput = nullptr;
  root->Trace();  // discarded: nothing to see, nothing breaks
}

TEST_F(VideoMemoryTest, ARangeOutsideItsPartitionIsFatal) {
  qlVideoMemoryPartition* system = new qlVideoMemoryPartition(root);
  system->SetName("System");
  system->SetMemoryRange(qlVideoMemoryRange{0x300000, 0x400000});
  Place("Textures", 0x80000, system, 0, 0, system);
  // Textures ends at 0x300000 + 0x80000 = 0x380000, and another 0x100000 from there passes the end
  // at 0x400000. The message also carries a trace of the partition, so the pattern goes on to the
  // object in the way.
  EXPECT_FATAL(Place("Huge", 0x100000, nullptr, 3, 0, system),
               "Object \"Huge\" of 1048576 bytes would take 00380000-00480000, outside Partition \"System\" "
               "00300000-00400000\n.*Partition +\"System\" +1024K 00300000 00400000\n.*\"Textures\"");
  // Child 0 is Textures, at the very start of the partition, so the block below it falls just
  // outside.
  EXPECT_FATAL(Place("Under", 256, system->GetChild(0), 2, 0, system), "would take 002fff00-00300000");
  EXPECT_FATAL(user->AllocateRange(-1, qlVideoObjectAllocationContext()), "range \"\" of -1 bytes");
}

TEST_F(VideoMemoryTest, HandWrittenLayoutFollowsThePlacementRules) {
  std::ifstream in(std::string(Z8_TEST_DIR) + "/data/device_layout.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string layout = text.str();
  ASSERT_FALSE(layout.empty());
  // User goes with the old root, so the fixture's pointer must not be used from here on. The
  // layout makes its own partition of that name, and TearDown deletes the new root.
  delete root;
  root = new qlVideoMemoryPartition(nullptr);
  root->SetName("Video Memory (4MB)");
  zorString error;
  // The text is passed with its length, and the error is filled in to explain a false result.
  ASSERT_TRUE(qlVideoMemoryBuildLayout(layout.data(), layout.size(), root, &error)) << error.c_str();
  g_qlVideoMemoryTraceOutput = [](const char* t) { s_trace += t; };
  root->Trace();
  // Pages packed from the start, the scheme shrunk round them, the next
  // object after the scheme; the system textures at the top, the palettes
  // an empty range just below them.
  EXPECT_EQ(
      "Partition       \"Video Memory (4MB)\"        4096K 00000000 00400000\n"
      "  Partition       \"User\"                    4096K 00000000 00400000\n"
      "    Partition       \"Scheme\"                3360K 00000000 00348000\n"
      "      Object          \"FrameBuffer0\"        1120K 00000000 00118000\n"
      "      Object          \"FrameBuffer1\"        1120K 00118000 00230000\n"
      "      Object          \"DepthBuffer\"         1120K 00230000 00348000\n"
      "    Object          \"Sprite\"                   1K 00348000 00348400\n"
      "  Partition       \"System\"                  4096K 00000000 00400000\n"
      "    Object          \"SystemTextures\"           2K 003ff800 00400000\n"
      "    Object          \"SystemPalettes\"              003ff800 003ff800\n",
      s_trace);
}

TEST_F(VideoMemoryTest, LayoutTextThatIsRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"object a root 10 3\n", "line 1: wrong number of words for object"},
      {"# note\n\npartition P nowhere\n", "line 3: no partition named nowhere"},
      {"object a root 10 3 0\nobject a root 10 3 0\n", "line 2: name used twice: a"},
      {"object a root 0x400001 3 0\n", "line 1: size not 0 to 0x400000: 0x400001"},
      {"object a root 10 three 0\n", "line 1: placement not a small number: three"},
      {"object a root 10 3 -1\n", "line 1: flags not 0 to 0xFFFF: -1"},
      {"object a root 10 3 0 b\n", "line 1: no object named b"},
      {"object a root 10 3 0\nobject b a 10 3 0\n", "line 2: no partition named a"},
      {"object a root 10 3 0\nshrink a\n", "line 2: not a partition: a"},
      {"exclude\n", "line 1: wrong number of words for exclude"},
      {"place a\n", "line 1: unknown statement place"},
  };
  for (const auto& c : cases) {
    // A new partition for each case, so names from one text cannot clash with those of the next.
    // As a local it deletes its objects on leaving the loop body.
    qlVideoMemoryPartition top(nullptr);
    zorString error;
    EXPECT_FALSE(qlVideoMemoryBuildLayout(c.text, std::strlen(c.text), &top, &error)) << c.text;
    EXPECT_EQ(zorString(c.error), error) << c.text;
  }
  qlVideoMemoryPartition top(nullptr);
  // The first object fills all 4 MB, so the next would start at 0x400000. Each line is well
  // formed, so this is not a refusal with a message but the same fatal error as an allocation made
  // in code.
  const char* outside = "partition P root\nobject big P 0x400000 3 0\nobject more P 256 3 0\n";
  EXPECT_FATAL(qlVideoMemoryBuildLayout(outside, std::strlen(outside), &top, nullptr), "Object \"more\" of 256 bytes");
}

}  // namespace

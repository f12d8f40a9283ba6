// The track-side texture animations: start lights lit from the first and
// drawn from the right half of their texture, the drifting texture's shared
// counter, the scrolling sign, the video board's quarters, and the race
// start-up finding them by name in a track and in a display model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/GX_StartLights.h"
#include "z8_restore.h"

namespace {

// The node is made with a plain new and put at the tail of its parent, so siblings stand in the
// order of the calls. No test deletes a parented node except through an ancestor; with a null
// parent the caller has to own the result, as root and model do.
qlSceneNode* Named(const char* name, qlSceneNode* parent) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// What a node's behaviour loads into the texture transform before drawing.
mlVector2D DrawnOffset(qlSceneNode* node) {
  g_textureTransform = mlMatrix3x4Identity;
  // The nines are junk that must not survive: a behaviour that left x, y or z alone would hand
  // back 9, so the z check and the callers' x and y checks would fail.
  g_textureTransform.row[3] = mlVector3D(9.0f, 9.0f, 9.0f);
  node->GetRenderBehaviour()->PreRender();
  EXPECT_EQ(0.0f, g_textureTransform.row[3].z);
  EXPECT_EQ(1.0f, g_textureTransform.row[0].x);
  EXPECT_EQ(1.0f, g_textureTransform.row[1].y);
  return mlVector2D(g_textureTransform.row[3].x, g_textureTransform.row[3].y);
}

// Distance on the unit circle of texture offsets.
float Wrapped(float a, float b) {
  // Both arguments must lie in [0, 1). Offsets 0.99 and 0.01 differ by 0.98 on the line but by 1 -
  // 0.98 = 0.02 on the circle, and the smaller one counts.
  const float d = std::fabs(a - b);
  return std::fmin(d, 1.0f - d);
}

class StartLightsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both globals are registered before a test body runs, because DrawnOffset overwrites the
    // transform and the tests reset, set or advance the counter.
    restore(g_textureTransform)(gxTextureScrollController::s_frameCounter);
    root.reset(Named("track", nullptr));
  }
  // Runs before the fixture's members are destroyed, so the controllers go while root and its
  // nodes still exist. A test that deletes a listed controller itself must also clear the list, or
  // it would be deleted twice here.
  void TearDown() override {
    for (reEnvironmentAnimationController* c : controllers) delete c;
  }
  z8Restore restore;
  std::unique_ptr<qlSceneNode> root;
  std::vector<reEnvironmentAnimationController*> controllers;
  // The sets only point at controllers held in the list above, so none may be lit once those are
  // deleted.
  std::vector<gxStartLights> sets;
};

TEST_F(StartLightsTest, IlluminateLightsTheFirstNAndTheLitHalfIsTheRightOne) {
  gxStartLights set;
  std::vector<qlSceneNode*> nodes;
  for (int i = 0; i < 5; ++i) {
    nodes.push_back(Named(("lamp" + std::to_string(i)).c_str(), root.get()));
    gxStartLightController* c = new gxStartLightController(nodes.back());
    controllers.push_back(c);
    set.AddLightController(c);
  }
  // Kept out of the fixture's list and owned here, since the set refuses it. Its node still
  // belongs to root.
  std::unique_ptr<gxStartLightController> sixth(new gxStartLightController(Named("lamp5", root.get())));
  set.AddLightController(sixth.get());  // refused: five is the most
  ASSERT_EQ(5, set.count);
  struct Case {
    int n;
    const char* lit;
  };
  // One set runs through all the cases, up and down, so Illuminate has to switch lights off as
  // well as on: going from 3 to 0 must darken the first three. Counts beyond the ends act as 5 and
  // 0.
  const Case cases[] = {{3, "xxx.."}, {0, "....."}, {5, "xxxxx"}, {7, "xxxxx"}, {1, "x...."}, {-2, "....."}};
  for (const Case& c : cases) {
    set.Illuminate(c.n);
    std::string lit;
    for (int i = 0; i < 5; ++i) {
      const mlVector2D at = DrawnOffset(nodes[size_t(i)]);
      lit += set.lights[i]->IsLit() ? 'x' : '.';
      EXPECT_EQ(set.lights[i]->IsLit() ? 0.5f : 0.0f, at.x) << c.n << " light " << i;
      EXPECT_EQ(0.0f, at.y);
    }
    EXPECT_EQ(c.lit, lit) << "Illuminate(" << c.n << ")";
    EXPECT_EQ(int(std::count(lit.begin(), lit.end(), 'x')), set.GetLitCount());
  }
  // Visibility flips the node's subtree bit only.
  const uint32_t before = nodes[0]->GetAttributes();
  set.lights[0]->ToggleVisibility();
  EXPECT_EQ(before ^ qlSceneNodeAttribute_VisibleTree, nodes[0]->GetAttributes());
}

TEST_F(StartLightsTest, DriftingTexturesMoveOnCallsOneFourSevenOfTheirSharedCounter) {
  qlSceneNode* a = Named("a", root.get());
  qlSceneNode* b = Named("b", root.get());
  gxTextureScrollController* first = new gxTextureScrollController(a, false);
  gxTextureScrollController* second = new gxTextureScrollController(b, true);
  controllers = {first, second};
  // SetUp leaves the counter as it was, so it has to restart here for the loop's call numbers to
  // match it.
  gxTextureScrollController::ResetFrameCounter();
  // Alternate calls, as the manager steps them each frame: the counter is
  // shared, so calls 1, 4, 7 ... move whichever controller makes them.
  std::vector<int> moved;
  for (int call = 1; call <= 9; ++call) {
    // Odd calls go to first and even ones to second, so calls 1 and 7 move first and call 4 moves
    // second. With a counter for each controller the moves would fall on calls 1, 2, 7 and 8
    // instead.
    gxTextureScrollController* c = call % 2 ? first : second;
    const mlVector2D before = c->GetOffset();
    c->Update(1.0f);
    if (c->GetOffset().x != before.x) {
      moved.push_back(call);
      // A step is added and wrapped: from x = 0.5 it gives 1.4753, so 0.4753. The comparison is
      // made on the circle because rounding may put the two results on opposite sides of the wrap.
      EXPECT_NEAR(0.0f, Wrapped(std::fmod(before.x + 0.97530866f, 1.0f), c->GetOffset().x), 1e-6f);
      EXPECT_NEAR(0.0f, Wrapped(std::fmod(before.y + 0.63412964f, 1.0f), c->GetOffset().y), 1e-6f);
    }
    EXPECT_GE(c->GetOffset().x, 0.0f);
    EXPECT_LT(c->GetOffset().x, 1.0f);
    EXPECT_LT(c->GetOffset().y, 1.0f);
  }
  EXPECT_EQ((std::vector<int>{1, 4, 7}), moved);
  EXPECT_EQ(9, gxTextureScrollController::s_frameCounter);
  const mlVector2D drawn = DrawnOffset(a);
  EXPECT_EQ(first->GetOffset().x, drawn.x);
  EXPECT_EQ(first->GetOffset().y, drawn.y);
}

TEST_F(StartLightsTest, TheSignScrollsUpAWholeTextureIn200Calls) {
  qlSceneNode* node = Named("sign", root.get());
  gxTrackSignScroller* sign = new gxTrackSignScroller(node);
  controllers = {sign};
  const int counter = gxTextureScrollController::s_frameCounter;
  // A hundred calls with no time passed still cover half the texture, 0.005 a call. The next
  // hundred pass half a second each and cover the same distance, so the step depends on calls and
  // not on time.
  for (int i = 0; i < 100; ++i) sign->Update(0.0f);
  EXPECT_NEAR(0.5f, sign->GetOffset().y, 1e-4f);
  for (int i = 0; i < 100; ++i) sign->Update(0.5f);
  // Rounding can leave the sum just under 1 or just past the wrap, and the circular distance
  // accepts both.
  EXPECT_NEAR(0.0f, Wrapped(sign->GetOffset().y, 0.0f), 1e-4f);
  EXPECT_EQ(0.0f, sign->GetOffset().x);
  EXPECT_EQ(counter, gxTextureScrollController::s_frameCounter) << "the drifting textures' counter is not the sign's";
  EXPECT_EQ(sign->GetOffset().y, DrawnOffset(node).y);
}

TEST_F(StartLightsTest, TheVideoBoardFlipsColumnsEveryCallAndRowsEveryThreeSeconds) {
  qlSceneNode* node = Named("screen", root.get());
  gxVideoBoardController* board = new gxVideoBoardController(node);
  controllers = {board};
  // With no time passed the column still flips, while the row waits for the timer and stays at 0.
  board->Update(0.0f);
  EXPECT_EQ(1, board->GetColumn());
  board->Update(0.0f);
  EXPECT_EQ(0, board->GetColumn()) << "two calls bring the column back";
  EXPECT_EQ(0, board->GetRow());
  // 3 s in quarter-second steps: the row moves once, on the twelfth call.
  int rowChanges = 0;
  // A quarter is exact in binary, so twelve steps sum to exactly 3 and the timer can be compared
  // with 0 afterwards. The two calls above added nothing to it.
  for (int i = 1; i <= 12; ++i) {
    const int row = board->GetRow();
    board->Update(0.25f);
    if (board->GetRow() != row) {
      ++rowChanges;
      EXPECT_EQ(12, i);
    }
  }
  EXPECT_EQ(1, rowChanges);
  EXPECT_EQ(0.0f, board->GetTimer());
  const mlVector2D at = DrawnOffset(node);
  EXPECT_EQ(0.5f * float(board->GetColumn()), at.x);
  EXPECT_EQ(0.5f, at.y) << "the second row of quarters";
}

TEST_F(StartLightsTest, TheRaceFindsTheTracksLightsSignBoardAndBayByName) {
  for (int i = 1; i <= 5; ++i) Named(("lights_orange_0" + std::to_string(i)).c_str(), root.get());
  qlSceneNode* group = Named("Animation", root.get());
  Named("STARTLIGHTS_SET02_COL01", group);  // any case
  // There is no col02, so the set is expected to close the gap and count 2 rather than stop at the
  // first missing lamp.
  Named("startlights_set02_col03", group);
  qlSceneNode* bay = Named("THE_BAY", group);
  qlSceneNode* sign = Named("obj277_1", group);
  qlSceneNode* board = Named("screen_1", group);
  // A value other than 0 makes the restart visible.
  gxTextureScrollController::s_frameCounter = 5;
  gxMakeTrackTextureAnimations(root.get(), &controllers, &sets);
  EXPECT_EQ(0, gxTextureScrollController::s_frameCounter) << "restarted with the race's controllers";
  ASSERT_EQ(4u, sets.size()) << "the orange lights, then sets 1-3";
  EXPECT_EQ(5, sets[0].count);
  EXPECT_EQ(0, sets[1].count);
  EXPECT_EQ(2, sets[2].count);
  EXPECT_EQ(0, sets[3].count);
  // Five orange lights, two of set 2, then the bay, the sign and the board, which gives the last
  // three indices 7, 8 and 9.
  ASSERT_EQ(10u, controllers.size());
  EXPECT_EQ(bay, static_cast<gxTextureScrollController*>(controllers[7])->GetNode());
  EXPECT_EQ(nullptr, dynamic_cast<gxTrackSignScroller*>(controllers[7]));
  ASSERT_NE(nullptr, dynamic_cast<gxTrackSignScroller*>(controllers[8]));
  EXPECT_EQ(sign, static_cast<gxTextureScrollController*>(controllers[8])->GetNode());
  ASSERT_NE(nullptr, dynamic_cast<gxVideoBoardController*>(controllers[9]));
  EXPECT_EQ(board, static_cast<gxTextureScrollController*>(controllers[9])->GetNode());

  // The display model's one set; a model without lights gives an empty set.
  std::unique_ptr<qlSceneNode> model(Named("StartLights", nullptr));
  for (int i = 1; i <= 5; ++i) Named(("startlights_set01_col0" + std::to_string(i)).c_str(), model.get());
  // Both calls append to the lists the track has already filled, so the model's set is number 4
  // and the empty one from the null model is number 5.
  gxMakeDisplayStartLights(model.get(), &controllers, &sets);
  gxMakeDisplayStartLights(nullptr, &controllers, &sets);
  ASSERT_EQ(6u, sets.size());
  EXPECT_EQ(5, sets[4].count);
  EXPECT_EQ(0, sets[5].count);
  sets[4].Illuminate(2);
  EXPECT_EQ(0.5f, DrawnOffset(model->FindNode("startlights_set01_col02")).x);
  EXPECT_EQ(0.0f, DrawnOffset(model->FindNode("startlights_set01_col03")).x);
  // These go before the model's nodes, and clearing the list keeps TearDown from deleting them
  // again.
  for (reEnvironmentAnimationController* c : controllers) delete c;
  controllers.clear();
  model.reset();
}

TEST_F(StartLightsTest, ANodeAndItsControllerMayGoInEitherOrder) {
  // The track deleted first: the controller must not touch the node's freed behaviour.
  qlSceneNode* early = Named("early", root.get());
  gxStartLightController* orphan = new gxStartLightController(early);
  // This node hangs under early, so the one delete below takes the nodes of both controllers.
  gxVideoBoardController* board = new gxVideoBoardController(Named("board", early));
  delete early;
  orphan->SetLit(true);
  board->Update(1.0f);
  delete orphan;
  delete board;
  // The controller deleted first: the node still draws, at the untouched offset.
  qlSceneNode* late = Named("late", root.get());
  gxTrackSignScroller* sign = new gxTrackSignScroller(late);
  // One step gives the sign an offset other than 0, so the zeros read below show that nothing of
  // it is left in the node.
  sign->Update(0.0f);
  delete sign;
  const mlVector2D at = DrawnOffset(late);
  EXPECT_EQ(0.0f, at.x);
  EXPECT_EQ(0.0f, at.y);
}

}  // namespace

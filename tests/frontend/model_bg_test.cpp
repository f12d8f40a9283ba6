// The menus' 3D background: which model each type shows, swaps at once and
// through the fade, the tint, the turning cogs and models, the clock's
// digit cells, and the item that shares the background between screens.
#include <cmath>

#include "foundation/ML_Scalar.h"
#include "graphics/scene/QL_Camera.h"
#include "tests/frontend/model_bg_fixture.h"
#include "tests/z8_fatal.h"

namespace {

TEST(ModelBGTypes, EachTypeMapsToItsSlotAndUnknownTypesToTheFirstCog) {
  const int slots[][2] = {{0, 6}, {1, 9}, {2, 5}, {3, 4}, {4, 8}, {5, 7}, {6, 0}, {7, 11}, {8, 10},
                          {9, 0}, {40, 0}, {-1, 0}};
  for (const auto& c : slots) EXPECT_EQ(c[1], uiModelBG::ModelTypeToIndex(c[0])) << "type " << c[0];
}

TEST_F(ModelBGTest, LoadBuildsEveryModelHiddenAndShowsTheWheelFromItsHomeCamera) {
  uiModelBG* bg = LoadedBackground();
  EXPECT_EQ(uiModelBG::s_instance, bg);
  EXPECT_EQ(uiModelBG::QuickRace, bg->GetCurrentType());
  for (int slot : {0, 1, 4, 5, 6, 8, 9, 10, 11}) {
    SCOPED_TRACE(slot);
    ASSERT_NE(nullptr, bg->GetSlot(slot).root);
    EXPECT_EQ(slot == 6, Shown(bg->GetSlot(slot).root));
  }
  for (int slot : {2, 3, 7, 12}) EXPECT_EQ(nullptr, bg->GetSlot(slot).root);
  // The cogs share one switcher; the second has no camera manager of its own.
  EXPECT_EQ(bg->GetSlot(0).switcher, bg->GetSlot(1).switcher);
  EXPECT_EQ(nullptr, bg->GetSlot(1).cameras);
  // The wreath sits raised; the clear colour is the wheel's.
  EXPECT_FLOAT_EQ(0.8f, bg->GetSlot(11).root->GetPosition().z);
  EXPECT_NEAR(83.0f / 255.0f, bg->GetDisplayColour().b, 1e-6f);
  EXPECT_NEAR(0.3f, bg->GetDisplayColour().a, 1e-6f);
  // No camera file: the managers are empty and the camera stays home.
  bg->Update(0.02f);
  EXPECT_FLOAT_EQ(-2.0f, bg->GetCamera()->GetPosition().y);
  // Clock digits and the background behaviour on the named nodes only.
  qlSceneNode* clock = bg->GetSlot(4).root;
  EXPECT_EQ(nullptr, clock->GetRenderBehaviour());
  int counters = 0;
  for (qlSceneNode* n = clock->GetFirstChild(); n; n = n->GetNextSibling())
    counters += dynamic_cast<uiCounterAnimation*>(n->GetRenderBehaviour()) ? 1 : 0;
  EXPECT_EQ(22, counters);
  auto* bot7 = dynamic_cast<uiCounterAnimation*>(clock->FindNode("Bot_7")->GetRenderBehaviour());
  ASSERT_NE(nullptr, bot7);
  EXPECT_EQ(2, bot7->GetRow());
  EXPECT_EQ(6, bot7->GetMagnitude());
  EXPECT_NE(nullptr, dynamic_cast<uiBackgroundRenderBehaviour*>(bg->GetSlot(6).root->GetRenderBehaviour()));
  EXPECT_EQ(nullptr, bg->GetSlot(1).root->GetRenderBehaviour());
  bg->Unload();
  delete bg;
  EXPECT_EQ(nullptr, uiModelBG::s_instance);
  EXPECT_EQ(0, archive->GetModelCount());
}

TEST_F(ModelBGTest, AMissingModelIsFatalAndNamesTheFile) {
  PutModels("trophy");
  EXPECT_FATAL(
      {
        uiModelBG bg;
        bg.Load();
      },
      "uiModelBG::Load -- Unable to load background model ui/pregame/backgrounds/trophy");
}

TEST_F(ModelBGTest, SwapShowsOnlyTheNewModelAndBothCogsForTheOptions) {
  uiModelBG* bg = LoadedBackground();
  const qlSceneNode* wheel = bg->GetSlot(6).root;
  const qlSceneNode* cog1 = bg->GetSlot(0).root;
  const qlSceneNode* cog2 = bg->GetSlot(1).root;
  bg->SwapModel(uiModelBG::Options);
  EXPECT_FALSE(Shown(wheel));
  EXPECT_TRUE(Shown(cog1));
  EXPECT_TRUE(Shown(cog2));
  bg->SwapModel(uiModelBG::Championship);
  EXPECT_FALSE(Shown(cog1));
  EXPECT_FALSE(Shown(cog2));
  EXPECT_TRUE(Shown(bg->GetSlot(5).root));
  // The replay type has no model: nothing shows.
  bg->SwapModel(uiModelBG::Replay);
  for (int slot = 0; slot < uiModelBG::c_slotCount; ++slot) EXPECT_FALSE(Shown(bg->GetSlot(slot).root)) << slot;
  // A type past the table shows the first cog alone and stays current, so nothing turns.
  bg->SwapModel(12);
  EXPECT_TRUE(Shown(cog1));
  EXPECT_FALSE(Shown(cog2));
  EXPECT_EQ(12, bg->GetCurrentType());
  bg->Update(1.0f);
  EXPECT_FLOAT_EQ(0.0f, bg->GetCogRotater().GetPair(0).firstAngle);
  bg->Unload();
  delete bg;
}

TEST_F(ModelBGTest, FadeSwapGoesToBlackInATenthAndAHalfAndBackAndARepeatRestartsIt) {
  uiModelBG* bg = LoadedBackground();
  bg->SwapModelWithFade(uiModelBG::Records);
  EXPECT_TRUE(bg->IsFadePhase1());
  const float step = 0.05f;
  // Four steps reach 0.2 s exactly: still black-bound, not swapped.
  for (int i = 0; i < 4; ++i) bg->Update(step);
  EXPECT_EQ(uiModelBG::QuickRace, bg->GetCurrentType());
  EXPECT_NEAR(1.0f, fader.GetFadeLevel(), 0.26f);
  // A newer request during the fade restarts phase one with the newer type.
  bg->SwapModelWithFade(uiModelBG::Challenge);
  for (int i = 0; i < 4; ++i) bg->Update(step);
  EXPECT_EQ(uiModelBG::QuickRace, bg->GetCurrentType());
  bg->Update(step);
  EXPECT_EQ(uiModelBG::Challenge, bg->GetCurrentType());
  EXPECT_TRUE(Shown(bg->GetSlot(11).root));
  EXPECT_FALSE(Shown(bg->GetSlot(10).root));
  EXPECT_TRUE(bg->IsFadePhase2());
  EXPECT_FALSE(bg->IsFadePhase1());
  for (int i = 0; i < 4; ++i) bg->Update(step);
  EXPECT_TRUE(bg->IsFadePhase2());
  bg->Update(step);
  EXPECT_FALSE(bg->IsFadePhase2());
  // Back to clear, the fader's colour now the wreath's.
  EXPECT_FLOAT_EQ(0.0f, fader.GetFadeLevel());
  EXPECT_NEAR(93.0f / 255.0f, fader.GetLayer(0).colour.r, 1e-6f);
  bg->Unload();
  delete bg;
}

TEST_F(ModelBGTest, TintFadesToThreeQuartersOfTheCurrentColourInAThirdOfASecond) {
  uiModelBG* bg = LoadedBackground();
  bg->SwapModel(uiModelBG::Records);  // colour 0, 59, 86
  bg->SetTintLevel(uiModelBG::TintDark);
  bg->Update(0.15f);
  const uint32_t half = bg->GetTintCorners()[0].colour;
  EXPECT_EQ(uint32_t(0.375f * 255.0f), half >> 24);
  EXPECT_EQ(uint32_t(0.5f * 59.0f), (half >> 8) & 0xFFu);
  bg->Update(0.15f);
  bg->Update(0.01f);
  EXPECT_TRUE(bg->IsTintFinished());
  const uint32_t full = bg->GetTintCorners()[1].colour;
  EXPECT_EQ(uint32_t(0.75f * 255.0f), full >> 24);
  EXPECT_EQ(0u, (full >> 16) & 0xFFu);
  EXPECT_EQ(59u, (full >> 8) & 0xFFu);
  EXPECT_EQ(86u, full & 0xFFu);
  // Level 1 from level 2 keeps the tint; the colour follows the model current now.
  bg->SwapModel(uiModelBG::Championship);  // 34, 40, 24
  bg->SetTintLevel(uiModelBG::TintLight);
  bg->Update(0.31f);
  bg->Update(0.01f);
  EXPECT_EQ(uint32_t(0.75f * 255.0f), bg->GetTintCorners()[0].colour >> 24);
  EXPECT_EQ(34u, (bg->GetTintCorners()[0].colour >> 16) & 0xFFu);
  // Back to none: clear.
  bg->SetTintLevel(uiModelBG::TintNone);
  bg->Update(0.31f);
  bg->Update(0.01f);
  EXPECT_EQ(0u, bg->GetTintCorners()[0].colour);
  bg->Unload();
  delete bg;
}

TEST_F(ModelBGTest, MeshingCogsTurnOppositeWaysAtSpeedsAddingUpToTheRate) {
  uiModelBG* bg = LoadedBackground();
  bg->SwapModel(uiModelBG::Options);
  bg->Update(0.5f);
  const float ratios[6] = {0.4f, 0.7f, 0.6f, 0.45f, 0.7f, 0.25f};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const uiCogModelRotater::Pair& p = bg->GetCogRotater().GetPair(i);
    EXPECT_NEAR(0.6f * ratios[i], p.firstAngle, 1e-4f);
    EXPECT_NEAR(-0.6f * (1.0f - ratios[i]), p.secondAngle, 1e-4f);
    EXPECT_NEAR(1.2f * 0.5f, p.firstAngle - p.secondAngle, 1e-4f);
    const mlQuaternion q = p.first->GetOrientation();
    EXPECT_NEAR(std::cos(p.firstAngle / 2.0f), std::fabs(q.w), 1e-4f);
  }
  bg->Unload();
  delete bg;
}

TEST(CogRotater, APairWithAMissingNodeNeverTurnsWhileTheOthersDo) {
  qlSceneNode first, second;
  for (const char* n : {"cyl3", "CYL4", "cyl5", "cyl7", "cyl6", "cyl8"}) {
    qlSceneNode* c = new qlSceneNode;
    c->SetName(n);
    c->SetParent(&first, c_qlSceneNodeInsertTail);
  }
  for (const char* n : {"cyl14", "cyl13", "cyl10", "cyl9", "cyl15"}) {  // no cyl12
    qlSceneNode* c = new qlSceneNode;
    c->SetName(n);
    c->SetParent(&second, c_qlSceneNodeInsertTail);
  }
  uiCogModelRotater r;
  r.Initialise(&first, &second);
  r.Update(1.0f);
  EXPECT_NEAR(1.2f * 0.7f, r.GetPair(1).firstAngle, 1e-4f);  // found without case
  EXPECT_FLOAT_EQ(0.0f, r.GetPair(2).firstAngle);
  EXPECT_FLOAT_EQ(0.0f, r.GetPair(2).secondAngle);
  EXPECT_NEAR(-1.2f * 0.75f, r.GetPair(5).secondAngle, 1e-4f);
  uiCogModelRotater none;
  none.Initialise(&first, nullptr);
  EXPECT_EQ(nullptr, none.GetPair(0).first);
}

TEST(CounterAnimation, DigitCellsAtTheResetTimesAndTheAtlas) {
  uiCounterAnimation reset(0, 0);
  const int expected[3][7] = {{0, 0, 1, 2, 2, 3, 3}, {0, 1, 1, 8, 3, 4, 5}, {9, 4, 0, 6, 3, 4, 3}};
  for (int row = 0; row < 3; ++row)
    for (int m = 0; m < 7; ++m)
      EXPECT_EQ(expected[row][m], uiCounterAnimation::DigitCell(uiCounterAnimation::RowTime(row), m))
          << "row " << row << " magnitude " << m;
  EXPECT_EQ(0, uiCounterAnimation::DigitCell(12.2335f, 7));
  EXPECT_EQ(11, uiCounterAnimation::DigitCell(12.2335f, 8));
  // The rows run on together.
  uiCounterAnimation::update(1.5f);
  EXPECT_EQ(3, uiCounterAnimation::DigitCell(uiCounterAnimation::RowTime(0), 3));
  EXPECT_EQ(7, uiCounterAnimation::DigitCell(uiCounterAnimation::RowTime(0), 4));
  uiCounterAnimation again(1, 2);  // a new behaviour resets the clock
  EXPECT_FLOAT_EQ(12.2335f, uiCounterAnimation::m_TopRowTime);
  // Cell 9: column 1 of the third row; rows at exactly 0.333 and 0.666.
  EXPECT_FLOAT_EQ(0.25f, uiCounterAnimation::c_TextureCoords[9][1]);
  EXPECT_FLOAT_EQ(0.666f, uiCounterAnimation::c_TextureCoords[9][0]);
  EXPECT_FLOAT_EQ(0.333f, uiCounterAnimation::c_TextureCoords[7][0]);
  EXPECT_FLOAT_EQ(0.75f, uiCounterAnimation::c_TextureCoords[7][1]);
}

TEST_F(ModelBGTest, TheClockRunsOnlyWhileShownAndTheTurningModelsShareOneAngle) {
  uiModelBG* bg = LoadedBackground();
  const float top = uiCounterAnimation::m_TopRowTime;
  bg->Update(1.0f);  // the wheel turns back
  EXPECT_NEAR(-0.2f, bg->GetAngle(), 1e-4f);
  EXPECT_FLOAT_EQ(top, uiCounterAnimation::m_TopRowTime);
  bg->SwapModel(uiModelBG::TimeTrial);
  bg->Update(2.0f);
  EXPECT_FLOAT_EQ(top + 2.0f, uiCounterAnimation::m_TopRowTime);
  bg->SwapModel(uiModelBG::Championship);
  bg->Update(1.0f);
  EXPECT_NEAR(0.2f, bg->GetAngle(), 1e-4f);
  EXPECT_FLOAT_EQ(0.2f, bg->GetSlot(5).root->GetPosition().y);
  bg->SwapModel(uiModelBG::Records);  // continues from the globe's angle
  bg->Update(1.0f);
  EXPECT_NEAR(0.6f, bg->GetAngle(), 1e-4f);
  const mlQuaternion q = bg->GetSlot(10).root->GetOrientation();
  EXPECT_NEAR(std::sin(0.3f), std::fabs(q.z), 1e-4f);
  bg->Unload();
  delete bg;
}

TEST_F(ModelBGTest, ItemsShareOneBackgroundAndTheNextLoadAfterAnUnloadStartsAfresh) {
  PutModels();
  uiItemModelBG a, b;
  ASSERT_TRUE(a.LoadResources());
  ASSERT_TRUE(b.LoadResources());
  ASSERT_NE(nullptr, a.GetModelBG());
  EXPECT_EQ(a.GetModelBG(), b.GetModelBG());
  a.GetModelBG()->SwapModel(uiModelBG::Records);
  b.TintLevel(uiModelBG::TintLight);
  a.Update(0.31f);
  a.Update(0.01f);
  EXPECT_EQ(uint32_t(0.75f * 255.0f), a.GetModelBG()->GetTintCorners()[0].colour >> 24);
  ASSERT_TRUE(a.UnloadResources());
  EXPECT_EQ(nullptr, uiModelBG::s_instance);
  EXPECT_EQ(nullptr, a.GetModelBG());
  ASSERT_TRUE(b.UnloadResources());  // nothing left to unload
  ASSERT_TRUE(b.LoadResources());
  ASSERT_NE(nullptr, b.GetModelBG());
  EXPECT_EQ(uiModelBG::QuickRace, b.GetModelBG()->GetCurrentType());
  ASSERT_TRUE(b.UnloadResources());
}

}  // namespace

#pragma once
// The 3D scene behind the front-end menus and the UI item that shows it.
// uiModelBG loads every background model once, shows one of them filmed by
// its placed cameras, swaps at once or through a fade to black, animates
// the shown model on the UI step time and darkens the picture behind menus
// on request. At most one exists (s_instance); the background items share it.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_ModelArchive.h"
#include "ui/ZD_Item.h"

class qlCamera;
class qlScene;
class qlSceneDisplay;
class qlTexture;
class qlTextureGroupSwitcher;
class qlViewport;
class reCar;
class uiCameraManager;

// Lays the background texture over the whole screen, faint, just before
// the model it hangs on renders.
class uiBackgroundRenderBehaviour : public qlSceneNodeRenderBehaviour {
 public:
  static constexpr float c_alpha = 0.2f;  // g_backgroundAlphaValue
  explicit uiBackgroundRenderBehaviour(qlTexture* texture) : m_texture(texture) {}
  void PreRender() override;
  void PostRender() override {}
  qlTexture* GetTexture() const { return m_texture; }

 private:
  qlTexture* m_texture;  // the archive's
};

// The options background's meshing cogs: six pairs turning in opposite
// senses, their speeds adding up to 1.2 rad/s.
class uiCogModelRotater {
 public:
  static constexpr int c_pairCount = 6;
  static constexpr float c_speed = 1.2f;
  struct Pair {
    float firstAngle, secondAngle, ratio;
    qlSceneNode* first;
    qlSceneNode* second;
  };

  uiCogModelRotater() { ClearAll(); }
  ~uiCogModelRotater() { ClearAll(); }
  void Initialise(qlSceneNode* firstModel, qlSceneNode* secondModel);
  void Update(float dt);
  void ClearAll();
  const Pair& GetPair(int i) const { return m_pairs[i]; }

 private:
  Pair m_pairs[c_pairCount];
};

// A digit of the time-trial clock: before its node renders, the texture
// transform moves the node's texture onto the cell of the digit its row's
// running time shows at its magnitude.
class uiCounterAnimation : public qlSceneNodeRenderBehaviour {
 public:
  static float m_TopRowTime, m_MidRowTime, m_BotRowTime;
  static float c_TextureCoords[12][2];  // (v, u) per cell of a 4 x 3 atlas

  uiCounterAnimation(int row, int magnitude);
  qlSceneNodeBehaviour* Clone() const override { return new uiCounterAnimation(m_row, m_magnitude); }
  void PreRender() override;
  static void update(float dt);
  static void ResetTimes();
  // The atlas cell shown for running time t at a magnitude.
  static int DigitCell(float t, int magnitude);
  static float RowTime(int row);
  int GetRow() const { return m_row; }
  int GetMagnitude() const { return m_magnitude; }

 private:
  int m_row, m_magnitude;
};

class uiModelBG {
 public:
  enum BackgroundModels : int32_t {
    QuickRace = 0,
    GrandPrix = 1,
    Championship = 2,
    TimeTrial = 3,
    Multiplayer = 4,
    Replay = 5,
    Options = 6,
    Challenge = 7,
    Records = 8,
  };
  enum TintLevel : int32_t { TintNone = 0, TintLight = 1, TintDark = 2 };
  static constexpr int c_slotCount = 13;
  static constexpr float c_fadeTime = 0.2f;
  static constexpr float c_tintTime = 0.3f;
  static constexpr float c_tintAlpha = 0.75f;
  static constexpr float c_globeTiltAngle = 15.0f;  // g_globeTiltAngle, degrees
  static constexpr uint32_t c_loadOptions = 0x100001;

  struct Slot {
    mlVector3D position{0.0f, 0.0f, 0.0f};
    qlSceneNode* root = nullptr;
    qlTextureGroupSwitcher* switcher = nullptr;
    reModelDescription description;
    qlColor colour;
    uiCameraManager* cameras = nullptr;
  };

  uiModelBG();
  ~uiModelBG();
  static uiModelBG* s_instance;

  static int ModelTypeToIndex(int32_t type);
  // The slot's model name; empty for the slots that never hold one.
  static const char* ModelName(int slot);

  void Load();
  void Unload();
  void SwapModel(int32_t type);
  void SwapModelWithFade(int32_t type);
  void SetTintLevel(int32_t level);
  void Update(float dt);
  void Render();
  void UnInitScriptedCameras() {}

  int32_t GetCurrentType() const { return m_currentType; }
  int32_t GetPendingType() const { return m_pendingType; }
  bool IsFadePhase1() const { return m_fadePhase1; }
  bool IsFadePhase2() const { return m_fadePhase2; }
  float GetAngle() const { return m_angle; }
  const Slot& GetSlot(int i) const { return m_slots[i]; }
  qlCamera* GetCamera() const { return m_camera; }
  qlSceneDisplay* GetDisplay() const { return m_display; }
  qlScene* GetScene() const { return m_scene; }
  const qlScreenVertex* GetTintCorners() const { return m_tintCorners; }
  int32_t GetTintLevel() const { return m_tintLevel; }
  bool IsTintFinished() const { return m_tintFinished; }
  qlTexture* GetBackgroundTexture() const { return m_backgroundTexture; }
  const uiCogModelRotater& GetCogRotater() const { return *m_cogs; }
  qlColor GetDisplayColour() const { return m_clearColour; }
  const mlVector3D& GetCameraHome() const { return m_cameraHome; }

 private:
  uiModelBG(const uiModelBG&) = delete;
  uiModelBG& operator=(const uiModelBG&) = delete;

  // The steps every builder shares; the camera file is under the
  // backgrounds' folder.
  void InitSlot(int slot, const char* cameraFile, const qlColor& colour, bool backgroundBehaviour,
                qlTextureGroupSwitcher* sharedSwitcher = nullptr);
  void InitQuickRace();
  void InitGP();
  void InitChampGlobe();
  void InitTTClock();
  void InitMP();
  void InitOptionsCogs();
  void InitWreath();
  void InitRecords();
  void Show(int slot, bool shown);
  void PreFade();
  void MidFade();
  void PostFade();
  void EnableCameraFades(bool on);
  void SetClearColour(const qlColor& c);

  Slot m_slots[c_slotCount];
  qlScene* m_scene;
  qlSceneDisplay* m_display;
  qlViewport* m_viewport;
  qlCamera* m_camera;
  mlVector3D m_cameraHome;
  qlColor m_clearColour;
  float m_angle;
  qlScreenVertex m_tintCorners[2];
  int32_t m_tintLevel;
  qlColor m_tintFrom, m_tintTo;
  float m_tintTimer;
  bool m_tintFinished;
  int32_t m_currentType;
  int32_t m_pendingType;
  float m_fadeTimer1, m_fadeTimer2;
  bool m_fadePhase1, m_fadePhase2;
  qlTexture* m_backgroundTexture;
  uiCogModelRotater* m_cogs;
  reCar* m_car;
};

class uiItemModelBG : public zdItem {
 public:
  static const char* const Type;  // "UIItemModelBG"
  uiItemModelBG() : m_modelBG(nullptr) {}
  ~uiItemModelBG() override {}
  const char* GetType() const override { return Type; }
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float dt) override;
  void Render() override;
  void ExecTransition_MoveIn() override {}
  void TintLevel(int32_t level);
  uiModelBG* GetModelBG() const { return m_modelBG; }

 private:
  uiModelBG* m_modelBG;
};

// A multiplayer-mode scene that nothing in this build fills: it loads
// nothing and draws nothing.
class uiItemModelMPMode : public zdItem {
 public:
  static const char* const Type;  // "UIItemModelMPMode"
  uiItemModelMPMode();
  ~uiItemModelMPMode() override;
  const char* GetType() const override { return Type; }
  bool LoadResources() override { return true; }
  bool UnloadResources() override { return true; }
  void Update(float) override {}
  void Render() override {}
  void SwapModel(int32_t) {}

 private:
  qlScene* m_scene;
  qlSceneDisplay* m_display;
  qlCamera* m_camera;
  qlViewport* m_viewport;
};

void AddFactoryMethod_uiItemModelBG(zdFactory<zdItem>& factory);
void AddFactoryMethod_uiItemModelMPMode(zdFactory<zdItem>& factory);

#pragma once
// The team-selection viewports' driver figures: one animated driver geometry
// loaded per front-end phase, cloned once per team and driver, dressed by the
// race renderer's clone data and captured into their own texture region.
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "foundation/ZOR_String.h"

class qlSceneNode;
class qlTexture;
class qlTextureGroupRegion;
class yqAnimationActor;

// One figure: owns its texture group; its actor is its child.
class uiDriverModel : public qlTextureGroupSwitcher {
 public:
  explicit uiDriverModel(yqAnimationActor* actor);
  ~uiDriverModel() override;

  yqAnimationActor* GetActor() const { return m_actor; }

 private:
  yqAnimationActor* m_actor;
};

class uiDriverModelArchive {
 public:
  static constexpr int c_teamCount = 12;
  static constexpr int c_regionIndex = 7;
  // Capture flags: compile the figures' state blocks for their groups.
  static constexpr uint32_t c_captureFlags = 131585u;

  struct TeamDrivers {
    uiDriverModel* drivers[2];
  };

  uiDriverModelArchive();
  virtual ~uiDriverModelArchive();

  void Startup();
  void Shutdown();

  // A new figure of the team's driver (0 or 1), or null without geometry
  // or prototype.
  virtual uiDriverModel* CloneDriver(int team, int driver);

  // The viewports take figures from here (team 0-11, driver 0 or 1).
  uiDriverModel* GetDriver(int team, int driver) const;
  // Hands the figure over: its slot is emptied.
  uiDriverModel* TakeDriver(int team, int driver);

  qlSceneNode* GetGeometry() const { return m_geometry; }
  qlTextureGroupRegion* GetRegion() const { return m_region; }
  qlTexture* GetHelmetTexture() const { return m_helmetTexture; }

  static uiDriverModelArchive* s_instance;

 private:
  void LoadGeometry(const char* directory, const char* name);
  void UnloadGeometry();
  void CreateDrivers();
  void DeleteDrivers();
  void ApplyDriverEffectsTextures(qlSceneNode* tree);
  void ApplyDriverEffectsShaders(qlSceneNode* tree);

  TeamDrivers m_teams[c_teamCount];
  qlSceneNode* m_geometry;
  qlTextureGroupRegion* m_region;
  qlTexture* m_helmetTexture;
};

#pragma once
// gxCarModel: the race car as the game draws it. Finds the body, wings,
// struts and "Bits" of the loaded model and dresses them with the car
// render behaviours, loads the four wheel models, chooses the shadow kind,
// keeps the car-relative camera table for one or two players, paints each
// team's lighting parameters, fades ghost cars by distance, swaps in the
// cut-away half car for the cockpit views and shimmers heat over the
// engine of a standing car. Main thread only.
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "car/RE_Car.h"
#include "racerender/RE_CarModel.h"

class gxCarEngineEmitters;
class gxCarWheel;
class gxTachoAnimation;
class qlTextureGroup;
class reCarProjectedShadow;
class reCarModelGeometryInfo;

struct gxTeamParameters {
  gxTeamParameters(float specularIntensity, float specularPower, float reflectivity, float fresnel, float ambient,
                   float diffuse, const mlVector2D& hubOffset, const qlColor& hubColour)
      : specularIntensity(specularIntensity),
        specularPower(specularPower),
        reflectivity(reflectivity),
        fresnel(fresnel),
        ambient(ambient),
        diffuse(diffuse),
        hubOffset(hubOffset),
        hubColour(hubColour) {}
  float specularIntensity, specularPower, reflectivity, fresnel, ambient, diffuse;
  mlVector2D hubOffset;
  qlColor hubColour;
};

// The mark maker's thresholds for the game's cars; the effects' game
// skidder answers with these.
struct gxSkidder {
  // Arrays in wheel order FL, FR, RL, RR.
  static void GetThresholdValues(bool player, float* startRoad, float* endRoad, float* startOther, float* endOther);
  static float GetSkidStrength(float x) { return x; }
};

// Heat haze over a standing car's engine.
class gxCarEngineEmitters : public qlSceneNode {
 public:
  static const float s_threshold;  // m/s
  explicit gxCarEngineEmitters(reCarModel* model);
  ~gxCarEngineEmitters() override;
  void Update() override;
  bool IsEmitting() const { return m_emitting; }
  // Seconds between particles while emitting.
  float GetInterval() const { return m_interval; }
  bool HasEmitter() const { return m_emitter != nullptr; }

 private:
  reCarModel* m_model;
  void* m_emitter;
  bool m_emitting;
  float m_interval;
};

class gxCarModel : public reCarModel, public reCarDrawnModelLink {
 public:
  static const float s_minDiffuse;
  static const float s_minAmbient;
  static const float s_reflectivityFactor;
  static constexpr int c_teamCount = 12;

  gxCarModel();
  ~gxCarModel() override;

  void Update() override;
  void Cull() override;
  void Startup(reCar* car, bool shown, const reEntrant* entrant, const reCarModelGeometryInfo* info) override;
  void Shutdown() override;
  void Reset() override;
  bool Load(const zorString& name, const zorString& directory, const zorString& extra, int levels) override;
  void AttachWheelsAndDriver() override;
  bool GetIsGhost() const override;
  bool GetRenderAsGhost() const override { return m_renderAsGhost; }
  float GetGhostOpacity() const override { return m_ghostOpacity; }
  void CompileShadowStateBlocks() override;
  void ReleaseShadowStateBlocks() override;
  bool LoadModelParts(const reModelDescription& description) override;
  void CreateShadow(const reCarModelGeometryInfo* info, bool player) override;
  qlSceneNode* CreateDriver(const reModelDescription& description) override;
  void CreateWheels(const reModelDescription& description, reCarWheel** fl, reCarWheel** fr, reCarWheel** rl,
                    reCarWheel** rr) override;
  void CreateContrails(const reModelDescription& description) override {}
  reSkidder* CreateSkidder(reCarPhysics& physics, bool player) override;
  virtual reCarWheel* CreateWheel(qlSceneNode* wheelNode, CarWheel wheel);
  // The wings and geometry as car damage reaches them.
  qlSceneNode* GetWingNode(int wing) const override { return wing == 0 ? m_frontWing : wing == 1 ? m_rearWing : nullptr; }
  void GetWingBox(int wing, mlVector3D* minimum, mlVector3D* maximum) const override;
  void GetDamageWheelCentres(mlVector3D centres[4]) const override;
  void SetWingOffset(int wing, const mlVector3D& offset) override;
  void SetWingAttached(int wing, bool attached) override;

  qlSceneNode* GetSuspensionStrut(CarWheel wheel) const;
  void SetTeamParameters(int team);
  static const gxTeamParameters& GetTeamParameters(int team);
  qlTextureGroup* GetTeamTextureGroup() const { return m_teamTextureGroup; }
  void SetTeamTextureGroup(qlTextureGroup* group) { m_teamTextureGroup = group; }
  void LoadHalfCarModel();
  void ShowHalfCarModel(bool show);
  void AdjustCameraPosition();
  void InitialiseDefaultCameraPosition();
  void CompileGhostStateBlocks();
  void DeleteGhostStateBlocks();
  void UpdateGhost();
  void UpdateRenderAsGhost(bool on);
  void UpdateGhostOpacity(float opacity);
  // A ghost by order of the race, whatever its entrant.
  void SetForcedGhost(bool on) { m_forcedGhost = on; }

  qlSceneNode* GetFrontWing() const { return m_frontWing; }
  qlSceneNode* GetRearWing() const { return m_rearWing; }
  gxCarEngineEmitters* GetEngineEmitters() const { return m_engineEmitters; }
  const reCarModelGeometryInfo* GetGeometryInfo() const { return m_geometryInfo; }
  qlSceneNode* GetHalfCar() const { return m_halfCar; }
  const reModelDescription& GetHalfCarDescription() const { return m_halfCarDescription; }
  bool IsHalfCarShown() const { return m_halfCarShown; }
  bool IsHalfCarEnabled() const { return m_halfCarEnabled; }
  void SetHalfCarEnabled(bool on) { m_halfCarEnabled = on; }
  gxCarWheel* GetGameWheel(int i) const;
  gxTachoAnimation* GetTachoAnimation() const { return m_tachoAnimation; }
  // What the race car asks of its drawn model.
  bool SetDriverToNeutralPosition() override;

 private:
  void PlaceEngineEmitters();

  qlSceneNode* m_frontWing;
  qlSceneNode* m_rearWing;
  mlVector3D m_wingPivot[2];
  gxCarEngineEmitters* m_engineEmitters;
  const reCarModelGeometryInfo* m_geometryInfo;
  qlTextureGroup* m_teamTextureGroup;
  qlSceneNode* m_halfCar;
  reModelDescription m_halfCarDescription;
  reModelDescription m_halfCarCloneDescription;
  bool m_halfCarShown;
  bool m_halfCarEnabled;
  bool m_renderAsGhost;
  bool m_forcedGhost;
  float m_ghostOpacity;
  reCarProjectedShadow* m_projectedShadow;
  gxTachoAnimation* m_tachoAnimation;  // owned by the steering wheel node
};

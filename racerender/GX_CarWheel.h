#pragma once
// The game's drawn wheel over the car simulation's visual wheel: the
// suspension strut that follows it, tyre wear as duller specular, a
// motion-blurred look above a spin rate (with hysteresis), wet and
// blurred-wet looks by state-block slot, a dirty tread that builds up off
// the road and wears off on it, and ghost drawing. Slots of the wheel's
// elements: 0 dry, 1 wet, 2 blurred, 3 wet and blurred, 5 ghost. The wheel
// work beyond the base runs only while the car model asks for detailed
// wheels. Main thread only.
#include <vector>

#include "car/RE_CarWheel.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "racerender/GX_CarRenderBehaviours.h"
#include "racerender/RE_Shaders.h"

class gxCarModel;
class gxCarWheel;
class qlMeshSurface;
class qlSceneNode;
class qlTextureGroup;

// One particle emitter of a wheel this frame, as the wheel decided it.
struct gxCarWheelEmitter {
  bool on = false;
  mlVector3D position;
  mlVector3D velocity;
  float interval = 0.0f;  // seconds between particles
  float brightness = 1.0f;
  float spread = 0.0f;    // the spray's spread, the chunks' skid
  uint32_t colour = 0xFFFFFFFFu;  // 0xAARRGGBB
};

// Everything a wheel emits at its contact patch.
struct gxCarWheelEmissions {
  enum Kind { BigCloud, BigCloudDust, SmallSmoke, SmallDust, SprayTail, DirtChunks, GrassChunks, SandChunks, Count };
  gxCarWheelEmitter emitter[Count];
  // The car's velocity this frame: extra particles of a frame step back
  // along its path.
  mlVector3D carVelocity;
};

class gxCarTyreBehaviour;

class gxCarWheelBehaviour : public reSpecularBehaviour {
 public:
  explicit gxCarWheelBehaviour(gxCarWheel* wheel);
  void PreRender() override;
  void PostRender() override;
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;
  // The shader slot: wet 3 blurred / 1 not; dry 2 blurred / 0 not.
  void SetStateBlockIndex(bool blurred);
  void SetWear(float wear, float light);
  // The tyre's meshes below the wheel node draw with this look: they take
  // its shader slot and level override whenever those change.
  void AddTyre(gxCarTyreBehaviour* tyre);
  void ShareWithTyres();
  // The shaders' texture transform: the identity moved by the hub offset.
  void ApplyHubOffset() const;

  gxCarWheel* m_wheel;
  float m_treadFraction;
  uint32_t m_savedStateBlock;
  uint32_t m_savedShaderBlock;
  int m_savedLockedLOD;
  mlVector2D m_hubOffset;
  float m_diffuse;
  float m_ambient;
  std::vector<gxCarTyreBehaviour*> m_tyres;  // owned by their meshes
};

// A spinning tyre mesh's behaviour: the fast-cars list sends each element
// its own node's look, and the car's reflective look would give the rubber
// the paint's bright sheen. It draws as ghost as the car's other parts do.
class gxCarTyreBehaviour : public gxCarDiffuseBehaviour {
 public:
  gxCarTyreBehaviour(gxCarModel* model, gxCarWheelBehaviour* wheel) : gxCarDiffuseBehaviour(model), m_wheelBehaviour(wheel) {}
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;
  gxCarWheelBehaviour* m_wheelBehaviour;
};

class gxDirtyWheelBehaviour : public reMeshSurfaceRenderBehaviour_FastCars {
 public:
  explicit gxDirtyWheelBehaviour(qlMeshSurface* mesh);
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;
  qlColor m_colour;  // alpha: the dirt fraction
  bool m_flag;
  bool m_wet;
};

struct gxCarWheelTweakers {
  static const float s_tyreWearMultiplier;
  static const float s_minSpecularPower, s_maxSpecularPower;
  static const float s_minSpecularIntensity, s_maxSpecularIntensity;
  static const float s_blurLowerThreshold, s_blurUpperThreshold;
};

class gxCarWheel : public reCarWheel {
 public:
  static const float s_dirtyMaximum;
  static const float s_diffuseFactor;
  static const float s_ambientFactor;
  static const qlColor s_grassColour, s_dirtColour, s_sandColour;

  gxCarWheel(qlSceneNode* wheelNode, gxCarModel* carModel, CarWheel wheel);
  ~gxCarWheel() override;

  void Startup() override;
  void Shutdown() override;
  void Reset() override;
  void Update() override;
  void SetAttachedToCar(bool attached) override;
  void SetRepairing(bool repairing) override;
  bool GetRenderAsGhost() const override;
  virtual void UpdateDirtyColour() {}
  virtual void DoBlur(bool blurred) {}

  void SetHubParams(const mlVector2D& offset, const qlColor& colour);
  // The contact-patch emitters for this frame, handed to the effects.
  void UpdateEmitters();
  const gxCarWheelEmissions& GetEmissions() const { return m_emissions; }
  // A wheel made before the effects were set up has no particle sources:
  // these make them through the effects link, and give them back before
  // the effects go (the destructor gives back what is left).
  void CreateEffectsSources();
  void DestroyEffectsSources();
  bool HasEffectsSources() const { return m_sources != nullptr; }
  void SetWear(float wear, float light) { m_behaviour->SetWear(wear, light); }
  // The wet state the tyre looks take: 2 and 3 are wet.
  int GetWetState() const { return m_wetState; }
  void SetWetState(int state) { m_wetState = state; }

  gxCarModel* GetGameCarModel() const { return m_gameModel; }
  qlSceneNode* GetStrut() const { return m_strut; }
  float GetStrutSpan() const { return m_strutSpan; }
  float GetRadius() const { return m_radius; }
  bool IsBlurred() const { return m_blurred; }
  float GetDirt() const { return m_dirt; }
  gxCarWheelBehaviour* GetBehaviour() const { return m_behaviour; }
  reSpecularBehaviour* GetHubBehaviour() const { return m_hubBehaviour; }
  // The rim and hub under the tyre: its first child of the model's own,
  // past the groove and dirty tread the model archive puts beside it.
  qlSceneNode* GetHubMesh() const;
  qlMeshSurface* GetDirtyTread() const { return m_dirtyTread; }
  gxDirtyWheelBehaviour* GetDirtyBehaviour() const { return m_dirtyBehaviour; }

 protected:
  gxCarModel* m_gameModel;
  float m_strutSpan;
  float m_radius;
  qlSceneNode* m_strut;
  bool m_blurred;
  bool m_rear;
  bool m_spray;
  float m_dirt;
  int m_wetState;
  gxCarWheelBehaviour* m_behaviour;
  reSpecularBehaviour* m_hubBehaviour;
  qlMeshSurface* m_dirtyTread;
  gxDirtyWheelBehaviour* m_dirtyBehaviour;
  gxCarWheelEmissions m_emissions;
  void* m_sources;  // the effects' particle sources, or null
};

class gxCarWheelPS2 : public gxCarWheel {
 public:
  gxCarWheelPS2(qlSceneNode* wheelNode, gxCarModel* carModel, CarWheel wheel);
  ~gxCarWheelPS2() override {}
  void Reset() override;
  void DoBlur(bool blurred) override { m_blurred = blurred; }
  void UpdateDirtyColour() override;
  // The blurred, wet and wet-blurred looks: textures gathered into the
  // shared car group, then one state block per look and element.
  void AddExtraTextures(qlTextureGroup* group) override;
  void CompileExtraStateBlocks() override;
  void CompileBlurredStateBlocks(qlMeshSurface* mesh, int first);

 private:
  // Held from gathering the textures to compiling the blocks.
  std::vector<qlSurfaceProperties> m_wetProperties;
  std::vector<qlSurfaceProperties> m_blurredProperties;
};

#pragma once
// Coronas: glowing light sprites. Light types are read from
// "\effects\lighttypes\BrakeLight.txt" into a dictionary; one manager node
// (a game-wide singleton) owns the corona controllers, which own the sets:
// the cars' rear lights, drawn in the wet as red glows with light trails and,
// on the road, reflections in the track. A single jittering corona and its
// shared direction table stand beside them. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "racerender/RE_RenderingInfo.h"

class bqSerialiser;
class qlTexture;
class reCarModelGeometryInfo;
class reCarPhysics;
class reLightTrailSet;
class reSceneNodeMotionInterpolator;

enum reCoronaSetType : int {
  reCoronaSetType_Sprite = 0,
  reCoronaSetType_Brake = 1,
  reCoronaSetType_Other = 2,
};

enum reCoronaControllerType : int {
  reCoronaControllerType_None = -1,
  reCoronaControllerType_Sprite = 0,
  reCoronaControllerType_BrakeLight = 1,
};

// One light type.
class reCoronaDefinition {
 public:
  static constexpr int c_version = 13;
  static constexpr int c_labelWidth = 18;

  reCoronaDefinition();
  // Reads or writes the file's one block. Read with a version other than
  // 13, every field stays zero (with one warning) so the light draws nothing.
  void Serialise(bqSerialiser& s);
  // The texture named by the file, from the texture archive (null without one).
  void LoadTexture();

  // "Sprite" 0, "Brake" 1 by the first letter in any case; anything else 2.
  static int SetTypeFromWord(const zorString& word);
  static const char* SetTypeWord(int type);
  // The texture's name on this platform: empty gives the white halo in the
  // effects folder; "DIR\NAME" gives "DIR\PS2\NAME"; any other "PS2\NAME".
  static zorString PlatformTextureName(const zorString& name);

  zorString m_name;  // never read from the file
  int m_setType;
  uint32_t m_colour;            // 0xAARRGGBB
  uint32_t m_reflectionColour;  // 0xAARRGGBB
  float m_reflectionHeight;
  float m_radius, m_minRadius, m_maxRadius, m_shiftForward, m_maxDistance, m_fullBrightness;
  int m_runtime;
  zorString m_textureName;  // as the file spells it
  qlTexture* m_texture;     // the archive's
  bool m_versionRead;       // false when the version was not 13

 private:
  void Zero();
};

class reCoronaDictionary {
 public:
  static reCoronaDictionary* s_instance;

  // Loads the one definition file from the directory.
  static void Startup(const zorString& directory);
  static void Shutdown();

  // Upper-cased, the first definition named `name`, else the first whose
  // name occurs inside it (an empty name matches all); null when none.
  reCoronaDefinition* GetDefinition(const zorString& name) const;
  int GetDefinitionCount() const { return int(m_definitions.size()); }
  reCoronaDefinition* GetDefinition(int index) const { return m_definitions[size_t(index)]; }
  // The file read from.
  static zorString DefinitionFileName(const zorString& directory, const zorString& name);

 private:
  explicit reCoronaDictionary(const zorString& directory);
  ~reCoronaDictionary();
  std::vector<reCoronaDefinition*> m_definitions;
};

class reCoronaController;

class reCoronaManager : public qlSceneNode {
 public:
  static reCoronaManager* s_instance;
  static const char* const c_directory;  // "\effects\lighttypes"

  static reCoronaManager* CreateCoronaManager();
  static void DeleteCoronaManager();

  void Update() override;
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  void AddCoronaController(reCoronaController* controller);
  reCoronaController* GetCoronaController(int index) const;
  // The n-th controller (from 0) of the type; null when there is none.
  reCoronaController* GetCoronaController(reCoronaControllerType type, int n) const;
  int GetCoronaControllerCount() const { return int(m_controllers.size()); }
  // Deletes every controller; the slots stay (null).
  void DeleteCoronaControllers();

 private:
  reCoronaManager();
  ~reCoronaManager() override;
  std::vector<reCoronaController*> m_controllers;
};

// The ten rim directions and the state block of every single corona.
class reGlobalCorona {
 public:
  static constexpr int c_directions = 10;
  reGlobalCorona();
  float m_cos[c_directions];
  float m_sin[c_directions];
  reRenderStateBlock m_stateBlock;
};

// A single jittering corona drawn as a fan; the game constructs none.
class reCorona {
 public:
  static constexpr int c_vertexCount = 2 * reGlobalCorona::c_directions + 2;

  reCorona();
  static float JitterEquation(float x);
  void Update();
  void Render();
  void Draw(float radius);

  uint32_t m_centreColour;
  float m_brightnessScale;
  float m_minRadius, m_maxRadius;
  mlVector4D m_position;
  float m_phase[2], m_phaseStep[2];
  const bool* m_enabled;
  qlPrimitiveVertex m_vertices[c_vertexCount];
  int m_vertexCount;

  static const mlVector4D s_defaultPosition;
  static const uint32_t s_defaultColour;
  static reGlobalCorona& GlobalCorona();
};

class reCoronaSet {
 public:
  reCoronaSet();
  virtual ~reCoronaSet() {}
  virtual int GetType() const = 0;
  virtual void Render() = 0;
  virtual void Update() {}
  virtual void Optimise(qlSceneOptimiserInfo& info) {}
  virtual void Startup() {}
  virtual void Shutdown() {}
  virtual void Serialise(bqSerialiser& s) {}
  virtual void SerialiseData(bqSerialiser& s) {}

  // 1: a brake-light set; others: null (sprite lights come with scene data).
  static reCoronaSet* CreateCoronaSet(reCoronaSetType type);
  void SetDefinition(reCoronaDefinition* definition) { m_definition = definition; }
  reCoronaDefinition* GetDefinition() const { return m_definition; }
  void SetController(reCoronaController* controller) { m_controller = controller; }

 protected:
  reCoronaController* m_controller;
  reCoronaDefinition* m_definition;
  zorString m_name;
};

class reCoronaController {
 public:
  // 1: a brake-light controller, added to the manager; others: null.
  static reCoronaController* CreateCoronaController(reCoronaControllerType type);

  virtual ~reCoronaController();
  virtual reCoronaSet* CreateCoronaSet() = 0;
  virtual void Update();
  virtual void Render();
  virtual void Serialise(bqSerialiser& s) {}
  void Optimise(qlSceneOptimiserInfo& info);
  void AddCoronaSet(reCoronaSet* set) { m_sets.push_back(set); }
  zorString GetName() const { return m_name; }
  reCoronaControllerType GetType() const { return m_type; }
  int GetSetCount() const { return int(m_sets.size()); }
  reCoronaSet* GetSet(int i) const { return m_sets[size_t(i)]; }

 protected:
  explicit reCoronaController(reCoronaControllerType type);
  zorString m_name;
  reCoronaControllerType m_type;
  std::vector<reCoronaSet*> m_sets;
};

// The ground under a point of a moving frame, from the collision scene's
// height map; without one, flat open ground under the point.
class reGroundLookup {
 public:
  reGroundLookup(const mlTransform& frame, const mlVector3D& localPoint, float offset, int hint);
  const mlVector3D& WorldCollisionPosition();
  const mlVector3D& LocalCollisionPosition();
  // (nx, ny, nz, d) with normal . p = d, in the frame.
  const mlVector4D& LocalPlane();
  int CollisionGroundType();
  int NextHint();

 private:
  void Query();
  mlTransform m_frame;
  mlVector3D m_localPoint;
  int m_hint;
  float m_offset;
  bool m_queried, m_haveLocal, m_havePlane;
  mlVector3D m_world, m_local;
  mlVector4D m_plane;
  float m_distanceDown;
  mlVector3D m_normal;
  int m_groundType;
  int m_nextHint;
};

struct reBrakeLight {
  mlVector3D position;   // car-local
  mlVector3D direction;
  int hint = 0;
  float apparentDistance = 0;
};

class reBrakeLightCoronaSet : public reCoronaSet {
 public:
  static constexpr int c_views = 5;
  enum { Draw_Sprite = 2, Draw_Reflection = 4, Draw_FlatReflection = 8 };
  // TestOffscreen's answers.
  enum { Hidden = 0, ReflectionOnly = 1, FromBehind = 3 };

  reBrakeLightCoronaSet();
  ~reBrakeLightCoronaSet() override;
  int GetType() const override { return 0; }
  void Render() override;
  void Update() override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override {}
  virtual void Initialise();

  void AddCorona(const mlVector3D& position, const mlVector3D& direction);
  void SetCarMotionInterpolator(reSceneNodeMotionInterpolator* interpolator) { m_interpolator = interpolator; }
  void SetCar(const reCarPhysics* car) { m_car = car; }
  void SetActivation(int activation) { m_activation = activation; }
  void SetSuppressed(bool suppressed) { m_suppressed = suppressed; }
  void SetDrawFlags(int flags) { m_drawFlags = flags; }

  static void PreloadReflectionTexture();
  void ConfigureBrakeLightTrails();
  void FreeBrakeLightTrails();
  static void DeleteStateBlocks();
  int TestOffscreen(reRenderingInfo& info, float& facing) const;
  void DrawReflection(reRenderingInfo& info, reBrakeLight& light, reGroundLookup& lookup, float& facing);

  int GetCoronaCount() const { return int(m_coronas.size()); }
  const reBrakeLight& GetCorona(int i) const { return m_coronas[size_t(i)]; }
  reLightTrailSet& GetTrails(int view) { return *m_trails[view]; }
  bool IsSuppressed() const { return m_suppressed; }
  int GetActivation() const { return m_activation; }
  float GetMinSize() const { return m_minSize; }
  float GetMaxSize() const { return m_maxSize; }
  const mlTransform& GetCarTransform() const { return m_carTransform; }
  // Sprites and reflections drawn by the last Render.
  int GetSpritesDrawn() const { return m_spritesDrawn; }
  int GetReflectionsDrawn() const { return m_reflectionsDrawn; }

  static qlTexture* s_reflectionTexture;
  static void* s_brakeLightStateBlock;
  static void* s_reflectionStateBlock;

 private:
  void SwitchOffTrails(int view);

  std::vector<reBrakeLight> m_coronas;
  int m_activation;
  const reCarPhysics* m_car;
  reLightTrailSet* m_trails[c_views];
  float m_sizeScale, m_minSize, m_maxSize, m_shiftForward, m_maxDistance, m_fullBrightnessDistance, m_alphaScale;
  int m_drawFlags;
  bool m_suppressed;
  mlTransform m_carTransform;
  reSceneNodeMotionInterpolator* m_interpolator;
  int m_spritesDrawn, m_reflectionsDrawn;
};

class reBrakeLightCoronaSetController : public reCoronaController {
 public:
  reBrakeLightCoronaSetController();
  ~reBrakeLightCoronaSetController() override;
  reCoronaSet* CreateCoronaSet() override;
  // Only while the track is not dry.
  void Render() override;
  void InitialiseLightTrails();
  void FreeLightTrails();
  void DeleteBrakeLightStateBlocks();
};

// A car's tie to its brake-light set, hung in the car model's tree.
class reCarCoronaSet : public reUncullableNode {
 public:
  // The rear light's place: the car's geometry is not consulted.
  static const mlVector3D c_rearLight;

  reCarCoronaSet();
  ~reCarCoronaSet() override {}
  void Update() override;
  void Render() override;
  void ScanGeometryInfo(reCarModelGeometryInfo* info);
  void SetCarMotionInterpolator(reSceneNodeMotionInterpolator* interpolator);
  virtual void Startup(const reCarPhysics* car);
  virtual void Shutdown();
  reBrakeLightCoronaSet* GetBrakeLightSet() const { return m_set; }

 private:
  reBrakeLightCoronaSet* m_set;
};

// The brake-light controller (type 1, index 0), or null.
reBrakeLightCoronaSetController* reGetBrakeLightController();

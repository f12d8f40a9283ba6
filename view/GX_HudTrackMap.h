#pragma once
// Where the cars are. One player: gxHeadsUpDisplayTrackMap draws the track's
// "minimap" ribbon from above through its own camera, which follows the
// player's car and turns with it, with a dot per car on top. Split screen:
// gxHudTrackMap_Multiplayer draws a lap-progress strip along the line
// between the two views, a letter per computer car and a number per player.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "view/GX_HudComponent.h"

class qlCamera;
class qlRenderDevicePrimitive;
class qlScene;
class qlSceneDisplay;
class qlSceneNode;
class qlTexture;
class qlViewport;
class reEntrant;

// World units to map units; every map update sets it before use.
extern float g_mapScale;

class gxCarMarker {
 public:
  enum Type : int {
    Type_Player = 0,
    Type_Leader = 1,  // its entrant is the race's leader, taken every update
    Type_Computer = 2,
    Type_Ghost = 3,
    Type_Other = 4,  // a linked console's car: never drawn
  };

  void Initialise(Type type, reEntrant* entrant, float markerScale);
  // Takes x and y of the point; z is 0 on the map.
  void Update(const mlVector3D& p) { m_position = mlVector3D(p.x, p.y, 0.0f); }
  void Render(qlRenderDevicePrimitive* primitive) const;
  // The type an entrant of that reEntrant type is shown with.
  static Type TypeOfEntrant(int entrantType);

  Type m_type = Type_Other;
  float m_size = 1.0f;
  mlVector3D m_position;
  reEntrant* m_entrant = nullptr;
  uint32_t m_colour = 0xFFFFFFFFu;
};

class gxHeadsUpDisplayTrackMap : public gxHeadsUpDisplayComponent {
 public:
  // 22 cars and the leader's dot.
  static constexpr int c_maxMarkers = 23;

  explicit gxHeadsUpDisplayTrackMap(int mapIndex);
  ~gxHeadsUpDisplayTrackMap() override;
  gxHeadsUpDisplayTrackMap(const gxHeadsUpDisplayTrackMap&) = delete;
  gxHeadsUpDisplayTrackMap& operator=(const gxHeadsUpDisplayTrackMap&) = delete;

  void Initialise() override;
  void Update(float dt) override;
  void Render() override;

  // The model when its bounds are valid (scale and bounds then taken); null
  // and nothing changed otherwise.
  qlSceneNode* SetupTrackScale();

  bool IsEnabled() const { return m_enabled; }
  int GetMarkerCount() const { return m_markerCount; }
  const gxCarMarker& GetMarker(int i) const { return *m_markers[size_t(i)]; }
  float GetMarkerScale() const { return m_markerScale; }
  qlCamera* GetCamera() const { return m_camera; }
  qlSceneNode* GetModel() const { return m_model; }
  const qlViewport* GetViewport() const { return m_viewport; }

 private:
  void Load();
  void AddMarker(gxCarMarker::Type type, reEntrant* entrant);
  void PlaceCamera(const reCar* car);

  bool m_enabled;
  qlScene* m_scene;
  qlSceneDisplay* m_display;
  qlViewport* m_viewport;
  qlCamera* m_camera;
  qlSceneNode* m_model;
  qlTexture* m_dot;
  qlBoundingVolume m_bounds;
  float m_markerScale;
  int m_mapIndex;
  int m_markerCount;
  bool m_cameraPlacementPending;
  std::vector<gxCarMarker*> m_markers;
};

class gxHudTrackMap_Multiplayer : public gxHeadsUpDisplayComponent {
 public:
  void Render() override;
};

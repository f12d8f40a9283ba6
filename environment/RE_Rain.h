#pragma once
// Falling rain and the drops it leaves on the lens. The rain controller
// (one scene node for the race) owns per view a streak generator and a drop
// set; each frame it turns the weather into a streak count, an opacity and a
// wind. The streaks are handed to the rain node, which draws each as one
// instance of a shared 42-point cloud through the rain VU1 program: every
// point becomes two fading lines, one per display field. The drops are
// screen-space sprites showing a small lens picture of the frame, drawn
// after the view. Random draws come from mlRandom in the order written, so
// a run repeats. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_RenderingInfo.h"

class qlMicrocodeClient;
class qlRenderSurface;
class qlShaderGroup;
class reCar;

// The effects' shader group, when the shell has built one (null: the rain
// keeps the device's group).
extern qlShaderGroup* g_effectsShaderGroup;
// Streaks are drawn at all.
extern bool g_enableRain;

// The camera of the view being drawn, as the rain reads it.
struct reRainCamera {
  mlVector3D position{0.0f, 0.0f, 0.0f};
  mlVector3D previousPosition{0.0f, 0.0f, 0.0f};
  mlVector3D forward{1.0f, 0.0f, 0.0f};
  mlVector3D previousForward{1.0f, 0.0f, 0.0f};
  float fieldOfView = 60.0f;  // degrees
  int framesSinceCut = 100;
  // The current rendering information's camera and the placement it last
  // recorded for its view; a still camera at the origin without one.
  static reRainCamera Current();
};

// The race's views as the rain needs them. The game views install theirs;
// without one the rain sees one view, no camera kind, no viewed car and
// the display's rectangle.
class gxRainViews {
 public:
  enum CameraKind {
    Camera_None,
    Camera_Slew,
    Camera_Player,
    Camera_Targeting,
    Camera_Replay,
    Camera_Blimp,
    Camera_TrackIntro,
    Camera_Pit,
    Camera_PreRace,
  };
  struct View {
    CameraKind kind = Camera_None;
    int groupCamera = 0;          // the player's or replay group's current camera
    const reCar* viewedCar = nullptr;
    float subjectSpeed = 0.0f;    // of the subject car, units per second
    qlDeviceRect viewport;
  };
  virtual ~gxRainViews() {}
  virtual int GetViewCount() const = 0;
  virtual int GetCurrentView() const = 0;
  virtual View GetView(int index) const = 0;

  static gxRainViews* s_instance;
};

// One view's raindrops on the lens.
class reRainDropsOnLens {
 public:
  struct DropParams {
    float x, y;     // centre, screen pixels
    float size;     // half the sprite's width
    float life;     // seconds; negative while waiting
    float maxLife;  // faded out at this age
  };
  enum CameraStyle { Style_None = 0, Style_Dimmed = 1, Style_Full = 2 };
  struct AdjustableParams {
    float minLife, maxLife, minSize, maxSize, lensPower;
    int32_t dropCount;
  };
  static constexpr int c_maxDrops = 2048;

  explicit reRainDropsOnLens(const qlDeviceRect& rect);
  ~reRainDropsOnLens();

  // Once a frame per view, after the controller set style and count.
  void Update();
  void Update(const reRainCamera& camera);
  void Render(const qlDeviceRect& rect);
  void InitialiseDrops(bool fresh);
  void InitialiseDrop(int index, bool fresh);

  void SetCameraStyle(int style) { m_cameraStyle = style; }
  int GetCameraStyle() const { return m_cameraStyle; }
  const DropParams& GetDrop(int i) const { return m_drops[i]; }
  DropParams& Drop(int i) { return m_drops[i]; }
  const qlDeviceRect& GetRect() const { return m_rect; }

  static int GetMaxNumDrops() { return c_maxDrops; }
  static void RenderTexture();

  static AdjustableParams s_adjustableParams;
  static class reRaindropRenderer_PS2* s_dropRenderer;
  static int s_dropRendererRefCount;

 private:
  reRainDropsOnLens(const reRainDropsOnLens&) = delete;
  reRainDropsOnLens& operator=(const reRainDropsOnLens&) = delete;

  qlDeviceRect m_rect;
  DropParams* m_drops;
  int m_cameraStyle;
};

extern uint8_t xxx_doLensDrops;
extern uint8_t DoPreRender;
extern uint8_t DoRender;
extern uint8_t DoRenderTexture;
extern uint8_t DoRenderLines;

// Draws the lens picture into a small surface and the drops from it.
class reRaindropRenderer_PS2 {
 public:
  reRaindropRenderer_PS2(int segments, int rings);
  ~reRaindropRenderer_PS2();

  void PreRender();
  void Render(const reRainDropsOnLens::DropParams* drops, int count, int style);
  void PostRender() {}
  // segments x rings + 1 vertices (the caller frees them with delete[]).
  static qlPrimitiveVertex* CreateDropModelVerts(int segments, int rings);

  int GetVerticesPerStrip() const { return m_vertsPerStrip; }
  int GetStripCount() const { return m_stripCount; }
  const qlPrimitiveVertex* GetDropModel() const { return m_dropModel; }
  const qlPrimitiveVertex* GetDropList() const { return m_dropList; }
  qlRenderSurface* GetSurface() const { return m_surface; }

 private:
  reRaindropRenderer_PS2(const reRaindropRenderer_PS2&) = delete;
  reRaindropRenderer_PS2& operator=(const reRaindropRenderer_PS2&) = delete;
  void CreateRenderSurface();
  void CreateDropModel(int segments, int rings);
  void CreateDropList();

  int m_vertsPerStrip;
  int m_stripCount;
  qlPrimitiveVertex* m_dropModel;
  qlRenderSurface* m_surface;
  qlPrimitiveVertex* m_dropList;
  qlPrimitiveVertex* m_drawList;  // the showing drops, as sent
};

// One view's streak generator.
class reRainStreaks {
 public:
  explicit reRainStreaks(int views);
  ~reRainStreaks();

  static void Update();
  static void UpdateStreakFrequency();
  static void InitialiseBrush();
  static void DeleteBrush();
  void InitialiseXForms();
  void InitialiseSceneNode();
  void GenerateStreaks(int framesSinceCut);
  void GenerateStreaks(const reRainCamera& camera);
  void Render(int framesSinceCut);
  void Render(const reRainCamera& camera);

  void SetSuppressed(bool on) { m_suppressed = on; }
  bool IsSuppressed() const { return m_suppressed; }
  const mlVector4D* GetCurrent() const { return m_current; }
  const mlVector4D* GetPrevious() const { return m_previous; }
  float GetGroundHeight() const { return m_groundHeight; }
  float GetEmitterHeight() const { return m_emitterHeight; }
  float GetDeathHeight() const { return m_deathHeight; }

  static int s_maxStreaks;
  static int s_streakCount;
  static float s_predictionFactor;
  static float s_streakEmitterHeight;
  static float s_streakDeathHeight;
  static float s_streakLifetime;
  static float s_streakMaxDistance;
  static float s_cameraVelocityWeight;
  static float s_fallSpeed;
  static float s_alphaClamp;
  static float s_fadeDistance;
  static int s_numViews;
  static mlVector3D s_windVelocity;
  static qlColor s_color;
  static uint32_t s_prevColor;
  static float s_streakFrequency;
  static float s_lastFrameDuration;
  static float s_defaultGroundHeight;
  static qlMicrocodeClient* s_brush;
  static bool s_brushAntiAlias;

 private:
  reRainStreaks(const reRainStreaks&) = delete;
  reRainStreaks& operator=(const reRainStreaks&) = delete;

  mlVector4D m_cameraStep;
  int m_newStreaks;
  float m_groundHeight;
  float m_emitterHeight;
  float m_deathHeight;
  int m_heightMapHint;
  mlVector4D* m_arrays[2];
  mlVector4D* m_current;
  mlVector4D* m_previous;
  bool m_suppressed;
  int m_capacity;
};

// Draws the streaks of the view being drawn.
class reRainNode : public reUncullableNodeNoTransform {
 public:
  reRainNode();
  ~reRainNode() override;
  void SetRainData(qlMicrocodeClient* brush, int views, float fadeDistance, float alpha);
  void SetPatches(int count, const mlVector4D* previous, const mlVector4D* current);
  void Render() override;

  int GetPatchCount() const { return m_patchCount; }
  float GetAlpha() const { return m_alpha; }

 private:
  qlMicrocodeClient* m_brush;  // the streaks' shared cloud, deleted with the node
  int m_patchCount;
  int m_viewCount;
  float m_fadeDistance;
  float m_alpha;
  const mlVector4D* m_previous;
  const mlVector4D* m_current;
};
extern reRainNode* g_rainNode;

// What the rain program's context holds.
struct reRainContext {
  int32_t patchCount;
  float fadeDistance;
  float alpha;
  mlMatrix4x4 modelToClip;
  const mlVector4D* previous;  // g_model_to_world_first
  const mlVector4D* current;   // g_model_to_world_last
};
extern reRainContext g_rainContext;
extern qlShaderContextSource<reRainContext> g_rainShaderSource;
constexpr int c_reRainMaxPatches = 22;

void SetPatches(int count, const mlVector4D* previous, const mlVector4D* current);
int PatchesFree();

class reShader_Rain : public qlShader {
 public:
  reShader_Rain();
  void LoadContext() override;
  static qlMicrocodeClient* CreateRainPatch(const qlPrimitiveVertex* vertices, int count);
  static void RenderRainPatches(int views, int count, const mlVector4D* previous, const mlVector4D* current,
                                qlMicrocodeClient* brush, float fadeDistance, float alpha);

  static mlMatrix4x4 s_modelToClipViaCamera2;
  static mlMatrix4x4 s_modelToClipViaCamera2_last;
  static mlMatrix4x4 s_modelToClipViaCamera2list[4];
};

// The rain program ("reShaderAssembly_Rain", 105 quadwords) registered with
// its shader as "RainShader"; a second call changes nothing.
void reRegisterRainShader();

// The race's rain: per view streaks and drops.
class gxRainController : public reUncullableNodeNoTransform {
 public:
  gxRainController();
  ~gxRainController() override;

  void Update() override;
  void Render() override;
  void RenderDropsOnLens();

  void SetPaused(bool paused) { m_paused = paused; }
  bool IsPaused() const { return m_paused; }
  int GetViewCount() const { return m_viewCount; }
  int GetStreaksPerView() const { return m_streaksPerView; }
  reRainStreaks* GetStreaks(int view) const { return m_streaks[view]; }
  reRainDropsOnLens* GetDrops(int view) const { return m_drops[view]; }

  // The drops' style for a view's camera.
  static int CameraStyleFor(gxRainViews::CameraKind kind, int groupCamera);
  // The streak count for a sky state out of a view's share (opacity set
  // on the way as the weather asks).
  static int StreakCountFor(float skyState, int perView);

  static gxRainController* s_instance;

 private:
  static constexpr int c_maxViews = 4;
  bool m_paused;
  int m_viewCount;
  reRainStreaks* m_streaks[c_maxViews];
  reRainDropsOnLens* m_drops[c_maxViews];
  int m_streaksPerView;
};

#pragma once
// Full-screen effects of one view: the manager post-processes the view's
// frame with the effect passes (RE_FullScreenEffectPasses.cpp) when a
// trigger an effect is tied to fires, keeps their off-screen surfaces while
// they are enabled, and measures once a frame how fast the camera turns and
// moves. The lens properties are what the camera modes carry and store in
// camera files. Main thread only; no pass runs inside another.
#include <cstdint>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneNode.h"

class bqSerialiser;
class qlFrameBuffer;
class qlRenderSurface;
class qlSceneDisplay;
class reFullScreenEffectManager;

enum reFullScreenEffectType : int {
  reFullScreenEffect_HorizontalBlurBetweenFrames = 0,
  reFullScreenEffect_DepthOfFieldBlur = 1,
  reFullScreenEffect_SpectralShiftAndBlur = 2,
  reFullScreenEffect_RadialSpectralShiftAndBlur = 3,
  reFullScreenEffect_HighSpeedBlur = 4,
  reFullScreenEffect_BadWeatherDimmer = 5,
  reFullScreenEffect_None = 6,
};

enum reFullScreenEffectTrigger : int {
  reFullScreenEffectTrigger_DisplayList0 = 0,
  reFullScreenEffectTrigger_DisplayList1 = 1,
  reFullScreenEffectTrigger_DisplayList2 = 2,
  reFullScreenEffectTrigger_EndOfFrame = 3,
  reFullScreenEffectTrigger_None = 4,
};

// The camera's lens as the full-screen effects see it. Distances are camera
// distances in world units; the intensity is the blur offset in pixels per
// layer, doubled. Plain value: copy freely. Stored as a "LensProperties"
// block (version 1) without the spectral shift.
class reFullScreenEffect_LensProperties {
 public:
  reFullScreenEffect_LensProperties();
  reFullScreenEffect_LensProperties(const mlVector3D& focusPosition, float farDepthOfFieldBegin,
                                    float farDepthOfFieldEnd, float farDepthOfFieldIntensity,
                                    int farDepthOfFieldLayerCount, int spectralShift);

  // Reads or writes, text or binary, as the serialiser does; any version but
  // 1 read is fatal.
  void Serialise(bqSerialiser& s);

  mlVector3D m_focusPosition;  // stored; no pass reads it
  float m_farDepthOfFieldBegin;
  float m_farDepthOfFieldEnd;
  float m_farDepthOfFieldIntensity;
  int m_farDepthOfFieldLayerCount;
  int m_spectralShift;  // not stored
};

extern const reFullScreenEffect_LensProperties g_reFullScreenEffect_LensProperties_Default;

// Fires its trigger on its manager when rendered. No scene holds one in the
// game; the display-list triggers and the end of frame fire the effects.
class reFullScreenEffectTriggerNode : public qlSceneNode {
 public:
  reFullScreenEffectTriggerNode(int trigger, reFullScreenEffectManager* manager);
  void Render() override;
  int GetTrigger() const { return m_trigger; }

 private:
  int m_trigger;
  reFullScreenEffectManager* m_manager;
};

// Fires its trigger on the manager whose frame is in progress, after the
// list it is attached to has rendered.
class reTriggerFullScreenEffectDisplayListBehaviour : public qlDisplayListRenderBehaviour {
 public:
  explicit reTriggerFullScreenEffectDisplayListBehaviour(reFullScreenEffectTrigger trigger) : m_trigger(trigger) {}
  void PostRender() override;
  reFullScreenEffectTrigger GetTrigger() const { return m_trigger; }

 private:
  reFullScreenEffectTrigger m_trigger;
};

class reFullScreenEffectManager {
 public:
  static constexpr int c_triggerSlotCount = 32;
  static constexpr int c_triggerNodeCount = 4;

  enum SurfaceIndex : int {
    Surface_HorizontalBlurBuffer0,
    Surface_HorizontalBlurBuffer1,
    Surface_FullWidthHorizontalStripBuffer,
    Surface_FullWidthHorizontalStripDepthBuffer,
    Surface_FullScreenEffectBuffer0,
    Surface_FullScreenEffectBuffer1,
    Surface_Count
  };
  static const char* const c_surfaceNames[Surface_Count];

  explicit reFullScreenEffectManager(qlSceneDisplay* display);
  ~reFullScreenEffectManager();

  // Allows the surfaces, placed by the context, and makes those the enabled
  // effects need. Until it is called no effect runs.
  void SetExtraBufferAllocationContext(const qlVideoObjectAllocationContext& context);
  void EnableEffect(reFullScreenEffectType effect, bool on);
  bool IsEffectEnabled(reFullScreenEffectType effect) const { return (m_enabledMask >> unsigned(effect)) & 1u; }
  // Ties are unique; a full table drops the tie.
  void TieEffectToTrigger(reFullScreenEffectType effect, reFullScreenEffectTrigger trigger);
  void UntieEffectFromTrigger(reFullScreenEffectType effect, reFullScreenEffectTrigger trigger);

  void BeginFrame(const reFullScreenEffect_LensProperties& lens);
  void EndFrame();
  void PerformEffectsWaitingOnTrigger(int trigger);
  // Runs the pass whether or not the effect is enabled, once buffers are allowed.
  void PerformEffect(reFullScreenEffectType effect);

  qlRenderSurface* GetCurrentFullScreenOffScreenBuffer() const;
  qlRenderSurface* GetSurface(SurfaceIndex i) const { return m_surfaces[i]; }
  qlFrameBuffer* GetFrameBuffer() const;

  float GetHorizontalBlurLevel() const { return m_horizontalBlurLevel; }
  // For tools and tests that run a pass without a moving camera; the next
  // BeginFrame measures the level again.
  void SetHorizontalBlurLevel(float level) { m_horizontalBlurLevel = level; }
  void SetHighSpeedBlur(float intensity, float centreOffset) {
    m_highSpeedBlurIntensity = intensity;
    m_highSpeedBlurCentreOffset = centreOffset;
  }
  float GetHighSpeedBlurIntensity() const { return m_highSpeedBlurIntensity; }
  float GetHighSpeedBlurCentreOffset() const { return m_highSpeedBlurCentreOffset; }
  float GetAccumulatedTime() const { return m_accumulatedTime; }
  bool IsSkippingDepthOfField() const { return m_skippingDepthOfField; }
  bool IsInFrame() const { return m_inFrame; }
  uint32_t GetEnabledMask() const { return m_enabledMask; }
  const reFullScreenEffect_LensProperties& GetLensProperties() const { return m_lens; }
  // Slot i's (effect, trigger); (6, 4) when free.
  void GetTriggerSlot(int i, int& effect, int& trigger) const {
    effect = m_triggerTable[i].effect;
    trigger = m_triggerTable[i].trigger;
  }
  reFullScreenEffectTriggerNode* GetTriggerNode(int i) const { return m_triggerNodes[i]; }

  // The passes (RE_FullScreenEffectPasses.cpp).
  void PerformHorizontalBlurBetweenFrames();
  void PerformDepthOfFieldBlur();
  void PerformSpectralShiftAndBlur();
  void PerformRadialSpectralShiftAndBlur();
  void PerformHighSpeedBlur();
  void PerformBadWeatherDimmer() {}

  // The world environment writes 1 - scene brightness here; nothing reads it.
  static float s_badWeatherDimmerIntensity;
  // Seconds per game frame (the race's region settings, 1/30 without them).
  static float GameFrameDuration();

 private:
  reFullScreenEffectManager(const reFullScreenEffectManager&) = delete;
  reFullScreenEffectManager& operator=(const reFullScreenEffectManager&) = delete;

  struct TriggerSlot {
    int effect;
    int trigger;
  };

  void UpdateSurfaces();
  void MakeSurface(SurfaceIndex i, int width, int height, int bits, int kind, qlVideoObjectAllocationContext context);
  void DeleteSurface(SurfaceIndex i);
  void MeasureHighSpeedBlur();
  void WarnMissingSurfaces(reFullScreenEffectType effect);

  mlTransform m_currentCamera;
  reFullScreenEffect_LensProperties m_lens;
  mlTransform m_previousCamera;
  bool m_hasPreviousFrame;
  qlSceneDisplay* m_display;
  bool m_inFrame;
  qlRenderSurface* m_surfaces[Surface_Count];
  uint32_t m_enabledMask;
  float m_horizontalBlurLevel;
  float m_highSpeedBlurIntensity;
  float m_highSpeedBlurCentreOffset;
  int m_groundHint;
  float m_accumulatedTime;
  bool m_skippingDepthOfField;
  TriggerSlot m_triggerTable[c_triggerSlotCount];
  reFullScreenEffectTriggerNode* m_triggerNodes[c_triggerNodeCount];
  qlVideoObjectAllocationContext m_allocationContext;
  bool m_buffersAllowed;
  uint32_t m_warnedMissing;
};

reFullScreenEffectManager* reGetFullScreenEffectManager();
extern reFullScreenEffectManager* g_reFullScreenEffectManagerCurrentlyInFrame;

extern float g_reCameraBlurLength;        // 4.0
extern float g_reHighSpeedBlurStartKPH;   // 290.0
extern float g_reHighSpeedBlurEndKPH;     // 330.0

// The blur level of a heading change b (already scaled by field of view and
// blur length): 0 below 1, else 3.321928 ln b up to 2.99.
float reHorizontalBlurLevelForChange(float b);
// t = (forward speed - start) / (end - start) clamped, squared; speeds in
// metres per game frame.
float reHighSpeedBlurIntensityForSpeed(float forwardMetresPerFrame, float frameDuration);

/*
 * Measures camera movement between frames, keeps the off-screen surfaces the enabled effects need,
 * and runs effects at chosen points of the frame. EnableEffect governs surfaces and measuring,
 * while a table of effect and trigger pairs decides when an effect is performed. BeginFrame
 * publishes the manager through a global, takes the camera and works out blur strengths; trigger
 * nodes and display-list hooks then call back during rendering, and EndFrame fires the last
 * trigger. No surface is made and no effect performed until SetExtraBufferAllocationContext has
 * been called.
 */
#include "racerender/RE_FullScreenEffectManager.h"

#include <cmath>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_EulerAngles.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Viewport.h"

const reFullScreenEffect_LensProperties g_reFullScreenEffect_LensProperties_Default;
// Set by BeginFrame and cleared by EndFrame, so code that looks the manager up between frames gets
// null.
reFullScreenEffectManager* g_reFullScreenEffectManagerCurrentlyInFrame = nullptr;
float g_reCameraBlurLength = 4.0f;
// The two speeds must differ, because the blur ramp divides by the distance between them.
float g_reHighSpeedBlurStartKPH = 290.0f;
float g_reHighSpeedBlurEndKPH = 330.0f;
// Shared by all managers, and set back to 0 whenever one is constructed.
float reFullScreenEffectManager::s_badWeatherDimmerIntensity = 0.0f;

// Indexed by SurfaceIndex, so the order here must match that enumeration.
const char* const reFullScreenEffectManager::c_surfaceNames[Surface_Count] = {
    "HorizontalBlurBuffer0",          "HorizontalBlurBuffer1",   "FullWidthHorizontalStripBuffer",
    "FullWidthHorizontalStripDepthBuffer", "FullScreenEffectBuffer0", "FullScreenEffectBuffer1"};

// ----------------------------------------------------------------- lens

reFullScreenEffect_LensProperties::reFullScreenEffect_LensProperties()
    : m_focusPosition(0.0f, 0.0f, 0.0f),
      m_farDepthOfFieldBegin(350.0f),
      m_farDepthOfFieldEnd(1000.0f),
      m_farDepthOfFieldIntensity(0.5f),
      m_farDepthOfFieldLayerCount(4),
      m_spectralShift(1) {}

reFullScreenEffect_LensProperties::reFullScreenEffect_LensProperties(const mlVector3D& focusPosition, float begin,
                                                                     float end, float intensity, int layerCount,
                                                                     int spectralShift)
    : m_focusPosition(focusPosition),
      m_farDepthOfFieldBegin(begin),
      m_farDepthOfFieldEnd(end),
      m_farDepthOfFieldIntensity(intensity),
      m_farDepthOfFieldLayerCount(layerCount),
      m_spectralShift(spectralShift) {}

// One routine serves reading and writing, so the order of the calls is the stored format. The
// spectral shift is not part of it and keeps its value through a read.
void reFullScreenEffect_LensProperties::Serialise(bqSerialiser& s) {
  s.BeginBlock("LensProperties");
  int version = 1;
  s.TextLabel("Version:");
  s.Serialise(version);
  s.TextNewLine();
  // Writing stores the 1 set above; reading overwrites it, and a different version stops here
  // before any field is taken.
  if (s.IsInput() && version != 1)
    zorFATAL("Error serialising camera lens properties. Incorrect version. Found v%d, required v%d", version, 1);
  s.TextLabel("FocusPosition:");
  s.Serialise(m_focusPosition.x);
  s.Serialise(m_focusPosition.y);
  s.Serialise(m_focusPosition.z);
  s.TextNewLine();
  s.TextLabel("FarDepthOfFieldBegin:");
  s.Serialise(m_farDepthOfFieldBegin);
  s.TextNewLine();
  s.TextLabel("FarDepthOfFieldEnd:");
  s.Serialise(m_farDepthOfFieldEnd);
  s.TextNewLine();
  s.TextLabel("FarDepthOfFieldIntensity:");
  s.Serialise(m_farDepthOfFieldIntensity);
  s.TextNewLine();
  s.TextLabel("FarDepthOfFieldLayerCount:");
  s.Serialise(m_farDepthOfFieldLayerCount);
  s.TextNewLine();
  s.EndBlock();
}

// ----------------------------------------------------------------- triggers

reFullScreenEffectTriggerNode::reFullScreenEffectTriggerNode(int trigger, reFullScreenEffectManager* manager)
    : m_trigger(trigger), m_manager(manager) {
  AddAttributes(1u);
}

// Draws nothing itself: the node's place in the render order decides when the effects tied to its
// trigger run.
void reFullScreenEffectTriggerNode::Render() {
  if (m_manager) m_manager->PerformEffectsWaitingOnTrigger(m_trigger);
}

void reTriggerFullScreenEffectDisplayListBehaviour::PostRender() {
  // Goes through the manager in frame, so outside BeginFrame and EndFrame this does nothing.
  if (reFullScreenEffectManager* m = reGetFullScreenEffectManager()) m->PerformEffectsWaitingOnTrigger(m_trigger);
}

reFullScreenEffectManager* reGetFullScreenEffectManager() { return g_reFullScreenEffectManagerCurrentlyInFrame; }

// ----------------------------------------------------------------- measures

float reHorizontalBlurLevelForChange(float b) {
  // Written as a negated test so that a NaN also gives 0, as does a change below 1.
  if (!(b >= 1.0f)) return 0.0f;
  const float level = 3.321928f * std::log(b);
  // The cap takes hold from b of about 2.46 upwards.
  return level > 2.99f ? 2.99f : level;
}

float reHighSpeedBlurIntensityForSpeed(float forward, float frameDuration) {
  // forward is the distance covered in one frame, in metres, so the limits are converted to the
  // same measure. At 1/30 second, 290 km/h becomes about 2.69 m and 330 km/h about 3.06 m.
  const float toMetresPerFrame = 1000.0f / 3600.0f * frameDuration;
  const float s0 = g_reHighSpeedBlurStartKPH * toMetresPerFrame, s1 = g_reHighSpeedBlurEndKPH * toMetresPerFrame;
  float t = (forward - s0) / (s1 - s0);
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  // Squaring makes the blur come in gently: at 310 km/h t is 0.5 and the intensity 0.25. Clamping
  // t first matters, since a negative t would otherwise square to a positive blur.
  const float i = t * t;
  return i > 1.0f ? 1.0f : i;
}

float reFullScreenEffectManager::GameFrameDuration() {
  const reRegionAndBroadcast* r = reRegionAndBroadcast::s_instance;
  // Falls back to a thirtieth of a second when there is no region record or its time is not
  // positive, so the speed limits are not scaled by zero.
  return r && r->m_frameTime > 0.0f ? r->m_frameTime : 1.0f / 30.0f;
}

// ----------------------------------------------------------------- manager

reFullScreenEffectManager::reFullScreenEffectManager(qlSceneDisplay* display)
    : m_hasPreviousFrame(false),
      m_display(display),
      m_inFrame(false),
      m_surfaces{},
      m_enabledMask(0),
      m_horizontalBlurLevel(0.0f),
      m_highSpeedBlurIntensity(0.0f),
      m_highSpeedBlurCentreOffset(0.0f),
      m_groundHint(0),
      m_accumulatedTime(0.0f),
      m_skippingDepthOfField(false),
      m_triggerNodes{},
      m_buffersAllowed(false),
      m_warnedMissing(0) {
  m_currentCamera.SetTranslation(mlVector3D(0, 0, 0));  // marks the cached matrix invalid
  m_previousCamera.SetTranslation(mlVector3D(0, 0, 0));
  for (TriggerSlot& slot : m_triggerTable) slot = {reFullScreenEffect_None, reFullScreenEffectTrigger_None};
  // One node for each trigger number, owned by the manager and deleted with it. Each node holds a
  // pointer back here, so it must not be rendered after the manager is gone.
  for (int i = 0; i < c_triggerNodeCount; ++i) m_triggerNodes[i] = new reFullScreenEffectTriggerNode(i, this);
  s_badWeatherDimmerIntensity = 0.0f;
}

reFullScreenEffectManager::~reFullScreenEffectManager() {
  for (int i = 0; i < Surface_Count; ++i) DeleteSurface(SurfaceIndex(i));
  for (reFullScreenEffectTriggerNode*& n : m_triggerNodes) {
    delete n;
    n = nullptr;
  }
  // Another manager may be the one in frame, so the global is cleared only if it points here.
  if (g_reFullScreenEffectManagerCurrentlyInFrame == this) g_reFullScreenEffectManagerCurrentlyInFrame = nullptr;
}

void reFullScreenEffectManager::SetExtraBufferAllocationContext(const qlVideoObjectAllocationContext& context) {
  m_allocationContext = context;
  m_buffersAllowed = true;
  // Effects enabled before this call had their surfaces held back; they are made now.
  UpdateSurfaces();
}

void reFullScreenEffectManager::EnableEffect(reFullScreenEffectType effect, bool on) {
  // Effect 3, for example, is bit 8 of the mask. Repeating a call is harmless, since surfaces that
  // exist are kept.
  const uint32_t bit = 1u << unsigned(effect);
  m_enabledMask = on ? (m_enabledMask | bit) : (m_enabledMask & ~bit);
  UpdateSurfaces();
}

void reFullScreenEffectManager::TieEffectToTrigger(reFullScreenEffectType effect, reFullScreenEffectTrigger trigger) {
  // A pair already in the table is not added again, as it would make the effect run twice on one
  // trigger.
  for (const TriggerSlot& slot : m_triggerTable)
    if (slot.effect == effect && slot.trigger == trigger) return;
  for (TriggerSlot& slot : m_triggerTable) {
    // The first free slot is taken; with the table full the request is dropped without a message.
    if (slot.effect == reFullScreenEffect_None) {
      slot = {effect, trigger};
      return;
    }
  }
}

void reFullScreenEffectManager::UntieEffectFromTrigger(reFullScreenEffectType effect,
                                                       reFullScreenEffectTrigger trigger) {
  // Slots are emptied in place and the rest do not move up. A later tie may fill the gap and so
  // run before older ones, since effects run in table order.
  for (TriggerSlot& slot : m_triggerTable)
    if (slot.effect == effect && slot.trigger == trigger)
      slot = {reFullScreenEffect_None, reFullScreenEffectTrigger_None};
}

qlFrameBuffer* reFullScreenEffectManager::GetFrameBuffer() const {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  return scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Back) : nullptr;
}

void reFullScreenEffectManager::MakeSurface(SurfaceIndex i, int width, int height, int bits, int kind,
                                            qlVideoObjectAllocationContext context) {
  // An existing surface is kept whatever size is asked for; a new size takes effect only after
  // DeleteSurface.
  if (m_surfaces[i]) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  qlRenderSurface* s = device->CreateRenderSurface(width, height, bits, qlRenderSurfaceType(kind), &context);
  if (s) s->SetName(c_surfaceNames[i]);
  // If the device returns null the slot stays empty, and the next update tries again.
  m_surfaces[i] = s;
}

void reFullScreenEffectManager::DeleteSurface(SurfaceIndex i) {
  if (!m_surfaces[i]) return;
  // The device disposes of the surface while it exists; without one the object is deleted
  // directly. Clearing the slot afterwards lets the surface be made again.
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->DeleteRenderSurface(m_surfaces[i]);
  else
    delete m_surfaces[i];
  m_surfaces[i] = nullptr;
}

// Brings the surfaces into line with the enabled effects, one group at a time: a group is made if
// an effect needs it and deleted otherwise. It runs after each change of the mask.
void reFullScreenEffectManager::UpdateSurfaces() {
  if (!m_buffersAllowed) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  qlFrameBuffer* frame = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Back) : nullptr;
  // With no back buffer the three conditions below all fail, so every surface is deleted.
  const int width = frame ? frame->GetWidth() : 0, height = frame ? frame->GetHeight() : 0;
  const int bits = frame ? frame->GetDepth() : 32;
  auto on = [this](int e) { return IsEffectEnabled(reFullScreenEffectType(e)); };

  if (frame && (on(0) || on(2) || on(3) || on(4))) {
    MakeSurface(Surface_HorizontalBlurBuffer0, width / 2, 64, 32, qlRenderSurfaceType_FrameBuffer,
                m_allocationContext);
    // The second buffer's allocation context is built from the first surface, so the first must be
    // made before it. A 640-wide frame gives two buffers of 320 by 64.
    MakeSurface(Surface_HorizontalBlurBuffer1, width / 2, 64, 32, qlRenderSurfaceType_FrameBuffer,
                qlVideoObjectAllocationContext(m_surfaces[Surface_HorizontalBlurBuffer0], 3, 0));
  } else {
    // Deleted in the reverse order of making, because buffer 1 was allocated by reference to
    // buffer 0.
    DeleteSurface(Surface_HorizontalBlurBuffer1);
    DeleteSurface(Surface_HorizontalBlurBuffer0);
  }

  if (frame && (on(3) || on(4))) {
    qlDepthBuffer* first = scheme->GetDepthBuffer();
    qlDepthBuffer* second = nullptr;
    // With two buffer arrangements each has its own depth buffer, and one effect buffer is
    // allocated against each. Otherwise the scheme's single depth buffer serves and the second
    // effect buffer is removed.
    if (qlSupersamplingRenderScheme* ss = dynamic_cast<qlSupersamplingRenderScheme*>(scheme)) {
      if (ss->GetBufferArrangementCount() == 2) {
        first = ss->GetDepthBufferForArrangement(0);
        second = ss->GetDepthBufferForArrangement(1);
      }
    }
    // Full width but half height: a 640 by 448 frame gives 640 by 224.
    MakeSurface(Surface_FullScreenEffectBuffer0, width, height / 2, 32, qlRenderSurfaceType_FrameBuffer,
                qlVideoObjectAllocationContext(first, 0, 0));
    if (second)
      MakeSurface(Surface_FullScreenEffectBuffer1, width, height / 2, 32, qlRenderSurfaceType_FrameBuffer,
                  qlVideoObjectAllocationContext(second, 0, 0));
    else
      DeleteSurface(Surface_FullScreenEffectBuffer1);
  } else {
    DeleteSurface(Surface_FullScreenEffectBuffer1);
    DeleteSurface(Surface_FullScreenEffectBuffer0);
  }

  // The strip and its 24-bit depth buffer are made only when the back buffer has fewer than 24
  // bits.
  if (frame && on(1) && bits < 24) {
    MakeSurface(Surface_FullWidthHorizontalStripBuffer, width, 32, 32, qlRenderSurfaceType_FrameBuffer,
                m_allocationContext);
    MakeSurface(Surface_FullWidthHorizontalStripDepthBuffer, width, 32, 24, qlRenderSurfaceType_DepthBuffer,
                qlVideoObjectAllocationContext(m_surfaces[Surface_FullWidthHorizontalStripBuffer], 3, 0));
    qlFrameBuffer* strip = dynamic_cast<qlFrameBuffer*>(m_surfaces[Surface_FullWidthHorizontalStripBuffer]);
    qlDepthBuffer* stripDepth = dynamic_cast<qlDepthBuffer*>(m_surfaces[Surface_FullWidthHorizontalStripDepthBuffer]);
    // Attached on every update, which also covers a depth strip that could only be made on a later
    // attempt.
    if (strip) strip->SetDepthBuffer(stripDepth);
  } else {
    DeleteSurface(Surface_FullWidthHorizontalStripDepthBuffer);
    DeleteSurface(Surface_FullWidthHorizontalStripBuffer);
  }
}

qlRenderSurface* reFullScreenEffectManager::GetCurrentFullScreenOffScreenBuffer() const {
  // Follows the arrangement being drawn: the second buffer is returned only while arrangement 1 is
  // current, and the first in all other cases. The result is null if neither was made.
  if (m_surfaces[Surface_FullScreenEffectBuffer1]) {
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    qlSupersamplingRenderScheme* ss =
        device ? dynamic_cast<qlSupersamplingRenderScheme*>(device->GetRenderScheme()) : nullptr;
    if (ss && ss->GetCurrentBufferArrangementIndex() == 1) return m_surfaces[Surface_FullScreenEffectBuffer1];
  }
  return m_surfaces[Surface_FullScreenEffectBuffer0];
}

// Must be paired with EndFrame, which stores this frame's camera for the next measurement.
void reFullScreenEffectManager::BeginFrame(const reFullScreenEffect_LensProperties& lens) {
  m_inFrame = true;
  g_reFullScreenEffectManagerCurrentlyInFrame = this;
  qlCamera* camera = m_display ? m_display->GetCamera() : nullptr;
  if (camera) qlSceneUtil::BuildLocalToWorldTransform(m_currentCamera, camera);
  m_lens = lens;

  if (IsEffectEnabled(reFullScreenEffect_HorizontalBlurBetweenFrames)) {
    m_horizontalBlurLevel = 0.0f;
    // The first frame has nothing to compare with, so its level stays 0.
    if (m_hasPreviousFrame && camera) {
      const float now = mlEulerAnglesFromQuaternion(m_currentCamera.GetRotation()).z;
      const float before = mlEulerAnglesFromQuaternion(m_previousCamera.GetRotation()).z;
      const float d = mlAngleNormalise(now - before);
      // The turn is scaled by 90 over the field of view, so a narrower view blurs more. At 90
      // degrees a turn of 0.5 with length 4 gives 2; at 45 degrees it gives 4.
      const float b = std::fabs(90.0f / camera->GetFieldOfView() * d * g_reCameraBlurLength);
      m_horizontalBlurLevel = reHorizontalBlurLevelForChange(b);
    }
  }
  if (IsEffectEnabled(reFullScreenEffect_HighSpeedBlur)) {
    if (m_hasPreviousFrame && camera)
      MeasureHighSpeedBlur();
    else
      m_highSpeedBlurIntensity = 0.0f;
  }
  m_accumulatedTime += GameFrameDuration();
}

// Finds the blur's strength from forward speed and its centre from where the ground ahead lies
// relative to the view direction. The caller has already checked the camera and the previous
// frame.
void reFullScreenEffectManager::MeasureHighSpeedBlur() {
  const mlVector3D f = m_currentCamera.TransformVector(mlVector3D(1, 0, 0));
  const mlVector3D v = m_currentCamera.GetTranslation() - m_previousCamera.GetTranslation();
  // The dot product keeps only movement along the view axis, so sideways movement adds nothing and
  // reversing gives 0.
  m_highSpeedBlurIntensity = reHighSpeedBlurIntensityForSpeed(f * v, GameFrameDuration());
  if (!(m_highSpeedBlurIntensity > 0.0f)) {
    m_highSpeedBlurCentreOffset = 0.0f;
    return;
  }
  const mlVector3D p = m_currentCamera.GetTranslation();
  plHeightMapResult ground{};
  // If no ground is found the normal stays zero; the projection below then leaves the point alone
  // and the angle comes out at about 0.
  mlVector3D n(0, 0, 0);
  float h = 1.0f;
  if (plCollisionScene::GetHeightMapData(ground, p, m_groundHint)) {
    // The area found is kept as the starting hint for the next frame's query.
    m_groundHint = ground.m_areaHint;
    n = ground.m_normal;
    h = n * p - ground.m_height;
  }
  mlVector3D a = m_currentCamera.TransformPoint(mlVector3D(500.0f, 0, 0));
  // Moves the point 500 units ahead of the camera along the ground normal onto the plane where n *
  // a equals h.
  a = a - n * (n * a - h);
  mlVector3D forward = f, toAhead = a - p;
  forward.Normalise();
  toAhead.Normalise();
  float angle = mlArcCosFast(toAhead * forward);
  // The arc cosine has no sign, so it is taken from the heights: a target above the view direction
  // makes the angle negative.
  if (toAhead.z > forward.z) angle = -angle;
  qlCamera* camera = m_display->GetCamera();
  float aspect = 1.0f;
  if (qlViewport* vp = m_display->GetViewport()) {
    const qlDeviceRect r = vp->GetScreenRect();
    // Height over width, not the reverse; an empty rectangle keeps the 1.0 and avoids a division
    // by zero.
    if (r.x1 > r.x0) aspect = (r.y1 - r.y0) / (r.x1 - r.x0);
  }
  float pixelAspect = 1.0f;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    pixelAspect = device->GetDisplayModeInfo(device->GetDisplayMode()).pixelAspect;
  // Turns the field of view into radians and scales it by both aspects, so the offset is a
  // fraction of that extent. With 60 degrees, 0.75 and 1.0 the divisor is about 0.785, and an
  // angle of 0.0785 gives 0.1.
  const float divisor = 0.017453292f * aspect * pixelAspect * camera->GetFieldOfView();
  m_highSpeedBlurCentreOffset = divisor != 0.0f ? angle / divisor : 0.0f;
}

void reFullScreenEffectManager::EndFrame() {
  m_previousCamera = m_currentCamera;
  m_previousCamera.SetScale(m_previousCamera.GetScale());  // cached matrix invalid
  m_hasPreviousFrame = true;
  // Runs before the global is cleared, so end-of-frame effects can still look the manager up. The
  // previous camera already equals the current one here, so they must use the values measured in
  // BeginFrame.
  PerformEffectsWaitingOnTrigger(reFullScreenEffectTrigger_EndOfFrame);
  g_reFullScreenEffectManagerCurrentlyInFrame = nullptr;
  m_inFrame = false;
}

void reFullScreenEffectManager::PerformEffectsWaitingOnTrigger(int trigger) {
  // An effect tied to several triggers is performed at each of them, and empty slots are passed
  // over.
  for (const TriggerSlot& slot : m_triggerTable)
    if (slot.trigger == trigger && slot.effect != reFullScreenEffect_None) PerformEffect(reFullScreenEffectType(slot.effect));
}

void reFullScreenEffectManager::WarnMissingSurfaces(reFullScreenEffectType effect) {
  const uint32_t bit = 1u << unsigned(effect);
  // One bit per effect limits the message to once, instead of once a frame.
  if (m_warnedMissing & bit) return;
  m_warnedMissing |= bit;
  zorTraceOutput("reFullScreenEffectManager: effect %d tied without its surfaces; not drawn\n", int(effect));
}

void reFullScreenEffectManager::PerformEffect(reFullScreenEffectType effect) {
  // The unsigned cast turns a negative number into a large one, so a single comparison refuses
  // both ends. Only a value below 6 without its own case reaches the default.
  if (!m_buffersAllowed || unsigned(effect) >= 6u) return;
  switch (effect) {
    case reFullScreenEffect_HorizontalBlurBetweenFrames: PerformHorizontalBlurBetweenFrames(); break;
    case reFullScreenEffect_DepthOfFieldBlur: PerformDepthOfFieldBlur(); break;
    case reFullScreenEffect_SpectralShiftAndBlur: PerformSpectralShiftAndBlur(); break;
    case reFullScreenEffect_RadialSpectralShiftAndBlur: PerformRadialSpectralShiftAndBlur(); break;
    case reFullScreenEffect_HighSpeedBlur: PerformHighSpeedBlur(); break;
    default: PerformBadWeatherDimmer(); break;
  }
}

// The console device's transforms, viewport and depth layers, render target,
// light and material, texture selection and regions, render surfaces and
// texture-group regions, and the shader operations.
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_AnimationDeviceExtension.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_TextureChange.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_Light.h"

// Holds the matrices, viewport, depth slices, light, material and texture bindings that drawing
// reads, and changes them on request. A transform or viewport call updates its global, rebuilds
// the products that depend on it, marks the matching state source changed and, while a VU1 task is
// open, reloads the microcode context. SetViewport ties these together: it takes its scale from
// the render target, fills the projection to screen matrix, then derives the depth constant from
// the viewport's depth layer. Texture binding swaps in a system texture for a null or unloaded one
// and loads through the current texture region.
mlMatrix4x4 g_cameraToProjection;
mlMatrix4x4 g_projectionToScreen;
mlMatrix4x4 g_cameraToScreen;
mlMatrix4x4 g_camera1ToCamera2;
// Ratio of the viewport's half size to its distance from the nearer edge of the 0 to 4095 device
// range, for x and y. SetViewportMatrix works them out and leaves z and w at 1.
float g_clipSpaceToGuardbandClipSpaceScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float g_qlPS2_viewportDebugMatrixScale = 1.0f;
float g_defaultImmediateDepthConstant = 1.0f;
bool g_qlEnableSetViewportOptimisation = true;
bool g_scissorEnable = true;
// Pixels by which SetViewport pushes the four scissor edges outwards; a negative value pulls them
// in.
int g_scissorOffset = 0;
qlDeviceViewport g_currentViewport;
const qlDeviceViewport g_nullViewport;

// Eight slices of the depth range. SetDepthLayer hands out highest and lowest among the enabled
// ones by weight, from the top of the range down, so layer 0 has the largest values when enabled.
qlPS2DepthLayer g_depthLayerArray[8];
bool g_depthLayersChanged = false;
int g_depthConstant = 0;
const float g_hwDepthMax = 16777215.0f;
// Points at the allocation context while CreateRenderSurface constructs a surface, and goes back
// to null before that call returns.
qlVideoObjectAllocationContext* g_videoAllocationContext = nullptr;

namespace {

// Being constexpr, this is ready before dynamic initialisation runs, so the static object below
// can copy it.
constexpr mlMatrix4x4 c_identityMatrix(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0), mlVector4D(0, 0, 1, 0),
                                 mlVector4D(0, 0, 0, 1));

struct InitialiseMatrices {
  InitialiseMatrices() {
    // Runs during static initialisation. The four matrices are defined earlier in the same file,
    // so they are constructed before this assignment and keep the identity.
    g_cameraToProjection = g_projectionToScreen = g_cameraToScreen = g_camera1ToCamera2 = c_identityMatrix;
  }
} s_initialiseMatrices;

// The last call's arguments (the optimisation of SetViewport).
qlDeviceViewport s_lastViewport;
float s_lastScale[2] = {0, 0}, s_lastOffset[2] = {0, 0};
// While false, SetViewport runs in full whatever the record holds, so the zeros above are not
// taken for a real earlier call.
bool s_lastValid = false;

// a followed by b.
mlMatrix4x4 Concatenate(const mlMatrix4x4& a, const mlMatrix4x4& b) {
  mlMatrix4x4 out;
  // The operands go in reversed, so callers can list transforms in the order they apply: model to
  // camera first, then camera 1 to camera 2.
  mlMatrixMultiply(out, b, a);
  return out;
}

// Has to run again after a change to either factor; both model transform setters call it before
// they reload the microcode context.
void RecomputeModel2ToCamera2() { g_model2ToCamera2 = Concatenate(g_modelToCamera, g_camera1ToCamera2); }

// Context work needs an open list; outside a frame only the state changes.
void ReloadMicrocodeContext() {
  if (currentVU1Task) LoadMicrocodeContext();
}
void SetupCameraContext() {
  if (currentVU1Task)
    SetupSonyCameraContext();
  else
    g_modelToDeviceClipSpaceValid = false;
}

// Needed after a change to the projection or to the viewport mapping. The fog state is told
// because it depends on the product.
void UpdateCameraToScreenMatrix() {
  g_cameraToScreen = Concatenate(g_cameraToProjection, g_projectionToScreen);
  g_fogState.CameraToScreenChanged();
}

// Replaces the two depth terms of the projection so that, after the divide by camera z, the near
// plane lands on the hardware maximum and the far plane on the minimum. With n = 1, f = 3 and a
// depth range of 0 to 10 the terms are -5 and 15: z = 1 gives 10 / 1 = 10, and z = 3 gives 0 / 3 =
// 0. The near and far distances must differ.
void UpdateCameraToProjectionMatrix() {
  const float n = g_ps2CurrentNearClip, f = g_ps2CurrentFarClip;
  const float dmin = c_hardwareDepthMin, dmax = c_hardwareDepthMax;
  g_cameraToProjection[2][2] = (dmin * f - dmax * n) / (f - n);
  g_cameraToProjection[3][2] = n * f * (dmax - dmin) / (f - n);
  UpdateCameraToScreenMatrix();
}

float& Element(mlMatrix4x4& m, int r, int c) { return m[r][c]; }

}  // namespace

// ---------------------------------------------------------------- transforms

void qlRenderDevice_PlayStation2::SetTransform(qlRenderTransformState state, const mlMatrix4x4& m) {
  switch (static_cast<int>(state)) {
    case 5:
      // The translation row is compared first as a cheap test, the whole matrix only if that row
      // matches. An unchanged matrix skips the marking and the context reload below.
      if (std::memcmp(&m[3], &g_modelToCamera[3], sizeof(mlVector4D)) == 0 &&
          std::memcmp(&m, &g_modelToCamera, sizeof(mlMatrix4x4)) == 0)
        return;
      g_modelToCamera = m;
      break;
    case 1: {
      g_worldToCamera = m;
      const mlVector4D& w = g_lightState.worldDirection;
      // With w at 0 the translation drops out and just the rotation acts on the direction. The
      // result is stored negated, so it points against the world direction that SetLight recorded.
      const mlVector4D d = m.TransformVector(mlVector4D(w.x, w.y, w.z, 0.0f));
      g_lightState.cameraDirection = mlVector4D(-d.x, -d.y, -d.z, 0.0f);
      g_materialStateSource_lightState.MarkChanged();
      SetupCameraContext();
      break;
    }
    case 2:
      g_cameraToProjection = m;
      g_transformStateSource_cameraToDevice.MarkChanged();
      // Overwrites the depth terms of the matrix just copied with ones built from the current clip
      // distances, then rebuilds the camera to screen product. The caller's own depth terms are
      // therefore not kept.
      UpdateCameraToProjectionMatrix();
      SetupCameraContext();
      break;
    case 11: g_camera1ToCamera2 = m; break;
    default: break;
  }
  // Reached by each state except an unchanged state 5. A camera change also invalidates the
  // combined model matrix, so the model source is marked even when the model matrix stayed the
  // same.
  g_modelToDeviceClipSpaceValid = false;
  g_transformStateSource_modelToCamera.MarkChanged();
  RecomputeModel2ToCamera2();
  ReloadMicrocodeContext();
}

void qlRenderDevice_PlayStation2::SetTransformModelToCamera(const mlMatrix3x4& m, uint32_t clipFlags) {
  // Comes before the comparison, because the clip status may change from one object to the next
  // while the matrix stays the same.
  SetRenderStateClipStatus(int(clipFlags));
  bool same = true;
  // Compares x, y and z of the four rows, which is all a 3x4 matrix supplies. This is a float
  // comparison, so 0 and -0 count as equal, unlike the bytewise test in SetTransform.
  for (int r = 0; r < 4 && same; ++r)
    same = m[r].x == g_modelToCamera[r].x && m[r].y == g_modelToCamera[r].y && m[r].z == g_modelToCamera[r].z;
  if (same) return;
  g_modelToCamera = mlMatrix4x4(m);
  RecomputeModel2ToCamera2();
  g_modelToDeviceClipSpaceValid = false;
  g_transformStateSource_modelToCamera.MarkChanged();
  ReloadMicrocodeContext();
}

void qlRenderDevice_PlayStation2::GetTransform(qlRenderTransformState state, mlMatrix4x4* out) {
  switch (static_cast<int>(state)) {
    case 1: *out = g_worldToCamera; break;
    // Returns the product with the viewport mapping, not the matrix that was passed to
    // SetTransform for this state.
    case 2: *out = g_cameraToScreen; break;
    case 5: *out = g_modelToCamera; break;
    case 11: *out = g_camera1ToCamera2; break;
    default: break;
  }
}

// ---------------------------------------------------------------- viewport

void SetViewportMatrix(mlMatrix4x4& m, float x0, float y0, float x1, float y1, float s) {
  // Centre of the viewport in device space. For a 640 wide mode the screen offset is 2048 - 320 =
  // 1728, so a viewport from 0 to 640 is centred on 1728 + 320 = 2048.
  const float cx = g_ps2ScreenToDevice_OffsetX + (x0 + x1) / 2.0f;
  const float cy = g_ps2ScreenToDevice_OffsetY + (y0 + y1) / 2.0f;
  // These globals carry the 1.004 and debug factors and a positive y scale, whereas the matrix
  // below has neither factor and a negative y. For 640 pixels the global is 321.28 and the matrix
  // element 320 when s is 1.
  g_ps2ProjectionToDevice_ScaleX = (x1 - x0) / 2.0f * 1.004f * g_qlPS2_viewportDebugMatrixScale;
  g_ps2ProjectionToDevice_ScaleY = (y1 - y0) / 2.0f * 1.004f * g_qlPS2_viewportDebugMatrixScale;
  g_ps2ProjectionToDevice_OffsetX = cx;
  g_ps2ProjectionToDevice_OffsetY = cy;
  Element(m, 0, 0) = (x1 - x0) / 2.0f * s;
  // Negated because clip space y points up and screen y points down: with a height of 448, y = 1
  // lands 224 lines above the centre.
  Element(m, 1, 1) = -(y1 - y0) / 2.0f * s;
  Element(m, 3, 0) = cx * s;
  Element(m, 3, 1) = cy * s;
  Element(m, 2, 2) = Element(m, 3, 3) = 1.0f;
  // Takes the larger ratio, which belongs to the nearer edge of the device range. With a scale of
  // 321.28 and a centre of 2048 these are 321.28 / 2048 and 321.28 / 2047, so the second wins at
  // about 0.157. Points may then reach roughly 6.4 times the viewport's half width before leaving
  // the range.
  const auto guard = [](float scale, float offset) {
    const float a = scale / offset, b = scale / (4095.0f - offset);
    return a > b ? a : b;
  };
  g_clipSpaceToGuardbandClipSpaceScale[0] = guard(g_ps2ProjectionToDevice_ScaleX, cx);
  g_clipSpaceToGuardbandClipSpaceScale[1] = guard(g_ps2ProjectionToDevice_ScaleY, cy);
  g_clipSpaceToGuardbandClipSpaceScale[2] = g_clipSpaceToGuardbandClipSpaceScale[3] = 1.0f;
}

void qlRenderDevice_PlayStation2::SetViewport(const qlDeviceViewport& vp) {
  float sx = g_ps2Internal_screenSpaceScaleX, sy = g_ps2Internal_screenSpaceScaleY;
  float ox = g_ps2Internal_screenSpaceOffsetX, oy = g_ps2Internal_screenSpaceOffsetY;
  // A bound render target supplies the scale, but the offsets still come from the globals.
  // Switching the screen space transform off below overrides both.
  if (m_renderTarget) {
    sx = m_renderTarget->GetPixelScale().x;
    sy = m_renderTarget->GetPixelScale().y;
  }
  if (!g_ps2Internal_screenSpaceTransformEnabled) {
    sx = sy = 1.0f;
    ox = oy = 0.0f;
  }
  // Scale and offset belong in the test because a new render target or screen transform changes
  // the mapping even when the viewport itself is the same.
  if (g_qlEnableSetViewportOptimisation && s_lastValid && std::memcmp(&vp, &s_lastViewport, sizeof(vp)) == 0 &&
      sx == s_lastScale[0] && sy == s_lastScale[1] && ox == s_lastOffset[0] && oy == s_lastOffset[1])
    return;
  g_currentViewport = vp;
  s_lastViewport = vp;
  s_lastScale[0] = sx;
  s_lastScale[1] = sy;
  s_lastOffset[0] = ox;
  s_lastOffset[1] = oy;
  s_lastValid = true;
  if (IsRendering() && currentVU1Task) {
    // The scissor works in target pixels, so the rectangle is scaled but gets no screen offset,
    // and it is cut to the target's own area.
    qlDeviceRect r(float(vp.x) * sx, float(vp.y) * sy, float(vp.x + vp.width) * sx, float(vp.y + vp.height) * sy);
    if (m_renderTarget) r.Intersect(m_renderTarget->GetDeviceRect());
    if (g_scissorEnable) {
      const int o = g_scissorOffset;
      // The bounds are inclusive, hence the -1 on the right and bottom. A 640 x 448 viewport at
      // the origin with no offset gives x 0 to 639 and y 0 to 447, packed 16 bits apart.
      const uint64_t x0 = uint64_t(int(r.x0) - o) & 0x7FF, x1 = uint64_t(int(r.x1) - 1 + o) & 0x7FF;
      const uint64_t y0 = uint64_t(int(r.y0) - o) & 0x7FF, y1 = uint64_t(int(r.y1) - 1 + o) & 0x7FF;
      SetGSRegisterPair(0x40, x0 | x1 << 16 | y0 << 32 | y1 << 48);
    }
  }
  SetViewportMatrix(g_projectionToScreen, ox + float(vp.x) * sx, oy + float(vp.y) * sy,
                    ox + float(vp.x + vp.width) * sx, oy + float(vp.y + vp.height) * sy, 1.0f);
  // Reads the depth layer from g_currentViewport, so it must come after the assignment above. The
  // camera to screen product that follows likewise needs the matrix just filled in.
  qlPS2Internal_SetImmediateDepthConstant(g_defaultImmediateDepthConstant);
  UpdateCameraToScreenMatrix();
  SetupCameraContext();
  SetupScreenToDeviceCoordinateOffsets();
  g_transformStateSource_modelToCamera.MarkChanged();
  g_transformStateSource_cameraToDevice.MarkChanged();
  ReloadMicrocodeContext();
}

void qlRenderDevice_PlayStation2::GetViewport(qlDeviceViewport& vp) { vp = g_currentViewport; }

qlDeviceRect ConvertDeviceViewportToRect(const qlDeviceViewport& vp) {
  return qlDeviceRect(float(vp.x), float(vp.y), float(vp.x + vp.width), float(vp.y + vp.height));
}

// ---------------------------------------------------------------- depth layers

void qlRenderDevice_PlayStation2::SetDepthLayer(int layer, const qlDeviceDepthLayer& d) {
  if (layer < 0 || layer >= 8) zorFATAL("qlRenderDevice_PlayStation2::SetDepthLayer() -- layer %d out of range", layer);
  g_depthLayerArray[layer].enabled = d.enabled;
  g_depthLayerArray[layer].weight = d.weight;
  g_depthLayersChanged = true;
  const int range = int(g_hwDepthMax);
  // The bounds of the whole set are worked out again, since changing one weight alters the share
  // of each enabled layer. With none enabled the total stays 0, but the loop below then skips them
  // all and does not divide.
  float total = 0.0f;
  for (const qlPS2DepthLayer& l : g_depthLayerArray)
    if (l.enabled) total += l.weight;
  int top = range;
  for (qlPS2DepthLayer& l : g_depthLayerArray) {
    if (!l.enabled) continue;
    // Sizes are truncated and stacked downwards. Two enabled layers of equal weight get 8388607
    // each: the first spans 16777215 down to 8388608, the second 8388608 down to 1.
    const int size = int(float(range) * l.weight / total);
    l.highest = top;
    l.lowest = top - size;
    top -= size;
  }
}

void qlRenderDevice_PlayStation2::InitialiseViewportAndDepthLayers() {
  // The viewport was reset to the null one: the next one must not be skipped as unchanged.
  s_lastValid = false;
  SetupScreenToDeviceCoordinateOffsets();
  // Clears all eight before enabling layer 0, because a layer still enabled from earlier would
  // count towards the total and take part of the range.
  for (qlPS2DepthLayer& l : g_depthLayerArray) l = qlPS2DepthLayer{false, 30000.0f, 0, 0};
  SetDepthLayer(0, qlDeviceDepthLayer{true, 30000.0f});
}

void qlPS2Internal_SetImmediateDepthConstant(float t) {
  // A layer number outside 0 to 7 falls back to layer 0 rather than indexing past the array.
  const int layer = g_currentViewport.depthLayer >= 0 && g_currentViewport.depthLayer < 8 ? g_currentViewport.depthLayer : 0;
  const qlPS2DepthLayer& l = g_depthLayerArray[layer];
  // t runs from 0 at the slice's lowest value to 1 at its highest. For a slice from 1 to 8388608,
  // t = 0.5 gives 4194304 after truncation. Doubles keep the sum from being rounded to a float's
  // 24 bits.
  g_depthConstant = int(double(l.lowest) + double(t) * double(l.highest - l.lowest));
}

// ---------------------------------------------------------------- render target

void qlRenderDevice_PlayStation2::SetRenderTarget(qlRenderSurface* s) {
  m_renderTarget = s;
  qlRenderDeviceBase::SetRenderTarget(s);
  // Unbinding stops here and leaves the depth, dither and viewport state as the last target set
  // it.
  if (!s) return;
  const bool depth = s->GetDepthBuffer() != nullptr;
  qlPS2Internal_RenderStateRegisterTable::SetDepthBufferEnabled(depth);
  // The loop has to select each stage in turn to set its options, so the stage that was current is
  // remembered and selected again afterwards.
  const int previous = qlPS2RenderDeviceInternalState::s_currentTextureStage;
  for (int stage = 0; stage < 2; ++stage) {
    SetRenderState(static_cast<qlRenderState>(16), stage);
    SetRenderOption(static_cast<qlRenderOption>(7), true);
    SetRenderOption(static_cast<qlRenderOption>(6), true);
  }
  SetRenderState(static_cast<qlRenderState>(16), previous);
  const int bits = s->GetDepth();
  qlPS2Internal_RenderStateRegisterTable::SetDitherByDefault(bits <= 16);
  SetRenderState(static_cast<qlRenderState>(23), 2);
  SetRenderState(static_cast<qlRenderState>(23), 0);
  {
    qlDeviceViewport vp = s->GetDeviceViewport();
    const mlVector2D scale = s->GetPixelScale();
    // The surface gives its viewport in target pixels, but SetViewport multiplies by the pixel
    // scale, so it is divided out first. With a scale of 2, a width of 1280 becomes 640 and is
    // scaled back to 1280. A zero scale skips the division.
    if (scale.x > 0.0f && scale.y > 0.0f) {
      vp.x = int(float(vp.x) / scale.x);
      vp.y = int(float(vp.y) / scale.y);
      vp.width = int(float(vp.width) / scale.x);
      vp.height = int(float(vp.height) / scale.y);
    }
    SetViewport(vp);
  }
  // Makes the GS drop the texels it has buffered, which may be out of date once their memory has
  // been drawn into.
  SetGSRegister(qlGS_TEXFLUSH, 0);
}

// ---------------------------------------------------------------- light and material

void qlRenderDevice_PlayStation2::SetLight(int, const qlDeviceLight& l) {
  // The light index is ignored: there is one light, and a later call replaces it. The camera space
  // direction is derived in SetTransform, not here.
  g_materialStateSource_lightState.MarkChanged();
  g_lightState.lightColour = l.colour;
  g_lightState.worldDirection = mlVector4D(l.direction.x, l.direction.y, l.direction.z, 0.0f);
}

void qlRenderDevice_PlayStation2::InitialiseLightingState() {
  g_materialStateSource_lightState.MarkChanged();
  g_lightState.renderValue5 = g_lightState.renderValue6 = 0.5f;
  g_lightState.worldDirection = mlVector4D(0, 0, 0, 0);
  g_lightState.cameraDirection = mlVector4D(0, 0, 0, 0);
  g_lightState.modelDirection = mlVector4D(0, 0, 0, 0);
  g_lightState.ambient = qlColorGrey;
  g_lightState.lightColour = qlColorGrey;
}

void qlRenderDevice_PlayStation2::SetMaterial(const qlMaterial& m) {
  g_materialStateSource_materialDiffuse.MarkChanged();
  g_materialState = m.GetDiffuse();
}

// ---------------------------------------------------------------- textures

void qlRenderDevice_PlayStation2::SetTexture(int stage, const qlTexture* texture) {
  const int st = stage == 1 ? 1 : stage == 0 ? 0 : -1;
  if (st < 0) zorFATAL("qlRenderDevice_PlayStation2::SetTexture() -- texture stage %d out of range", stage);
  const qlTexture* t = texture;
  // Null and unloaded textures are replaced before the comparison with the bound one, so repeated
  // requests for them also take the early exit.
  if (!t)
    t = m_nullTexture;
  else if (!t->IsLoaded())
    t = m_invalidTexture;
  if (t == m_stageTexture[st]) return;
  qlTextureNative_Playstation2* native = qlAsNativeTexture(const_cast<qlTexture*>(t));
  if (native) {
    if (native->GetOptions() & 0x10) {
      SetStageOwnContext(st, true);
      SetLastSelectedContext(st);
    }
    // Textures with either option bit are not loaded into a region the caller selected; they go
    // through LoadTexture only while the default region is current.
    const bool keepOut = (native->GetOptions() & (0x800 | 0x1000)) != 0 && m_currentTextureRegion != m_defaultTextureRegion;
    if (!keepOut && m_currentTextureRegion && !m_currentTextureRegion->LoadTexture(native)) {
      t = m_invalidTexture;
      native = m_invalidTexture;
    }
    // Tested again because a failed load may have switched to the invalid texture, which this
    // stage may already have bound.
    if (t != m_stageTexture[st] && native && m_ownTextureChange) m_ownTextureChange->UseTexture(native, st);
  }
  m_stageTexture[st] = t;
  qlRenderDeviceBase::SetTexture(st, t);
}

qlTexture* qlRenderDevice_PlayStation2::GetTexture(int stage) {
  if (stage < 0 || stage > 1) return nullptr;
  const qlTexture* t = m_stageTexture[stage];
  // Turns the system null texture back into null, so callers see what they passed in. The invalid
  // texture is returned as it is.
  return t == m_nullTexture ? nullptr : const_cast<qlTexture*>(t);
}

void qlRenderDevice_PlayStation2::SetTextureRegion(qlTextureRegion* r) {
  m_currentTextureRegion = r ? r : m_defaultTextureRegion;
}

qlTextureRegion* qlRenderDevice_PlayStation2::GetTextureRegion() {
  return m_currentTextureRegion == m_defaultTextureRegion ? nullptr : m_currentTextureRegion;
}

void qlRenderDevice_PlayStation2::FlushTextureMemory() {
  // Both stages are unbound before the region is flushed. The layout handler is then run by hand,
  // which rebuilds the default region; without a handler the region keeps its range.
  SetTexture(0, nullptr);
  SetTexture(1, nullptr);
  if (m_defaultTextureRegion) m_defaultTextureRegion->Flush();
  if (g_videoMemoryUserPartition && g_videoMemoryUserPartition->GetLayoutHandler())
    g_videoMemoryUserPartition->GetLayoutHandler()->HandleAllocation(GetVideoPartition());
}

void qlRenderDevice_PlayStation2::FlushTexture(qlTextureNative_Playstation2* t) {
  // Clearing the stage entry makes the next SetTexture with this texture miss its early exit and
  // go through loading again.
  for (int st = 0; st < 2; ++st)
    if (m_stageTexture[st] == t) m_stageTexture[st] = nullptr;
  t->Flush();
}

void qlRenderDevice_PlayStation2::TextureDeleted(qlTextureNative_Playstation2* t) {
  // The entry must not outlive the texture, or a new one created at the same address would pass
  // for already bound.
  for (int st = 0; st < 2; ++st)
    if (m_stageTexture[st] == t) m_stageTexture[st] = nullptr;
  t->Delete();
}

// ---------------------------------------------------------------- surfaces and regions

qlRenderSurface* qlRenderDevice_PlayStation2::CreateRenderSurface(int width, int height, int bits,
                                                                  qlRenderSurfaceType type,
                                                                  qlVideoObjectAllocationContext* ctx) {
  if (type < 0 || type > 2) zorFATAL("Unsupported render surface type %d\n", int(type));
  qlVideoObjectAllocationContext defaultContext(nullptr, qlVideoMemoryPlacement_After, 0);
  // The constructors below take no context argument, so it is published through the global. The
  // default is a local object, which is why the pointer is cleared before returning.
  g_videoAllocationContext = ctx ? ctx : &defaultContext;
  qlRenderSurface* s = nullptr;
  switch (type) {
    case qlRenderSurfaceType_Texture: s = new qlTextureRenderSurface_PlayStation2(width, height, bits); break;
    case qlRenderSurfaceType_FrameBuffer: s = new qlFrameBuffer_PlayStation2(width, height, bits); break;
    case qlRenderSurfaceType_DepthBuffer: s = new qlDepthBuffer_PlayStation2(width, height, bits); break;
  }
  g_videoAllocationContext = nullptr;
  return s;
}

void qlRenderDevice_PlayStation2::DeleteRenderSurface(qlRenderSurface* s) {
  delete s;
}

qlTextureGroupRegion* qlRenderDevice_PlayStation2::CreateTextureGroupRegion(int size,
                                                                            qlVideoObjectAllocationContext* ctx) {
  const qlVideoObjectAllocationContext defaultContext(nullptr, qlVideoMemoryPlacement_After, 0);
  return new qlTextureGroupRegion(size, ctx ? *ctx : defaultContext);
}

void qlRenderDevice_PlayStation2::DeleteTextureGroupRegion(qlTextureGroupRegion* r) { delete r; }

// ---------------------------------------------------------------- shaders

qlShader* qlRenderDevice_PlayStation2::CreateShader(const char* name) {
  qlShader* s = qlxMicrocodeShaderManager::FindShaderByStandardName(name);
  // A successful call adds a reference that DeleteShader has to drop. An unknown name returns null
  // and counts nothing.
  if (s) ++s->m_referenceCount;
  return s;
}

// The registry's own reference is not counted: a shader it still lists is
// left for the registry to delete at shut-down.
void qlRenderDevice_PlayStation2::DeleteShader(qlShader* s) {
  if (!s || qlSharedObjectDropReference(*s) != qlReleaseOutcome_Delete) return;
  for (const qlxMicrocodeShaderManager::ShaderInterface& r : qlxMicrocodeShaderManager::GetShaderArray())
    if (r.shader == s) return;
  delete s;
}

void qlRenderDevice_PlayStation2::SetShader(int slot, qlShader* s) { qlShaderManager::SetActiveShader(slot, s); }
qlShader* qlRenderDevice_PlayStation2::GetShader(int slot) { return qlShaderManager::GetActiveShader(slot); }

// The current block is the manager's: lists that select blocks through the
// manager itself (geometry sets, the fast cars) clear it, so a copy kept here
// would skip selecting a block that is no longer active.
void qlRenderDevice_PlayStation2::SetShaderBlock(uint32_t b) {
  if (b == qlShaderManagerState::g_currentShaderBlock) return;
  qlShaderManager::SetShaderBlock(b);
  // Recorded after the manager has switched, so the early exit above compares with the block
  // selected last.
  qlShaderManagerState::g_currentShaderBlock = b;
}

uint32_t qlRenderDevice_PlayStation2::GetShaderBlock() { return qlShaderManager::GetShaderBlock(); }

void qlRenderDevice_PlayStation2::LoadShaderGroup(qlShaderGroup& g) { qlShaderManager::LoadShaderGroup(g); }

qlPlaneEquation qlRenderDevice_PlayStation2::GetClipPlane(int) {
  zorFATAL("qlRenderDevice_PlayStation2::GetClipPlane not supported yet");
  return qlPlaneEquation();
}

qlRenderDeviceExtension* qlRenderDevice_PlayStation2::CreateExtension(const char* id) {
  if (qlRenderDeviceExtension::CompareExtensionID(id, c_qlAnimationExtensionID))
    return new qlAnimationDeviceExtension_PlayStation2(this);
  // The console text is one object owned by the device and shared by those who ask for it, while
  // the animation extension is new on each request. DeleteExtension therefore leaves the console
  // text alone, and Shutdown deletes it.
  if (qlRenderDeviceExtension::CompareExtensionID(id, qlxConsoleTextExtensionID)) return m_consoleText;
  return nullptr;
}

void qlRenderDevice_PlayStation2::DeleteExtension(qlRenderDeviceExtension* extension) {
  if (extension && extension == m_consoleText) return;
  qlRenderDeviceBase::DeleteExtension(extension);
}

/*
 * Draws the cloud dome and the ring of haze and horizon around the camera, both as scene nodes:
 * Cull places the node before the base class culls it, and Render draws it. The dome takes its
 * light and texture offset in Update, which works from the set-up and sky state last given to
 * SetSkySetup. The ring's geometry is built in its constructor and recoloured inside Render. Both
 * take part of their device states from blocks recorded in Optimise and set the rest by hand, and
 * neither draws without a device.
 */
#include "environment/GX_Sky.h"

#include <cmath>

#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/ML_Transform.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Camera.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackReflection.h"
#include "shell/SH_GameConfig.h"

// When false, gxSky::Render leaves stage 0 with whatever texture it already holds.
bool g_gxSetSkyTexture = true;
// Gates the main dome only; the mirrored pass draws its own dome either way.
bool g_gxDoDynamicSkyGeometry = true;

namespace {
const qlRenderPrimitiveType c_gxSkyStrip = static_cast<qlRenderPrimitiveType>(4);
const float c_gxSkyPi = 3.14159265f;

// The alpha goes straight into the top byte, so it must lie in 0 to 255; the colour's own alpha is
// dropped.
uint32_t gxSkyPackColour(const qlColor& c, int alpha) {
  return (uint32_t(alpha) << 24) | (gxSkyPack(c.r, c.g, c.b, 0.0f) & 0x00FFFFFFu);
}

qlPrimitiveVertex gxSkyVertex(float x, float y, float z, float u, float v) {
  qlPrimitiveVertex out;
  out.x = x;
  out.y = y;
  out.z = z;
  out.colour = 0xFFFFFFFFu;
  out.u = u;
  out.v = v;
  return out;
}
}  // namespace

// ------------------------------------------------------------ dome geometry

gxSkyGeometry::gxSkyGeometry(int columns, int rows, float heightFactor)
    : m_columns(columns), m_rows(rows), m_vertices(), m_strips(), m_height(heightFactor) {
  // A grid that would not fit the fixed arrays is cut to fit.
  if (m_rows > c_maxRows) m_rows = c_maxRows;
  // Rows are settled before columns because the loop below trims columns against them. At 16 rows
  // it stops at 16 columns, as 2 * 17 * 16 = 544 fits in 545.
  if (m_rows < 1) m_rows = 1;
  if (m_columns < 1) m_columns = 1;
  while (2 * (m_columns + 1) * m_rows > c_maxVertices) --m_columns;
}

// Each row becomes one strip with the points of its two edges alternating, so points on inner
// edges are stored twice and every row can be drawn by itself. A 4 by 4 grid gives 10 vertices a
// row, 40 in all.
void gxSkyGeometry::Build(uint32_t colour) {
  const int C = m_columns, R = m_rows;
  int n = 0;
  for (int k = 0; k < R; ++k) {
    for (int c = 0; c <= C; ++c) {
      for (int edge = 0; edge < 2; ++edge) {
        const int row = k + edge;
        const float x = -1.0f + 2.0f * float(c) / float(C);
        const float y = -1.0f + 2.0f * float(row) / float(R);
        // Turned about 25 degrees so the texture's rows do not line up with the track.
        const float xr = 0.906f * x + 0.422f * y, yr = -0.422f * x + 0.906f * y;
        // The height uses the unturned x and y, so it is zero along all four sides and m_height at
        // the centre. At x = 0.5, y = 0 it is 0.75 of m_height.
        const float z = m_height * (1.0f - x * x) * (1.0f - y * y);
        m_vertices[n] = gxSkyVertex(xr, yr, z, float(c) / float(C), float(row) / float(R));
        m_vertices[n].colour = colour;
        ++n;
      }
    }
    // This is the row's triangle count, two for each column; Render adds 2 to get the vertices.
    m_strips[k] = 2 * C;
  }
  // The zero ends Render's walk, and the array has one slot more than c_maxRows to hold it.
  m_strips[R] = 0;
}

// Walks the vertices in exactly Build's order, so the two loops must change together. Here v falls
// from row to row, replacing Build's rising values: with offset 0.5 and four rows, row 0 runs from
// 0.5 to 0.25 and row 3 from -0.25 to -0.5.
void gxSkyGeometry::UpdateVCoordAndColour(float offset, uint32_t colour) {
  const int C = m_columns, R = m_rows;
  int n = 0;
  for (int k = 0; k < R; ++k) {
    const float first = offset - float(k) / float(R), second = offset - float(k + 1) / float(R);
    for (int c = 0; c <= C; ++c) {
      m_vertices[n].v = first;
      m_vertices[n++].colour = colour;
      m_vertices[n].v = second;
      m_vertices[n++].colour = colour;
    }
  }
}

void gxSkyGeometry::Render() const {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const qlPrimitiveVertex* v = m_vertices;
  for (int k = 0; m_strips[k] != 0 && k < c_maxRows; ++k) {
    device->RenderPrimitive(c_gxSkyStrip, v, m_strips[k] + 2);
    v += m_strips[k] + 2;
  }
}

// ------------------------------------------------------------ sky

gxSky* gxSky::s_instance = nullptr;

gxSky::gxSky()
    : m_fractal(new gxCloudFractal(256)),
      m_texture(nullptr),
      m_main(new gxSkyGeometry(4, 4, 0.15f)),
      m_reflection(new gxSkyGeometry(4, 4, 1.0f)),
      m_paused(false),
      m_setup(),
      m_skyState(0.0f),
      m_block(nullptr) {
  // The texture is given the fractal, so it is made after it, and the destructor deletes it first.
  m_texture = new gxSkyTexturePlaystation2(256, 256, m_fractal);
  m_texture->SetName("DynamicSky");
  s_instance = this;
  AddAttributes(qlSceneNodeAttribute_Visible);
  SetName("DynamicSky");
  SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  m_main->Build(0xFFFFFFFFu);
  m_reflection->Build(0xFFFFFFFFu);
  SetDisplayListIndex(3);
}

gxSky::~gxSky() {
  // A sky made later may have taken over s_instance, which must then stay.
  if (s_instance == this) s_instance = nullptr;
  delete m_main;
  delete m_reflection;
  delete m_texture;
  delete m_fractal;
  gxSkyDeleteStateBlock(m_block);
}

// A paused sky keeps its last clouds, offset and light, though Cull still moves it with the
// camera.
void gxSky::Update() {
  if (m_paused) return;
  // Rows and palette changed mark the texture for upload again.
  m_texture->Update(m_setup, m_skyState);
  // Light is full when there is no world environment. gxSkyPack clamps, so an intensity above 1
  // gives the same white as 1.
  const float light = gxWorldEnvironment::s_instance ? gxWorldEnvironment::s_instance->GetLightIntensity() : 1.0f;
  const uint32_t grey = gxSkyPack(light, light, light, 1.0f);
  const float w = m_fractal->InitialTextureCoordy();
  m_main->UpdateVCoordAndColour(w, grey);
  // The wet-road mirror shows only from 0.6 up.
  if (m_skyState >= 0.6f) m_reflection->UpdateVCoordAndColour(w, grey);
}

bool gxSky::DrawingMirroredPass() {
  const gxTrackReflection* reflection = gxTrackReflection::s_instance;
  return reflection && reflection->IsRendering();
}

void gxSky::Cull() {
  const mlVector3D camera = reRenderingInfo::s_instance ? reRenderingInfo::s_instance->GetCameraPosition() : mlVector3D();
  SetPosition(camera);
  SetOrientation(mlQuaternion());
  if (DrawingMirroredPass()) {
    // Taken after the position and orientation are set, so putting it back leaves the node on the
    // camera and the mirrored transform lasts only for the base class's Cull.
    const mlTransform previous = GetLocalToParentTransform();
    mlTransform mirror =
        mlTransformUtility::TransformFromReflection(mlVector3D(camera.x, camera.y, 251.021f), mlVector3D(0.0f, 0.0f, 1.0f));
    mirror.SetScale(-2800.0f);
    SetLocalToParentTransform(mirror);
    qlSceneNode::Cull();
    SetLocalToParentTransform(previous);
  } else {
    // The dome spans -1 to 1, so the scale is its reach: a far clip of 1500 puts the middle of
    // each side about 1500 from the camera and the dome's centre 0.15 * 1500 = 225 above it.
    SetScale(gxWorldEnvironment::s_trackInfo.m_farClipDistance);
    qlSceneNode::Cull();
  }
}

void gxSky::Render() {
  if (shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enableSunnySky) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // The block goes first so that the states set by hand below win over it.
  if (m_block) device->SetStateBlock(m_block);
  gxSkySetOption(15, true);
  gxSkySetState(5, 0);
  gxSkySetOption(7, false);
  gxSkySetState(23, 2);
  gxSkySetState(23, 0);
  if (g_gxSetSkyTexture) device->SetTexture(0, m_texture);
  if (DrawingMirroredPass())
    m_reflection->Render();
  else if (g_gxDoDynamicSkyGeometry)
    m_main->Render();
  gxSkySetOption(7, true);
  gxSkySetState(23, 0);
  gxSkySetOption(15, false);
}

void gxSky::Optimise(qlSceneOptimiserInfo& info) {
  // Without flag 0x200 the block stays as it was; Render skips a null one.
  if (!(info.flags & 0x200)) return;
  static const int states[][2] = {{6, 0}, {8, 0}, {4, 0}};
  gxSkyDeleteStateBlock(m_block);
  m_block = gxSkyRecordStateBlock(nullptr, false, states, 3);
}

// ------------------------------------------------------------ haze and horizon

reHazeAndHorizon::reHazeAndHorizon(qlCamera* camera, qlTexture* texture, int wraps, float horizonHeight,
                                   float hazeHeight, float horizonTop, float radius, bool)
    : m_cullDistance(1.3f * radius),
      m_wraps(wraps),
      m_horizonHeight(horizonHeight),
      m_hazeHeight(hazeHeight),
      m_horizonTop(horizonTop),
      m_radius(radius),
      m_texture(texture),
      m_blocks{nullptr, nullptr, nullptr},
      m_hazeColour(1.0f, 1.0f, 1.0f, 1.0f),
      m_fogColour(1.0f, 1.0f, 1.0f, 1.0f),
      m_hazeOpacity(0.0f),
      m_camera(camera),
      m_follow{true, true, true},
      m_haze(new reHorizonHazeStream(nullptr)),
      m_band(new reHorizonBandStream(nullptr)) {
  SetName("Horizon");
  SetPosition(mlVector3D(0.0f, 0.0f, 1.0f));
  AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  // Comes last because the band's texture coordinates depend on the wraps and the texture's
  // height.
  CreateStreams();
}

// The camera and the texture are not owned, so they are left alone.
reHazeAndHorizon::~reHazeAndHorizon() {
  for (void*& b : m_blocks) gxSkyDeleteStateBlock(b);
  delete m_haze;
  delete m_band;
}

void reHazeAndHorizon::CreateStreams() {
  CreateTopStream();
  CreateBottomStream(m_radius);
}

void reHazeAndHorizon::CreateTopStream() {
  m_haze->WritePosition() = const_cast<qlPrimitiveVertex*>(m_haze->GetVertices());
  for (int i = 0; i < 33; ++i) {
    // The last pair uses angle 0 exactly, so it lands on the first pair and rounding leaves no
    // crack in the ring.
    const float a = i == 32 ? 0.0f : 2.0f * c_gxSkyPi * float(i) / 32.0f;
    const float x = m_radius * std::cos(a), y = m_radius * std::sin(a);
    const float u = 0.0001f * float(i + 1);
    m_haze->AddVertex(gxSkyVertex(x, y, m_horizonTop + m_hazeHeight, u, 1.0f));
    m_haze->AddVertex(gxSkyVertex(x, y, m_horizonTop, u, 0.0f));
  }
}

// Takes the same 33 steps as the haze but breaks the strip each time u has covered a whole texture
// width. With 4 wraps du is 0.125 and the breaks come at steps 8, 16, 24 and 32. With 32 wraps
// every step after the first breaks, adding 66 + 64 = 130 vertices, the stream's size.
void reHazeAndHorizon::CreateBottomStream(float radius) {
  m_band->WritePosition() = const_cast<qlPrimitiveVertex*>(m_band->GetVertices());
  const int height = m_texture ? m_texture->GetHeight() : 0;
  // Half a texel, to keep filtering out of the texture's other half. A height of 256 gives h =
  // 0.00195, so v first runs from 0.00195 to 0.49805.
  const float h = height > 0 ? 0.5f / float(height) : 0.5f;
  const float du = float(m_wraps) / 32.0f;
  float u = 0.0f, top = h, bottom = 0.5f - h;
  bool upper = true;
  for (int i = 0; i < 33; ++i) {
    const float a = i == 32 ? 0.0f : 2.0f * c_gxSkyPi * float(i) / 32.0f;
    const float x = radius * std::cos(a), y = radius * std::sin(a);
    m_band->AddVertex(gxSkyVertex(x, y, m_horizonTop, u, top));
    m_band->AddVertex(gxSkyVertex(x, y, m_horizonTop - m_horizonHeight, u, bottom));
    // Both signs are tested because a negative wrap count makes u run downwards.
    if (u > 0.9998f || u < -0.9998f) {
      // Alternate texture halves so the seam falls where the strip restarts.
      upper = !upper;
      // After a break the inset is 4h, two texels: at height 256 the second half runs from 0.5078
      // to 0.9922.
      top = upper ? 4.0f * h : 0.5f + 4.0f * h;
      bottom = upper ? 0.5f - 4.0f * h : 1.0f - 4.0f * h;
      m_band->EndStrip();
      u = 0.0f;
      // The new strip starts on the two points just added, so the ring has no gap.
      m_band->AddVertex(gxSkyVertex(x, y, m_horizonTop, u, top));
      m_band->AddVertex(gxSkyVertex(x, y, m_horizonTop - m_horizonHeight, u, bottom));
    }
    u += du;
  }
}

void reHazeAndHorizon::Cull() {
  mlVector3D followed;
  if (m_camera) {
    followed = qlSceneUtil::GetWorldSpacePosition(m_camera);
  } else if (reRenderingInfo::s_instance) {
    followed = reRenderingInfo::s_instance->GetCameraPosition();
  } else {
    followed = GetPosition();
  }
  // An axis whose follow flag is off keeps the node's own coordinate.
  mlVector3D p = GetPosition();
  if (m_follow[0]) p.x = followed.x;
  if (m_follow[1]) p.y = followed.y;
  if (m_follow[2]) p.z = followed.z;
  SetPosition(p);
  // The ring lies beyond the track's far clip: cull it against its own distance.
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info) return;
  // The frustum belongs to the whole traversal, so its far clip is saved here and put back for the
  // nodes culled afterwards.
  float nearClip = 0.0f, farClip = 0.0f;
  info->m_frustum.GetClipRange(nearClip, farClip);
  info->m_frustum.SetFarClip(m_cullDistance);
  qlSceneNode::Cull();
  info->m_frustum.SetFarClip(farClip);
}

// Works in three passes: the untextured haze above, the textured band, then the same band
// untextured. Each pass recolours the retained vertices in place before its Write, so positions
// are never rebuilt here.
void reHazeAndHorizon::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  const int kept23 = device->GetRenderState(static_cast<qlRenderState>(23));
  const int kept9 = device->GetRenderState(static_cast<qlRenderState>(9));
  const qlColor& H = m_hazeColour;
  const qlColor& F = m_fogColour;
  const float o = m_hazeOpacity;

  gxSkySetState(9, int(0xFF000000u));
  gxSkySetOption(7, false);
  gxSkyApplyBlock(m_blocks[2], nullptr);
  gxSkySetState(23, 1);
  gxSkySetOption(15, true);
  const qlColor blend(H.r * (1.0f - o) + F.r * o, H.g * (1.0f - o) + F.g * o, H.b * (1.0f - o) + F.b * o, 1.0f);
  qlPrimitiveVertex* v = const_cast<qlPrimitiveVertex*>(m_haze->GetVertices());
  // Even vertices are the haze's top edge with alpha 0 and odd ones its bottom edge with 255, so
  // the haze fades out upwards.
  for (int i = 0; i + 1 < m_haze->GetCount(); i += 2) {
    v[i].colour = gxSkyPackColour(blend, 0);
    v[i + 1].colour = gxSkyPackColour(blend, 255);
  }
  m_haze->Write();

  gxSkySetState(7, 1);
  gxSkySetState(5, 0);
  gxSkySetState(23, 0);
  gxSkySetState(9, int(0xFF000000u));
  gxSkyApplyBlock(m_blocks[0], m_texture);
  gxSkySetOption(15, true);
  // The haze and fog colours are split over the two band passes. At opacity 0.25 this one carries
  // 0.75 of the haze colour and the next 0.25 of the fog colour plus 0.048.
  const qlColor first(H.r * (1.0f - o), H.g * (1.0f - o), H.b * (1.0f - o), 1.0f);
  const uint32_t firstColour = gxSkyPackColour(first, 255);
  v = const_cast<qlPrimitiveVertex*>(m_band->GetVertices());
  const int n = m_band->GetCount();
  for (int i = 0; i < n; ++i) v[i].colour = firstColour;
  // Must come before the second recolouring, since both passes use the same vertices.
  m_band->Write();

  gxSkyApplyBlock(m_blocks[1], nullptr);
  const qlColor second(F.r * o + 0.048f, F.g * o + 0.048f, F.b * o + 0.048f, 1.0f);
  const uint32_t secondColour = gxSkyPackColour(second, 254);
  for (int i = 0; i < n; ++i) v[i].colour = secondColour;
  m_band->Write();

  // States 9 and 23 get back the values read on entry, while the options end at fixed values
  // whatever the caller had.
  gxSkySetState(9, kept9);
  gxSkySetOption(7, true);
  gxSkySetOption(15, false);
  gxSkySetOption(3, true);
  gxSkySetState(23, kept23);
}

void reHazeAndHorizon::Optimise(qlSceneOptimiserInfo& info) {
  if (!(info.flags & 0x200)) return;
  for (void*& b : m_blocks) gxSkyDeleteStateBlock(b);
  static const int first[][2] = {{4, 0}, {8, 0}, {6, 3}};
  static const int second[][2] = {{8, 4}};
  static const int third[][2] = {{4, 2}, {8, 2}};
  // Render applies these out of index order: 2 for the haze, 0 for the textured band, 1 for the
  // untextured one.
  m_blocks[0] = gxSkyRecordStateBlock(m_texture, false, first, 3);
  m_blocks[1] = gxSkyRecordStateBlock(nullptr, false, second, 1);
  gxSkySetOption(6, true);
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    qlMaterial white;
    white.SetDiffuse(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
    device->SetMaterial(white);
  }
  m_blocks[2] = gxSkyRecordStateBlock(nullptr, false, third, 2);
}

/*
 * Shows where the cars are in two ways: a ribbon of the track with dots on it, and, with two
 * views, a line across the middle with letters and digits along it. The constructor builds a small
 * scene of its own and loads the ribbon; Initialise then picks the markers, Update moves them and
 * the camera, and Render draws ribbon and dots. Car positions and the model share g_mapScale,
 * which keeps the dots on the ribbon. If the model does not load, m_enabled goes false and the
 * map's Update and Render do nothing.
 */
#include "view/GX_HudTrackMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "car/RE_Car.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"

// World units to map units: a car at x = 500 is drawn at 0.4. Update writes the same value again
// while the map is enabled, so a change made elsewhere lasts only until then.
float g_mapScale = 0.0008f;

namespace {

constexpr float c_halfPi = 1.57079633f;

uint32_t PackConsoleColour(int colour) {
  const qlColor c = gxHeadsUpDisplayConsole::GetColor(colour);
  // Truncates to a byte, so 0.5 gives 127 and 1.0 gives 255; the result is packed as ARGB.
  auto byte = [](float v) { return uint32_t(int(v * 255.0f)) & 0xFFu; };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// The race's entrants in entry order (the standings keep them by place).
std::vector<reEntrant*> EntrantsInOrder() {
  std::vector<reEntrant*> out;
  mgRaceStandings* s = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  for (int i = 0; s && i < s->GetCount(); ++i)
    if (reEntrant* e = s->GetEntrant(i)) out.push_back(e);
  // Sorting by ID keeps the order steady when places change, which fixes the marker layout and the
  // digits of the players.
  std::stable_sort(out.begin(), out.end(), [](const reEntrant* a, const reEntrant* b) { return a->GetID() < b->GetID(); });
  return out;
}

const shGameConfigSetting* Config() { return shGameConfig::s_instance ? &shGameConfig::s_instance->m_activeSetting : nullptr; }

// The camera looks down at the map, its picture's up along the direction.
mlQuaternion MapCameraOrientation(float heading) {
  return mlQuaternion(mlAxis_Z, heading) * mlQuaternion(mlAxis_Y, c_halfPi);
}

}  // namespace

// ----------------------------------------------------------------------------
gxCarMarker::Type gxCarMarker::TypeOfEntrant(int entrantType) {
  // Type_Other is the fallback and is not drawn: gxCarMarker::Render skips it.
  switch (entrantType) {
    case reEntrant::Type_Player: return Type_Player;
    case reEntrant::Type_AI: return Type_Computer;
    case reEntrant::Type_Ghost: return Type_Ghost;
    default: return Type_Other;
  }
}

// Sizes are divided by markerScale, which is 2.5 / radius, so dots grow with the track: at radius
// 1000 it is 0.0025, a player's dot 0.5, the leader's 0.36 and a computer's 0.248. A leader comes
// with a null entrant, which Update fills in.
void gxCarMarker::Initialise(Type type, reEntrant* entrant, float markerScale) {
  m_type = type;
  m_entrant = entrant;
  switch (type) {
    case Type_Player:
      m_colour = PackConsoleColour(gxHeadsUpDisplayConsole::Color_Green);
      m_size = 0.00125f / markerScale;
      break;
    case Type_Leader:
      m_colour = PackConsoleColour(gxHeadsUpDisplayConsole::Color_Red);
      m_size = 0.0009f / markerScale;
      break;
    case Type_Computer:
      m_colour = PackConsoleColour(gxHeadsUpDisplayConsole::Color_White);
      m_size = 0.00062f / markerScale;
      break;
    case Type_Ghost:
      m_colour = PackConsoleColour(gxHeadsUpDisplayConsole::Color_Cyan);
      m_size = 0.00125f / markerScale;
      break;
    default:
      m_colour = 0xFFFFFFFFu;
      m_size = 0.00062f / markerScale;
      break;
  }
}

void gxCarMarker::Render(qlRenderDevicePrimitive* primitive) const {
  if (!primitive || m_type == Type_Other) return;
  if (m_type == Type_Leader && g_hudRaceLinks.hasLeadingCarMarker && !g_hudRaceLinks.hasLeadingCarMarker()) return;
  if (m_type == Type_Ghost) {
    // A ghost's dot follows its model's visibility; without the link, the entrant or the model
    // there is no dot.
    const qlSceneNode* model =
        g_hudRaceLinks.carModel && m_entrant ? g_hudRaceLinks.carModel(m_entrant->GetCar()) : nullptr;
    if (!model || !model->HasAttributes(qlSceneNodeAttribute_Visible)) return;
  }
  primitive->PrimitiveAddSpriteVertex(m_position, m_colour, m_size);
}

// ----------------------------------------------------------------------------
gxHeadsUpDisplayTrackMap::gxHeadsUpDisplayTrackMap(int mapIndex)
    : m_enabled(true),
      m_scene(nullptr),
      m_display(nullptr),
      m_viewport(nullptr),
      m_camera(nullptr),
      m_model(nullptr),
      m_dot(nullptr),
      m_markerScale(0.005f),
      m_mapIndex(mapIndex),
      m_markerCount(0),
      // Placed over the player at the first update, turning map or not.
      m_cameraPlacementPending(true) {
  // A negative radius stands for no bounds yet; Load treats it as 0.
  m_bounds.SetSphereRadius(-1.0f);
  m_markers.reserve(c_maxMarkers);
  // The markers are made once here and reused, so Initialise can run again by resetting
  // m_markerCount alone.
  for (int i = 0; i < c_maxMarkers; ++i) m_markers.push_back(new gxCarMarker);
  m_scene = new qlScene;
  m_display = new qlSceneDisplay;
  reTextureArchive* archive = reTextureArchive::s_instance;
  // Loading changes the archive's model directory, so the old one is kept and put back after Load.
  const zorString savedDirectory = archive ? archive->GetDirForModelTextures() : zorString();
  if (archive) {
    archive->SetDirForModelTextures("");
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(6));
    m_dot = archive->GetTexture("hud/minimap_dot");
  }
  m_viewport = new qlViewport(qlDeviceRect(-180.0f, -50.0f, 260.0f, 350.0f));
  m_camera = new qlCamera;
  m_camera->SetName("minimap camera");
  m_camera->SetParent(m_scene, c_qlSceneNodeInsertTail);
  m_camera->SetFieldOfView(90.0f);
  m_camera->SetClipRange(0.1f, 100.0f);
  m_display->SetViewport(m_viewport);
  m_display->SetCamera(m_camera);
  m_display->SetDepthBufferRange(1.0f, 10.0f);
  m_display->SetClearMode(false, false, false);
  Load();
  if (archive) archive->SetDirForModelTextures(savedDirectory.c_str());
}

gxHeadsUpDisplayTrackMap::~gxHeadsUpDisplayTrackMap() {
  delete m_display;
  delete m_viewport;
  for (gxCarMarker* m : m_markers) delete m;
  delete m_scene;  // with the camera and the model
}

void gxHeadsUpDisplayTrackMap::Load() {
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool dataArchive = settings && settings->m_isUsingDataArchive;
  const mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
  const zorString directory = track ? track->GetDataDirectory() : zorString();
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlSceneNode* model = nullptr;
  if (track) {
    if (dataArchive) {
      if (archive) archive->SetDirForModelTextures("hud");
      model = qlSceneManager::LoadSceneNode((directory + "/minimap").c_str(), qlSceneFileFormat_Binary);
    } else {
      bqZipArchive zip(directory + "/minimap.zip", zorString());
      if (zip.IsArchiveOpen()) model = qlSceneManager::LoadSceneNode("minimap", qlSceneFileFormat_Binary);
    }
  }
  if (!model) {
    m_enabled = false;
    if (dataArchive && archive) archive->SetDirForModelTextures("");
    return;
  }
  m_model = model;
  m_model->SetParent(m_scene, c_qlSceneNodeInsertTail);
  // With no usable sphere the model keeps its own position and m_markerScale stays at 0.005.
  if (SetupTrackScale()) m_model->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  // The ribbon is drawn black; the dots go on top.
  const qlVisitor_ApplyMaterial black(qlMaterial(qlColor(0.0f, 0.0f, 0.0f, 1.0f), 0xFF000000u));
  const qlVisitor_ForEachSurfaceProperties properties(&black);
  const qlVisitor_ForEachElement elements(&properties);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree tree(&surfaces);
  tree.Visit(*m_model);
  const float r = m_bounds.GetSphereRadius() > 0.0f ? m_bounds.GetSphereRadius() : 0.0f;
  // PlaceCamera later replaces x and y, but the height stays: a radius of 1140 gives 3. With valid
  // bounds m_markerScale * r is 2.5.
  m_camera->SetPosition(mlVector3D(m_markerScale * r, -m_markerScale * m_bounds.GetSphereCentre().z, r / 380.0f));
  m_camera->SetOrientation(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  m_camera->Rotate(qlSceneNode::RotationType_Local, mlAxis_Y, c_halfPi);
  qlSceneOptimiser::Optimise(m_scene, 0x22038Bu, nullptr);
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    const shGameConfigSetting* config = Config();
    const bool dual = config && config->m_enable60HzRendering;
    qlShader* clip = qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DefaultTransformClip);
    // The four slots are filled, the unused ones with null, before the block is taken, so the
    // ribbon gets no shader left over from other drawing.
    device->SetShader(0, qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_ConstantMaterial));
    device->SetShader(1, dual ? qlxMicrocodeShaderManager::FindShaderByStandardName(qlShaderName_DualTransform) : clip);
    device->SetShader(2, dual ? clip : nullptr);
    device->SetShader(3, nullptr);
    const qlVisitor_ApplyShaderBlock apply(device->GetShaderBlock());
    const qlVisitor_ForEachGeometrySet sets(&apply);
    const qlVisitor_ForEachElement shaded(&sets);
    const qlVisitor_ForEachMeshSurface meshes(&shaded);
    const qlVisitor_ForEachNodeInTree all(&meshes);
    all.Visit(*m_model);
  }
  if (dataArchive && archive) archive->SetDirForModelTextures("");
}

qlSceneNode* gxHeadsUpDisplayTrackMap::SetupTrackScale() {
  if (!m_model) return nullptr;
  // The mesh's own sphere; a tree's where the root holds none.
  const qlBoundingVolume& v =
      m_model->GetBoundingVolume().IsSphere() ? m_model->GetBoundingVolume() : m_model->GetBoundingVolumeTree();
  const float r = v.GetSphereRadius();
  // A zero radius would divide by zero below, and a negative or infinite one gives no real extent.
  // m_bounds and m_markerScale then keep their defaults, and the null return tells Load.
  if (r < 0.0f || r == qlBoundingVolume::c_infiniteRadius || r == 0.0f) return nullptr;
  m_bounds = v;
  m_markerScale = 2.5f / r;
  return m_model;
}

void gxHeadsUpDisplayTrackMap::AddMarker(gxCarMarker::Type type, reEntrant* entrant) {
  // Past the list is a layout no race builds (22 cars and the leader).
  if (m_markerCount >= c_maxMarkers)
    zorFATAL("gxHeadsUpDisplayTrackMap: %d markers wanted, the map holds %d", m_markerCount + 1, c_maxMarkers);
  // The dot's size depends on m_markerScale, so it fits the track only once SetupTrackScale has
  // run.
  m_markers[size_t(m_markerCount++)]->Initialise(type, entrant, m_markerScale);
}

void gxHeadsUpDisplayTrackMap::Initialise() {
  m_markerCount = 0;
  const std::vector<reEntrant*> entrants = EntrantsInOrder();
  if (m_mapIndex == -1) {
    // Wanted beyond the list: counted first, so the fault names the whole layout.
    int wanted = 0;
    // A leader's dot goes before each run of non-players that opens the list or follows a player.
    // Player, computer, computer gives player, leader, computer, computer: 4 markers. The second
    // loop repeats the same test, so both must change together.
    bool afterPlayer = true;
    for (reEntrant* e : entrants) {
      const gxCarMarker::Type t = gxCarMarker::TypeOfEntrant(e->GetType());
      if (t != gxCarMarker::Type_Player && afterPlayer) ++wanted;
      afterPlayer = t == gxCarMarker::Type_Player;
      ++wanted;
    }
    if (wanted > c_maxMarkers)
      zorFATAL("gxHeadsUpDisplayTrackMap: %d markers wanted, the map holds %d", wanted, c_maxMarkers);
    afterPlayer = true;
    for (reEntrant* e : entrants) {
      const gxCarMarker::Type t = gxCarMarker::TypeOfEntrant(e->GetType());
      if (t != gxCarMarker::Type_Player && afterPlayer) AddMarker(gxCarMarker::Type_Leader, nullptr);
      afterPlayer = t == gxCarMarker::Type_Player;
      AddMarker(t, e);
    }
    return;
  }
  reEntrant* player = nullptr;
  reEntrant* second = nullptr;
  bool computers = false, ghosts = false;
  // The first player in ID order is taken, while second is whoever has ID 1, of any type.
  for (reEntrant* e : entrants) {
    if (e->GetType() == reEntrant::Type_Player && !player) player = e;
    if (e->GetType() == reEntrant::Type_AI) computers = true;
    if (e->GetType() == reEntrant::Type_Ghost) ghosts = true;
    if (e->GetID() == 1) second = e;
  }
  // Index 0 adds nothing, 1 only the player, and 2 or more also a rival: the leader if there are
  // computers, otherwise, with a ghost in the race, the entrant with ID 1.
  if (m_mapIndex > 0 && player) AddMarker(gxCarMarker::Type_Player, player);
  if (m_mapIndex >= 2) {
    if (computers)
      AddMarker(gxCarMarker::Type_Leader, nullptr);
    else if (ghosts && second)
      AddMarker(gxCarMarker::Type_Ghost, second);
  }
}

void gxHeadsUpDisplayTrackMap::PlaceCamera(const reCar* car) {
  mlVector3D forward = car->GetVisualLocalToWorldMatrix()[0];
  forward.z = 0.0f;
  // Keeps the length above zero when the car points straight up or down, where x and y are both 0
  // and the division below would fail. For a car along x it turns the heading by only 0.001.
  if (std::fabs(forward.y) < 0.001f) forward.y = forward.y < 0.0f ? -0.001f : 0.001f;
  const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y);
  forward.x /= length;
  forward.y /= length;
  m_camera->SetOrientation(MapCameraOrientation(std::atan2(forward.y, forward.x)));
  const mlVector3D& p = car->GetPosition();
  m_camera->SetPosition(mlVector3D(g_mapScale * p.x, g_mapScale * p.y, m_camera->GetPosition().z));
  // Clears the request, so a map that does not turn is placed once and then holds still.
  m_cameraPlacementPending = false;
}

void gxHeadsUpDisplayTrackMap::Update(float) {
  if (!m_enabled) return;
  g_mapScale = 0.0008f;
  const shGameConfigSetting* config = Config();
  const bool rotating = !config || config->m_rotatingTrackMap;
  const reEntrant* playerOne = nullptr;
  // The first player marker steers the camera, even when more players are on the map.
  for (int i = 0; i < m_markerCount && !playerOne; ++i)
    if (m_markers[size_t(i)]->m_type == gxCarMarker::Type_Player) playerOne = m_markers[size_t(i)]->m_entrant;
  for (int i = 0; i < m_markerCount; ++i) {
    gxCarMarker& m = *m_markers[size_t(i)];
    if (m.m_type == gxCarMarker::Type_Leader) {
      // Asked for again at each update, as the lead changes hands. With no leader or no car the
      // marker keeps its last position.
      m.m_entrant = g_hudRaceLinks.leadingEntrant ? g_hudRaceLinks.leadingEntrant() : nullptr;
      if (!m.m_entrant) continue;
    }
    const reCar* car = m.m_entrant ? m.m_entrant->GetCar() : nullptr;
    if (!car) continue;
    m.Update(car->GetPosition() * g_mapScale);
    // A turning map, also the default without a config, follows the car at every update; a fixed
    // one is placed only while the request from the constructor stands.
    if (m.m_type == gxCarMarker::Type_Player && m.m_entrant == playerOne &&
        (rotating || m_cameraPlacementPending))
      PlaceCamera(car);
  }
  if (m_model) m_model->SetScale(g_mapScale);
}

void gxHeadsUpDisplayTrackMap::Render() {
  if (!m_enabled || !m_model) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // The viewport, projection, width and option 6 are changed below and put back at the end, so the
  // map leaves them as it found them.
  const int savedProjection = m_camera->GetProjectionType();
  const float savedWidth = m_camera->GetParallelFrustumWidth();
  m_camera->SetProjectionType(qlCamera::ProjectionType_Parallel);
  // In parallel projection the camera's height does not affect size: 4.25 map units across show
  // about 5312 world units.
  m_camera->SetParallelFrustumWidth(4.25f);
  qlRenderDevicePrimitive* sprites = device->GetPrimitiveRenderer();
  qlDeviceViewport savedViewport;
  device->GetViewport(savedViewport);
  const bool savedOption6 = device->GetRenderOption(qlRenderOption(6));
  device->SetRenderOption(qlRenderOption(6), false);
  device->SetRenderState(qlRenderState(8), 2);
  m_display->Render();
  device->SetTexture(0, m_dot);
  device->SetRenderState(qlRenderState(8), 2);
  device->SetRenderState(qlRenderState(4), 2);
  if (sprites) {
    sprites->PrimitiveStartSpriteSet();
    // The first markers, the players, end up on top.
    for (int i = m_markerCount - 1; i >= 0; --i) m_markers[size_t(i)]->Render(sprites);
    sprites->PrimitiveEndSpriteSet();
  }
  device->SetViewport(savedViewport);
  m_camera->SetProjectionType(savedProjection);
  m_camera->SetParallelFrustumWidth(savedWidth);
  device->SetRenderOption(qlRenderOption(6), savedOption6);
}

// ----------------------------------------------------------------------------
void gxHudTrackMap_Multiplayer::Render() {
  // This line belongs to the split screen alone; any other number of views draws nothing.
  if (g_hudSettings.activeViews != 2) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  qlRenderSurface* fb = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus(0)) : nullptr;
  if (!fb) return;
  mgUtilities::SetupImmediateModeRendering(nullptr);
  const qlDeviceRect r = fb->GetDeviceRect();
  const float left = r.x0, top = r.y0, right = r.x1, bottom = r.y1;
  const float mid = (bottom - top) * 0.5f;
  const float w = (right - left) - 32.0f;
  qlImmediate::SetTexture(nullptr);
  gxHudRenderRect(left, mid - 1.0f, right, mid + 1.0f, 0xFF000000u);
  gxText2DAdaptor& text = gxHudFont(2);
  const qlColor saved = text.GetStyle().GetColor();
  auto at = [&](const reEntrant* e) {
    // Only the fraction counts: 3.25 gives 0.25. On a buffer 640 wide w is 608, so that mark
    // stands 16 + 152 = 168 in from the left.
    float f = mgUtilities::TrackSectorsCompleted(e->GetCar(), false);
    f -= std::floor(f);
    return mlVector2D(left + 16.0f + w * f, mid - 4.0f);
  };
  const std::vector<reEntrant*> entrants = EntrantsInOrder();
  text.SetColor(gxHeadsUpDisplayConsole::GetColor(gxHeadsUpDisplayConsole::Color_Yellow2));
  // Computers are drawn first so that the players' digits lie over them.
  for (const reEntrant* e : entrants)
    if (e->GetType() == reEntrant::Type_AI && e->GetCar()) text.Render("A", at(e), 1.0f);
  text.SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  std::vector<const reEntrant*> players;
  // Players without a car keep their place in the list, so the others' digits do not shift; the
  // loop below skips them.
  for (const reEntrant* e : entrants)
    if (e->GetType() == reEntrant::Type_Player) players.push_back(e);
  // Counts down so that player 1 is drawn last and ends up on top. At most four are shown, and the
  // size test comes before the index.
  for (int n = 4; n >= 1; --n) {
    if (n > int(players.size()) || !players[size_t(n - 1)]->GetCar()) continue;
    const char digit[2] = {char('0' + n), 0};
    text.Render(digit, at(players[size_t(n - 1)]), 1.0f);
  }
  // The font is shared, so its colour goes back.
  text.SetColor(saved);
}

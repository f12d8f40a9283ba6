// The race's pictures (z8_race_render.h). The device is started as the game
// starts it; the car models load with direct normals through the game's
// model archive, as merged levels; every car's switcher takes its level from
// its distance to the camera, and its meshes go to the fast-cars list in
// display-list slot 2. A frame's display list runs at the next BeginFrame and
// its picture shows from the one after, so the pictures lag two frames.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_System.h"
#include "graphics/scene/QL_Viewport.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/vu1/vu1.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_FastCars.h"
#include "racerender/RE_DisplayList_GhostCar.h"
#include "racerender/RE_MotionInterpolator.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneResourceCounter.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/race_ui.h"
#include "tools/z8tool/z8_race_rain.h"
#include "tools/z8tool/z8_race_cars.h"
#include "tools/z8tool/z8_race_fx.h"
#include "tools/z8tool/z8_race_render.h"
#include "view/RE_CameraMode.h"

namespace {

constexpr int c_rrWidth = 640, c_rrHeight = 448;
constexpr int c_rrDisplayMode = 0x5F8;  // a game view's
constexpr int c_rrLevels = 7;
const mlVector3D c_rrLight(0.3f, 0.4f, -0.866f);

}  // namespace

// Frames drawn before each picture for the wet road's reflection; -1: all.
long s_rrReflectionHistory = -1;

class z8RaceRender {
 public:
  std::string out;
  double deviceSeconds = 0.0;  // in the device's frame calls, where the host's VU1 and GS run
  qlRenderDevice_PlayStation2* device = nullptr;
  reTextureArchive* textures = nullptr;
  gxModelArchive* models = nullptr;
  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlSceneDisplay* display = nullptr;
  // With two views: the lower half's camera and display (the first view
  // then draws in the upper half).
  qlCamera* camera2 = nullptr;
  qlViewport viewport2;
  qlSceneDisplay* display2 = nullptr;
  reDisplayListManager* lists = nullptr;
  reDisplayList_FastCars* fastCars = nullptr;  // the manager's
  reSceneSwitcher* root = nullptr;
  qlSceneNode* carsNode = nullptr;
  qlSceneNode* trackNode = nullptr;
  int listCounts[3] = {};  // fast, sorted, ghost at the last render
  z8RaceCars* carModels = nullptr;
  int cars = 0;
  bool cameraPlaced = false;
  bool groundAdded = false;
  // Frames since the camera last jumped: the camera tree's count when it
  // places the camera each frame, else since the camera was placed.
  bool placedThisFrame = false;
  int framesSincePlaced = 0;
  std::string track;
  long lastFrame = -1;
  std::vector<std::pair<long, long>> pictureFrames;  // empty: every frame

  bool Pictured(long frame) const {
    if (pictureFrames.empty()) return true;
    for (const auto& range : pictureFrames)
      if (frame >= range.first && frame <= range.second) return true;
    return false;
  }
  // Whether a picture lies within the next n frames (n < 0: any later one).
  bool PicturedWithin(long frame, long n) const {
    if (n < 0) return frame <= LastPictured();
    for (long f = frame; f <= frame + n; ++f)
      if (Pictured(f)) return true;
    return false;
  }
  long LastPictured() const {
    long last = pictureFrames.empty() ? LONG_MAX : 0;
    for (const auto& range : pictureFrames) last = std::max(last, range.second);
    return last;
  }
  int perLevel[c_rrLevels] = {};
  int contexts = 0;
  z8RaceRefl* refl = nullptr;
  z8RaceFx* fx = nullptr;  // with --effects
  z8RaceBeforeView beforeView = nullptr;
  bool (*beforeViewMayDraw)(void*) = nullptr;
  void* beforeViewContext = nullptr;

  void PlaceCamera(const std::vector<reCar*>& field) {
    // Behind the leader's nose, looking back down the field from above.
    const reCar* leader = field[0];
    for (const reCar* c : field)
      if (c->m_trackDistance > leader->m_trackDistance) leader = c;
    const mlMatrix3x4 m = leader->GetVisualLocalToWorldMatrix();
    const mlVector3D forward = m[0], at = m[3];
    const float yaw = std::atan2(-forward.y, -forward.x);
    camera->SetPosition(mlVector3D(at.x + forward.x * 10.0f, at.y + forward.y * 10.0f, at.z + 6.0f));
    camera->SetOrientation(mlQuaternion(mlAxis_Z, yaw) * mlQuaternion(mlAxis_Y, 0.3f));
    cameraPlaced = true;
    framesSincePlaced = 0;
  }
};

void z8RaceRenderPrepare() { eeFieldClockSetMode(EE_CLOCK_VIRTUAL); }

z8RaceRender* z8RaceRenderStart(const std::string& outDir, int cars) {
  mkdir(outDir.c_str(), 0777);
  struct stat st;
  if (stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "race: cannot make %s\n", outDir.c_str());
    return nullptr;
  }
  z8RaceRender* r = new z8RaceRender;
  r->out = outDir;
  // The device's display lists live in the memory manager's arena.
  if (!zorMemoryManager::IsRunning()) {
    zorMemoryManager_Startup();
    // The effect passes' lists are a whole frame's, and so are a lens full of
    // drops and the 88 wheels' looks, recorded in one frame as the cars start.
    zorMemoryManager::SetPartitionSize(1, 4 * 1024 * 1024);
  }
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  r->textures = new reTextureArchive;
  qlxFontManager::Startup("/fonts", true);  // for what draws over the scene
  r->device = new qlRenderDevice_PlayStation2;
  r->device->SetDisplayMode(EncodeDisplayMode(4, 7, 0, 0));
  if (z8RaceFxRequested() >= 0) z8RaceFxConfigureDevice(r->device);
  r->device->Startup();
  r->device->SetTextureRegion(nullptr);
  qlImmediate::SetDevice(r->device);
  reRegisterRaceShaders();
  reBuildRaceShaderGroups();
  // The race draws with the track's group; the car lists load their own.
  if (g_trackShaderGroup) r->device->LoadShaderGroup(*g_trackShaderGroup);

  r->scene = new qlScene;
  r->scene->GetEnvironment()->GetLighting().SetLightState(c_rrLight, qlColor(1, 1, 1, 1),
                                                          0.6f, 0.8f);
  r->camera = new qlCamera;
  r->camera->SetFieldOfView(70.0f);
  r->camera->SetClipRange(0.5f, 1000.0f);
  r->camera->SetParent(r->scene, c_qlSceneNodeInsertTail);
  r->lists = new reDisplayListManager(0xfff, false);
  r->fastCars = r->lists->GetFastCarsList();
  // The scene's one root: the cars (behind their motion interpolators) under
  // a resource counter, the track under its cull profile.
  r->root = new reSceneSwitcher;
  r->root->SetParent(r->scene, c_qlSceneNodeInsertTail);
  r->carsNode = new reSceneResourceCounter;
  r->carsNode->SetName("Cars");
  r->root->AttachSceneNode(r->carsNode, reSceneSwitcher::NodeType_Cars, c_qlSceneNodeInsertTail);
  r->trackNode = new reCullProfileNode;
  r->trackNode->SetName("TrackCullProfile");
  r->trackNode->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  r->root->AttachSceneNode(r->trackNode, reSceneSwitcher::NodeType_Track, c_qlSceneNodeInsertTail);

  r->models = new gxModelArchive;
  r->refl = z8RaceReflStart(r->scene, r->trackNode);

  const qlDisplayModeInfo shown = r->device->GetDisplayModeInfo(-1);
  r->viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(shown.width > 0 ? shown.width : c_rrWidth),
                                         float(shown.height > 0 ? shown.height : c_rrHeight)));
  r->display = new qlSceneDisplay;
  r->display->SetViewport(&r->viewport);
  r->display->SetCamera(r->camera);
  r->display->SetBackgroundColor(qlColor(0.35f, 0.5f, 0.7f, 1.0f));
  if (z8RaceFxRequested() >= 0) r->fx = z8RaceFxStart(r->display, z8RaceFxRequested());
  r->cars = cars;
  return r;
}

bool z8RaceRenderAddCars(z8RaceRender* r, const std::vector<reCar*>& field, const std::vector<const reEntrant*>& entrants) {
  // The car models: the game's direct normals, merged levels from the disc.
  const bool savedNormals = g_qlVertexSetUseDirectNormals;
  g_qlVertexSetUseDirectNormals = true;
  r->carModels = z8RaceCarsStart(r->carsNode, r->scene, r->lists, field, entrants);
  g_qlVertexSetUseDirectNormals = savedNormals;
  if (!r->carModels) return false;
  r->lists->FinaliseDisplayLists();
  std::printf("render cars=%d sections=%d combinations=%d\n", r->cars, r->fastCars->GetSectionCount(),
              r->fastCars->GetCombinationCount());
  return true;
}

z8RaceCars* z8RaceRenderCars(z8RaceRender* r) { return r ? r->carModels : nullptr; }

qlSceneNode* z8RaceRenderLoadTrack(z8RaceRender* r) {
  if (r->groundAdded) return nullptr;
  r->groundAdded = true;
  // The track: its own scene, else the collision scene the race loaded,
  // filled and shaded.
  qlSceneNode* track = z8RaceTrackCreate(r->models, r->track);
  qlSceneNode* ground = track ? track : z8RaceGroundCreate(c_rrLight);
  if (ground) ground->SetParent(r->trackNode, c_qlSceneNodeInsertTail);
  return track;
}

qlSceneNode* z8RaceRenderTrack(z8RaceRender* r) {
  if (!r) return nullptr;
  z8RaceRenderLoadTrack(r);
  return r->trackNode;
}

void z8RaceRenderSetReflectionHistory(long frames) { s_rrReflectionHistory = frames; }

void z8RaceRenderSetBeforeView(z8RaceRender* r, z8RaceBeforeView call, void* context, bool (*mayDraw)(void*)) {
  r->beforeView = call;
  r->beforeViewContext = context;
  r->beforeViewMayDraw = mayDraw;
}

bool z8RaceRenderBegin(z8RaceRender* r, long frame, const std::vector<reCar*>& field) {
  z8RaceRenderLoadTrack(r);
  if (!r->cameraPlaced) r->PlaceCamera(field);
  const mlVector3D eye = r->camera->GetPosition();
  z8RaceTrackFrame(frame, eye);
  z8RaceCarsFrame(r->carModels, 0.02f);
  // A frame neither pictured nor drawn over by the next one goes through the
  // device and the GS without its pixels; the GS draws a frame up to two
  // frames after it is made.
  bool draw = false;
  for (long f = frame - 2; f <= frame + 1; ++f) draw = draw || r->Pictured(f);
  // The wet road's reflection is made from the last frame's picture, which
  // holds the one before's: every frame up to the last picture is drawn,
  // unless the session's weather never lets the reflection draw.
  if (r->beforeView && r->PicturedWithin(frame, s_rrReflectionHistory) &&
      (!r->beforeViewMayDraw || r->beforeViewMayDraw(r->beforeViewContext)))
    draw = true;
  gsSetDrawing(draw);
  z8RaceFxCountBegin(r->fx);
  const auto start = std::chrono::steady_clock::now();
  // The last frame's list runs here. Without pixels its vertex programs
  // would only feed the GS primitives it drops; its uploads still go in,
  // so the textures stay where the pictured frames expect them.
  vu1SetPrograms(draw);
  r->device->BeginFrame();
  vu1SetPrograms(true);
  r->deviceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  z8RaceFxCountEnd(r->fx);
  bool ok = frame < 2 || !r->Pictured(frame - 2) || z8RaceWritePicture(r->out, frame - 2);
  ok = (!r->Pictured(frame - 1) || z8RaceReflWrite(r->refl, r->out, frame - 1)) && ok;  // the last frame's list has run
  const int mode = r->fx ? 0x5F0 | z8RaceFxDisplayBits(r->fx) : c_rrDisplayMode;
  {
    // The view's rendering information, as a game view makes it around its
    // frame: what draws in world space (the cars' light, the sky, the sun,
    // the wet road's reflection) reads the camera from it.
    const int sinceCut = r->placedThisFrame ? reCameraMode::GetFramesSinceLastTeleport(0) : r->framesSincePlaced;
    reRenderingInfo info(r->display, r->scene, 0, sinceCut, 0, true);
    // What the view draws over (the wet road's reflection) must not be
    // cleared: the hook has cleared the depth itself then.
    const bool laid = r->beforeView && r->beforeView(r->beforeViewContext, r->camera, r->viewport.GetScreenRect());
    r->display->SetClearMode(!laid, true, false);
    r->lists->BeginFrame(*r->display, mode, z8RaceFxManager(r->fx));
    if (!field.empty()) z8RaceReflAttach(r->refl, r->lists, field[0]);
    z8RaceFxBeginFrame(r->fx);
    r->display->Render();
    z8RaceFxEndFrame(r->fx, frame);
    r->lists->EndFrame();
  }
  if (r->display2) {
    reRenderingInfo info(r->display2, r->scene, 0, reCameraMode::GetFramesSinceLastTeleport(1), 1, true);
    r->lists->BeginFrame(*r->display2, mode, nullptr);
    r->display2->Render();
    r->lists->EndFrame();
  }
  r->placedThisFrame = false;
  ++r->framesSincePlaced;
  for (int l = 0; l < c_rrLevels; ++l) r->perLevel[l] = z8RaceCarsLevelCount(r->carModels, l);
  const qlDeviceRect& screen = r->viewport.GetScreenRect();
  z8RaceCarsPrint(r->carModels, frame, r->camera->GetPosition(), r->camera->GetOrientation(), r->camera->GetFieldOfView(),
                  screen.x1 - screen.x0, screen.y1 - screen.y0);
  r->contexts = r->fastCars->GetShaderContext()->GetUsedCount();
  const qlDisplayList* counted[3] = {r->fastCars, r->lists->GetSortedList(),
                                     r->lists->GetGhostCarList()};
  for (int i = 0; i < 3; ++i) r->listCounts[i] = counted[i] ? counted[i]->GetNodeCount() : 0;
  r->lastFrame = frame;
  return ok;
}

bool z8RaceRenderParsePictures(const std::string& spec, std::vector<std::pair<long, long>>* ranges) {
  ranges->clear();
  size_t at = 0;
  while (at <= spec.size()) {
    const size_t comma = std::min(spec.find(',', at), spec.size());
    const std::string item = spec.substr(at, comma - at);
    const size_t dash = item.find('-');
    char* end = nullptr;
    const long first = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || end == item.c_str() || first < 0) return false;
    long last = first;
    if (dash != std::string::npos) {
      const char* from = item.c_str() + dash + 1;
      last = std::strtol(from, &end, 10);
      if (end == from || *end || last < first) return false;
    } else if (*end) {
      return false;
    }
    ranges->push_back({first, last});
    at = comma + 1;
  }
  return !ranges->empty();
}

void z8RaceRenderSetPictures(z8RaceRender* r, const std::vector<std::pair<long, long>>& ranges) {
  r->pictureFrames = ranges;
}

void z8RaceRenderSetTrack(z8RaceRender* r, const std::string& track) { r->track = track; }

void z8RaceRenderPlaceCamera(z8RaceRender* r, const mlVector3D& position, const mlQuaternion& orientation,
                             float fieldOfView) {
  r->camera->SetPosition(position);
  r->camera->SetOrientation(orientation);
  r->camera->SetFieldOfView(fieldOfView);
  r->cameraPlaced = true;
  r->placedThisFrame = true;
  r->framesSincePlaced = 0;
}

void z8RaceRenderPlaceSecondCamera(z8RaceRender* r, const mlVector3D& position, const mlQuaternion& orientation,
                                   float fieldOfView) {
  if (!r->display2) {
    const qlDeviceRect whole = r->viewport.GetScreenRect();
    const float middle = 0.5f * (whole.y0 + whole.y1);
    r->viewport.SetScreenRect(qlDeviceRect(whole.x0, whole.y0, whole.x1, middle));
    r->viewport2.SetScreenRect(qlDeviceRect(whole.x0, middle, whole.x1, whole.y1));
    r->camera2 = new qlCamera;
    float nearClip = 0.0f, farClip = 0.0f;
    r->camera->GetClipRange(nearClip, farClip);
    r->camera2->SetClipRange(nearClip, farClip);
    r->camera2->SetParent(r->scene, c_qlSceneNodeInsertTail);
    r->display2 = new qlSceneDisplay;
    r->display2->SetViewport(&r->viewport2);
    r->display2->SetCamera(r->camera2);
    r->display2->SetBackgroundColor(qlColor(0.35f, 0.5f, 0.7f, 1.0f));
  }
  r->camera2->SetPosition(position);
  r->camera2->SetOrientation(orientation);
  r->camera2->SetFieldOfView(fieldOfView);
}

double z8RaceRenderDeviceSeconds(const z8RaceRender* r) { return r ? r->deviceSeconds : 0.0; }

void z8RaceRenderEnd(z8RaceRender* r, long frame) {
  const auto start = std::chrono::steady_clock::now();
  r->device->EndFrame();
  r->deviceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r->lists->EndDeviceFrame();
  std::printf("render %ld cars=%d lod=", frame, r->cars);
  for (int l = 0; l < c_rrLevels; ++l) std::printf("%s%d", l ? "," : "", r->perLevel[l]);
  std::printf(" contexts=%d visible=%d strip=%d\n", r->contexts, z8RaceCarsVisible(r->carModels),
              z8RaceCarsStripVertices(r->carModels));
  std::printf("lists %ld fast=%d sorted=%d ghost=%d fog=", frame, r->listCounts[0], r->listCounts[1],
              r->listCounts[2]);
  const qlSceneFog& fog = r->scene->GetEnvironment()->GetFog();
  for (int i = 0; i < 16; ++i) std::printf("%s%d", i ? "," : "", int(fog.GetFogRenderMode(i)));
  std::printf("\n");
}

bool z8RaceRenderStop(z8RaceRender* r) {
  bool ok = true;
  gsSetDrawing(true);
  if (r->display) {
    for (long f = r->lastFrame + 1; f <= r->lastFrame + 2; ++f) {
      z8RaceFxCountBegin(r->fx);
      r->device->BeginFrame();
      z8RaceFxCountEnd(r->fx);
      if (f >= 2 && r->Pictured(f - 2) && !z8RaceWritePicture(r->out, f - 2)) ok = false;
      if (f == r->lastFrame + 1 && !z8RaceReflWrite(r->refl, r->out, r->lastFrame)) ok = false;
      r->device->EndFrame();
    }
  }
  // The cars' textures lie in the region the full-screen effects made: they
  // leave it before the effects delete it.
  z8RaceCarsStop(r->carModels);
  r->carModels = nullptr;
  z8RaceFxStop(r->fx);
  r->fx = nullptr;
  delete r->display;
  r->display = nullptr;
  delete r->display2;
  r->display2 = nullptr;
  r->camera2 = nullptr;  // the scene's
  z8RaceReflStop(r->refl);
  r->refl = nullptr;
  delete r->scene;  // the scene switcher, the cars and the track
  r->scene = nullptr;
  r->root = nullptr;
  delete r->lists;
  r->lists = nullptr;
  r->fastCars = nullptr;
  delete r->models;
  r->models = nullptr;
  return ok;
}

void z8RaceRenderShutdown(z8RaceRender* r) {
  reDeleteRaceShaderGroups();
  qlImmediate::SetDevice(nullptr);
  qlxFontManager::Shutdown();
  qlSystem::Shutdown();  // shuts the device down and deletes it
  delete r->textures;
  delete r;
}

bool z8RaceFogParse(const std::string& type, const std::string& nearText, const std::string& farText,
                    const std::string& colourText, z8RaceFog* fog) {
  const int kind = type == "linear" ? qlFogType_Linear
                   : type == "exp"  ? qlFogType_Exponential
                   : type == "exp2" ? qlFogType_Exponential2
                                    : -1;
  char* end = nullptr;
  const float nearDistance = std::strtof(nearText.c_str(), &end);
  if (kind < 0 || !end || *end) return false;
  const float farDistance = std::strtof(farText.c_str(), &end);
  if (!end || *end) return false;
  const unsigned long colour = std::strtoul(colourText.c_str(), &end, 0);
  if (!end || *end || colour > 0xFFFFFFul) return false;
  if (!(nearDistance >= 0.0f) || !(farDistance > nearDistance) || !std::isfinite(farDistance)) return false;
  fog->type = kind;
  fog->nearDistance = nearDistance;
  fog->farDistance = farDistance;
  fog->colour = uint32_t(colour);
  return true;
}

qlScene* z8RaceRenderScene(z8RaceRender* r) { return r ? r->scene : nullptr; }

reDisplayListManager* z8RaceRenderDisplayLists(z8RaceRender* r) { return r ? r->lists : nullptr; }

void z8RaceRenderSetFarClip(z8RaceRender* r, float farClip) {
  float nearClip = 0.0f, oldFar = 0.0f;
  r->camera->GetClipRange(nearClip, oldFar);
  r->camera->SetClipRange(nearClip, farClip);
  if (r->camera2) r->camera2->SetClipRange(nearClip, farClip);
}

void z8RaceRenderSetFog(z8RaceRender* r, const z8RaceFog& f) {
  qlSceneFog& fog = r->scene->GetEnvironment()->GetFog();
  fog.SetType(qlFogType(f.type));
  if (f.type == qlFogType_None) return;
  fog.SetColor(qlColor(float(f.colour >> 16 & 0xFF) / 255.0f, float(f.colour >> 8 & 0xFF) / 255.0f,
                       float(f.colour & 0xFF) / 255.0f, 1.0f));
  fog.SetVisibility(f.farDistance);
  fog.SetFogNearRatio(f.nearDistance / f.farDistance);
}

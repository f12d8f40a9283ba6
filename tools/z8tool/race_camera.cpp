// The race harness's camera (z8_race_camera.h). The tree stands in for a
// game view's camera groups: a manager over one mode or set, the subject car
// fixed at the start. The following cameras read the race cars through the
// camera seams' defaults (the car's physics placement, body orientation,
// forward speed and wheel ground normals); the on-board and chase offsets
// are the car model's default camera table until the game car model comes.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>

#include "car/RE_Car.h"
#include "foundation/BQ_File.h"
#include "game/RE_ScreenFader.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "tools/z8tool/z8_race_camera.h"
#include "tools/z8tool/z8_race_render.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeFollow.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"

namespace {

constexpr int c_rcView = 0;
constexpr float c_rcWidth = 640.0f, c_rcHeight = 448.0f;

// One race camera of the car model's default table: the forward view and
// its look-back, in the car's frame (x forward, z up).
struct RcTableEntry {
  mlVector3D position, lookAt;
  float fov;
};
const RcTableEntry c_rcChase = {mlVector3D(-7.07f, 0.0f, 2.21f), mlVector3D(0.0f, 0.0f, 1.14f), 60.0f};
const RcTableEntry c_rcChaseBack = {mlVector3D(7.07f, 0.0f, 1.9f), mlVector3D(0.0f, 0.0f, 1.14f), 60.0f};
const RcTableEntry c_rcDriver = {mlVector3D(-0.01f, 0.0f, 0.86f), mlVector3D(0.31f, 0.0f, 0.82f), 72.5f};
const RcTableEntry c_rcDriverBack = {mlVector3D(0.9f, 0.0f, 0.75f), mlVector3D(-0.3f, 0.0f, 0.78f), 72.5f};

const char* RcClassName(const reCameraMode* m) {
  if (dynamic_cast<const reCameraModeRubberBand*>(m)) return "RubberBand";
  if (dynamic_cast<const reCameraModeFix*>(m)) return "Fix";
  if (dynamic_cast<const reCameraModeHelicopter*>(m)) return "Helicopter";
  static std::string s_name;
  s_name = qlSceneNodeFactory::FindTypeClassName(typeid(*m)).c_str();
  return s_name.empty() ? "CameraMode" : s_name.c_str();
}

}  // namespace

class z8RaceCamera {
 public:
  reCameraModeManager manager;
  reTrackSideCameraManager* set = nullptr;  // the manager's child
  reCameraModeWithLookBack* lookBack = nullptr;
  std::unique_ptr<reScreenFader> fader;
  reCar* subject = nullptr;

  // The leaf the view shows now.
  const reCameraMode* Shown() {
    reCameraMode* m = &manager;
    for (;;) {
      if (reCameraModeWithLookBack* l = dynamic_cast<reCameraModeWithLookBack*>(m))
        return l->IsLookingForward() ? static_cast<reCameraMode*>(l->GetForwardMode()) : l->GetBackwardMode();
      reCameraMode* next = m->GetActiveMode();
      if (!next || next == m) return m;
      m = next;
    }
  }
  int ShownIndex(const reCameraMode* shown) const {
    if (!set) return -1;
    int i = 0;
    for (const qlSceneNode* n = set->GetFirstChild(); n; n = n->GetNextSibling(), ++i)
      if (n == shown) return i;
    return -1;
  }
};

bool z8RaceCameraKnown(const std::string& kind) {
  return kind == "chase" || kind == "cockpit" || kind == "tv" || kind == "intro" || kind == "heli" ||
         kind == "orbit";
}

static reCameraModeWithLookBack* RcLookBack(const char* name, reCameraModeOffsetable* forward,
                                            reCameraModeOffsetable* backward, const RcTableEntry& f,
                                            const RcTableEntry& b) {
  reCameraModeWithLookBack* l = new reCameraModeWithLookBack(name, forward, backward);
  l->SetCameraOffsets(f.position, f.lookAt, b.position, b.lookAt);
  l->SetFOV(f.fov, b.fov);
  l->SetImmediateUpdateWhenActivated(true);
  return l;
}

z8RaceCamera* z8RaceCameraStart(const std::string& kind, const std::string& folder, reCar* subject) {
  std::unique_ptr<z8RaceCamera> c(new z8RaceCamera);
  c->subject = subject;
  reCameraMode* tree = nullptr;
  if (kind == "chase") {
    // Chase far's springs.
    c->lookBack = RcLookBack("Chase Far",
                             new reCameraModeRubberBand("Chase Far Forward", mlVector3D(0, 0, 0), mlVector3D(0, 0, 0),
                                                        70.0f, 36.0f, 6.8f, 0.0f, true, false, false),
                             new reCameraModeRubberBand("Chase Far Reverse", mlVector3D(0, 0, 0), mlVector3D(0, 0, 0),
                                                        70.0f, 36.0f, 6.8f, 0.0f, true, false, false),
                             c_rcChase, c_rcChaseBack);
    tree = c->lookBack;
  } else if (kind == "cockpit") {
    c->lookBack = RcLookBack("Driver", new reCameraModeFix, new reCameraModeFix, c_rcDriver, c_rcDriverBack);
    tree = c->lookBack;
  } else if (kind == "tv" || kind == "intro") {
    const bool intro = kind == "intro";
    reTrackSideCameraManager* set =
        intro ? new reTrackIntroCameraManager("TrackIntro") : new reTrackSideCameraManager("Replay");
    set->SetTransitionEnabled(false);
    const std::string file = folder + (intro ? "/introCam" : "/Cameras");
    // The loader reads archives only; the harness's later loads read the
    // disc as before.
    const bqFileSources sources = bqGetFileSources();
    const bool loaded = set->LoadCameras((file + ".bin").c_str()) || set->LoadCameras((file + ".txt").c_str());
    bqSetFileSources(sources);
    if (!loaded || set->GetCameraModeCount() == 0) {
      std::fprintf(stderr, "race: no cameras in %s.txt\n", file.c_str());
      delete set;
      return nullptr;
    }
    c->set = set;
    tree = set;
    if (intro) c->fader.reset(new reScreenFader);
    int i = 0;
    for (qlSceneNode* n = set->GetFirstChild(); n; n = n->GetNextSibling(), ++i)
      if (const reCameraMode* m = dynamic_cast<const reCameraMode*>(n))
        std::printf("camera set %s %d %s trigger=%.2f\n", set->GetBlockName().c_str(), i, RcClassName(m),
                    double(m->GetTriggerPoint()));
  } else if (kind == "heli") {
    tree = new reCameraModeHelicopter;
  } else if (kind == "orbit") {
    tree = new reCameraModeOrbitCar;
  } else {
    return nullptr;
  }
  c->manager.SetName("Manager");
  c->manager.AddMode(tree);
  c->manager.SetViewID(c_rcView);
  c->manager.SetPlayerIndex(1);
  // The subject first: modes place themselves on it as they go live.
  c->manager.SetSubjectCar(subject);
  c->manager.SetActive(true);
  if (reTrackIntroCameraManager* intro = dynamic_cast<reTrackIntroCameraManager*>(c->set)) intro->FirstCameraMode();
  c->manager.SetTeleported();
  return c.release();
}

void z8RaceCameraPose(z8RaceCamera* c, mlVector3D* position, mlQuaternion* orientation) {
  *position = c->manager.GetCameraPosition();
  *orientation = c->manager.GetCameraOrientation();
}

void z8RaceCameraFrame(z8RaceCamera* c, long frame, float dt, z8RaceRender* render) {
  // The first picture is a cut: the counter stays at the start's 0.
  if (frame > 0) reCameraMode::IncrementFramesSinceLastTeleport(c_rcView);
  c->manager.doUpdate(dt);
  if (c->fader) c->fader->Update(dt);
  const bool cut = reCameraMode::GetFramesSinceLastTeleport(c_rcView) == 0;
  const mlVector3D p = c->manager.GetCameraPosition();
  const mlQuaternion q = c->manager.GetCameraOrientation();
  const float fov = c->manager.GetFieldOfView();
  // The subject on the picture: the camera looks along +x with +z up, the
  // field of view across the picture's width.
  float pixelAspect = 1.0f;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) pixelAspect = device->GetDisplayModeInfo(-1).pixelAspect;
  const mlVector3D local = q.Conjugate().TransformVector(c->subject->GetPosition() - p);
  const float t = std::tan(fov * 0.5f * 0.017453292f);
  float sx = -1.0f, sy = -1.0f;
  if (local.x > 0.01f && t > 0.0f) {
    sx = 0.5f * c_rcWidth * (1.0f - local.y / (local.x * t));
    sy = 0.5f * c_rcHeight * (1.0f - local.z / (local.x * t * (c_rcHeight / c_rcWidth) * pixelAspect));
  }
  const reCameraMode* shown = c->Shown();
  std::printf("camera %ld mode=%s pos=%.2f,%.2f,%.2f fov=%.2f cut=%d cam=%d dist=%.2f car=%.1f,%.1f\n", frame,
              RcClassName(shown), double(p.x), double(p.y), double(p.z), double(fov), cut ? 1 : 0,
              c->ShownIndex(shown), double(c->subject->m_trackDistance), double(sx), double(sy));
  if (render) z8RaceRenderPlaceCamera(render, p, q, fov);
}

void z8RaceCameraRender(z8RaceCamera* c) {
  if (c->fader) c->fader->Render();
}

void z8RaceCameraStop(z8RaceCamera* c) { delete c; }

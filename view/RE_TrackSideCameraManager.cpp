/*
 * Reads, writes and plays a track's camera sets, with the cameras held as child nodes in file
 * order. One block layout serves both directions, so reading and writing walk the same code. The
 * distance manager compares the subject car's lap distance with the trigger points and steps to a
 * neighbouring camera until the car lies in the live one's stretch. The intro manager passes over
 * that choice and runs a countdown instead, which drives the screen fader near its end.
 */
#include "view/RE_TrackSideCameraManager.h"

#include <cstring>

#include "car/RE_Car.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_ScreenFader.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"

reTrackSideCameraManager::reTrackSideCameraManager() = default;

reTrackSideCameraManager::reTrackSideCameraManager(const char* name) : reCameraModeContainer(name) {}

// The node name goes in front, so a set named "TrackIntro" looks for "TrackIntroCameraPlacements"
// and an unnamed one for plain "CameraPlacements". Renaming the node therefore changes which files
// it can read.
zorString reTrackSideCameraManager::GetBlockName() const {
  zorString name(HasName() ? GetName() : "");
  name += "CameraPlacements";
  return name;
}

bool reTrackSideCameraManager::LoadCameras(const zorString& path) {
  const char* p = path.c_str();
  const char* dot = std::strrchr(p, '.');
  const char* ext = dot ? dot + 1 : "";
  bqSetFileSources(0);
  if (std::strcmp(ext, "bin") == 0) {
    bqBinaryFileInputStream in(path);
    if (!in.Good()) return false;
    bqSerialiser s(in);
    return s.Good() && SerialiseCameras(s);
  }
  if (std::strcmp(ext, "txt") == 0) {
    bqTextFileInputStream in(path);
    if (!in.Good()) return false;
    bqSerialiser s(in);
    return s.Good() && SerialiseCameras(s);
  }
  return false;
}

void reTrackSideCameraManager::SaveCameras(const zorString& path) {
  zorFATAL("Attempting to save cameras to %s in RETAIL!\n", path.c_str());
}

void reTrackSideCameraManager::Serialise(bqSerialiser& s) { SerialiseCameras(s); }

bool reTrackSideCameraManager::SerialiseCameras(bqSerialiser& s) {
  const zorString block = GetBlockName();
  s.BeginBlock(block.c_str());
  if (s.IsInput() && !s.Good()) return false;
  // Holds the present child count when writing; when reading, Serialise replaces it with the
  // file's number, which then bounds the loop.
  int count = GetCameraModeCount();
  s.TextLabel("Track");
  s.StringData(m_trackName);
  s.TextNewLine();
  s.TextLabel("NumberOfCameras");
  s.Serialise(count);
  s.TextNewLine();
  if (s.IsInput()) {
    for (int i = 0; i < count; ++i) {
      if (!s.Good()) return false;
      const zorString type = s.PeekBlockType();
      // A stream that went bad has no next block: that is no class name.
      if (!s.Good()) return false;
      if (type.empty()) zorFATAL("Illegal Camera Mode class (empty string)\n");
      qlSceneNode* node = qlSceneNodeFactory::CreateInstance(type.c_str());
      reCameraMode* mode = dynamic_cast<reCameraMode*>(node);
      if (!mode) zorFATAL("Camera Class not registered. Please register your camera mode!");
      // The scene-graph block: class name, node name as info, the fields.
      mode->qlSceneNode::Serialise(s);
      // The camera is not in the set yet, so it must be freed here; cameras added in earlier
      // rounds stay.
      if (!s.Good()) {
        delete mode;
        return false;
      }
      AddMode(mode);
    }
  } else {
    for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling()) {
      s.TextNewLine();
      c->qlSceneNode::Serialise(s);
    }
  }
  s.EndBlock();
  return s.Good();
}

void reTrackSideCameraManager::ChooseCameraByDistance() {
  if (!m_activeMode || !m_subjectCar) return;
  const reTrackSectorManager* track = reTrackSectorManager::GetInstance();
  const float length = track ? track->GetTrackLength() : 0.0f;
  // Trigger points that do not rise would switch for ever: one pass per
  // camera and one more settle any set that does rise.
  const int passes = GetCameraModeCount() + 1;
  for (int pass = 0;; ++pass) {
    if (pass == passes) {
      zorTraceOutput("Track-side cameras '%s': trigger points do not rise, camera choice stopped\n",
                     GetBlockName().c_str());
      return;
    }
    // With triggers at 100, 2000 and 4000 on a lap of 5000, a car at 50 while the last camera is
    // live becomes 5050, inside 4000 to 5100, so nothing changes. A car at 2500 lies below 4000
    // and steps back one camera; the next pass finds it between 2000 and 4000 and returns.
    float c = m_subjectCar->m_trackDistance;
    const float a = m_activeMode->GetTriggerPoint();
    float o = 0.0f;
    qlSceneNode* next = m_activeMode->GetNextSibling();
    if (!next) {
      next = GetFirstChild();
      o = length;
      const reCameraMode* first = dynamic_cast<const reCameraMode*>(GetFirstChild());
      if (first && c < first->GetTriggerPoint()) c += length;
    }
    const reCameraMode* nextMode = dynamic_cast<const reCameraMode*>(next);
    const float n = o + (nextMode ? nextMode->GetTriggerPoint() : 0.0f);
    bool changed = false;
    // Both tests are strict, so a car exactly on a trigger point keeps the camera it has,
    // whichever side that is.
    if (c < a) {
      PrevCameraMode();
      changed = true;
    }
    if (c > n) {
      NextCameraMode();
      changed = true;
    }
    if (!changed) return;
  }
}

void reTrackSideCameraManager::doUpdate(float dt) {
  if (!m_activeMode) return;
  // Chosen before the container's update, so a camera switched to now is the one updated in this
  // frame.
  ChooseCameraByDistance();
  reCameraModeContainer::doUpdate(dt);
}

void reTrackSideCameraManager::CloneData(qlSceneNode& clone) const {
  reCameraModeContainer::CloneData(clone);
  if (reTrackSideCameraManager* c = dynamic_cast<reTrackSideCameraManager*>(&clone)) c->m_trackName = m_trackName;
}

// -------------------------------------------------------------------- intro

float (*reTrackIntroCameraManager::s_movingCameraTimePeriod)(reCameraMode* mode) = nullptr;

reTrackIntroCameraManager::reTrackIntroCameraManager(const char* name)
    : reTrackSideCameraManager(name), m_cameraTimeLeft(0.0f), m_fadeStarted(false), m_fadeEnabled(true) {}

void reTrackIntroCameraManager::RestartCameraTime() {
  if (!m_activeMode) return;
  const float period = s_movingCameraTimePeriod ? s_movingCameraTimePeriod(m_activeMode) : -1.0f;
  // Zero is accepted as a length; only a negative answer, or no hook, falls back to 5 seconds.
  m_cameraTimeLeft = period >= 0.0f ? period : c_cameraTime;
}

void reTrackIntroCameraManager::FirstCameraMode() {
  reCameraModeContainer::NextCameraMode();
  // Freshly activated even when it was live already.
  if (reCameraMode* first = dynamic_cast<reCameraMode*>(GetFirstChild())) SetActiveMode(first);
  RestartCameraTime();
}

void reTrackIntroCameraManager::NextCameraMode() {
  reCameraModeContainer::NextCameraMode();
  RestartCameraTime();
}

void reTrackIntroCameraManager::doUpdate(float dt) {
  reCameraModeContainer::doUpdate(dt);
  m_cameraTimeLeft -= dt;
  reScreenFader* fader = reScreenFader::GetInstance();
  // The fade to black starts once per camera, when under half a second is left, and takes the time
  // that remains: with 0.48 seconds left it lasts 0.48. The flag stops later updates from setting
  // the target again.
  if (m_cameraTimeLeft < c_fadeTime && !m_fadeStarted && m_fadeEnabled) {
    if (fader) fader->SetFadeTarget(1.0f, m_cameraTimeLeft);
    m_fadeStarted = true;
  }
  if (m_cameraTimeLeft <= 0.0f) {
    if (m_fadeEnabled) {
      if (fader) {
        // Full black is forced first, in case the fade out had not quite finished, and the new
        // camera then clears over half a second.
        fader->SetFadeLevel(1.0f);
        fader->SetFadeTarget(0.0f, c_fadeTime);
      }
      m_fadeStarted = false;
    }
    NextCameraMode();
  }
}

void reTrackIntroCameraManager::CloneData(qlSceneNode& clone) const {
  reTrackSideCameraManager::CloneData(clone);
  if (reTrackIntroCameraManager* c = dynamic_cast<reTrackIntroCameraManager*>(&clone)) {
    c->m_cameraTimeLeft = m_cameraTimeLeft;
    c->m_fadeStarted = m_fadeStarted;
    c->m_fadeEnabled = m_fadeEnabled;
  }
}

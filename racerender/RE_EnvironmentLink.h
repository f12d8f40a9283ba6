#pragma once
// What race rendering and the views read of the race's world environment,
// which lives above them: the sky state and weather, wind, daylight, the
// car reflectivity factor, the sky node and the track's environment record.
// The environment installs itself while it lives; with none installed the
// answers are those of a dry, clear day with no sky. Main thread only.
#include "foundation/ML_Vector.h"

class gxTrackInfo;
class qlSceneNode;

class reEnvironmentLink {
 public:
  virtual ~reEnvironmentLink() {}

  virtual float GetSkyState() const = 0;        // 0 clear .. 1 full rain
  virtual float GroundWetness() const = 0;      // 0 .. 1
  virtual bool IsDry() const = 0;
  virtual float GetRainIntensity() const = 0;   // 0 .. 1
  virtual mlVector3D GetWindDirection() const = 0;  // unit, in the ground plane
  virtual float GetDaylightFactor() const = 0;  // 1 day, 0 night
  virtual float GetCarReflectivityFactor() const = 0;
  virtual qlSceneNode* GetSkyNode() const = 0;  // null: no sky
  // The track scene is loaded and optimised.
  virtual void Initialise(qlSceneNode* trackRoot) = 0;

  static reEnvironmentLink* Get() { return s_installed; }
  static void Install(reEnvironmentLink* link) { s_installed = link; }
  // Only the installed link uninstalls itself.
  static void Uninstall(const reEnvironmentLink* link) {
    if (s_installed == link) s_installed = nullptr;
  }

  // The installed link's answers, or a dry clear day's.
  static float SkyState() { return s_installed ? s_installed->GetSkyState() : 0.0f; }
  static float Wetness() { return s_installed ? s_installed->GroundWetness() : 0.0f; }
  static bool Dry() { return s_installed ? s_installed->IsDry() : true; }
  static float RainIntensity() { return s_installed ? s_installed->GetRainIntensity() : 0.0f; }
  static mlVector3D Wind() { return s_installed ? s_installed->GetWindDirection() : mlVector3D(1.0f, 0.0f, 0.0f); }
  static float Daylight() { return s_installed ? s_installed->GetDaylightFactor() : 1.0f; }
  static float CarReflectivity() { return s_installed ? s_installed->GetCarReflectivityFactor() : 1.0f; }
  static qlSceneNode* SkyNode() { return s_installed ? s_installed->GetSkyNode() : nullptr; }
  // The record the environment read, shared by all races (unloaded until then).
  static gxTrackInfo& TrackInfo();

 private:
  static reEnvironmentLink* s_installed;
};

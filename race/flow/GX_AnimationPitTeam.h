#pragma once
// A visible pit crew for one box, as the pit stop drives it: assembled
// beside the car, posed over a few frames, shown the pit display, then
// disbanded and handed back to the pit manager. The game makes no crews
// (every stop runs with the invisible crew); an animated crew implements
// these operations.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class gxPitHUD;
class reCar;

class gxAnimationPitTeam {
 public:
  virtual ~gxAnimationPitTeam() {}
  // Visibility 1 shows the crew without its tyre teams, 2 the whole crew.
  virtual void AssembleCrew(int32_t visibility, const mlVector3D& position, const mlQuaternion& orientation,
                            reCar* car, int32_t teamID) = 0;
  // One step of the poses' set-up per call.
  virtual void InitialisePitCrewPoses() = 0;
  virtual void SetPitHUD(gxPitHUD* hud) = 0;
  virtual void DisbandCrew() = 0;
  virtual void Reset() = 0;

  bool IsInUse() const { return m_inUse; }
  void SetInUse(bool on) { m_inUse = on; }

 private:
  bool m_inUse = false;
};

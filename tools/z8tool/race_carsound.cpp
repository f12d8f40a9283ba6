// The cars' sounds in the harness (z8_race_carsound.h).
#include <cstdio>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Team.h"
#include "race/RE_Entrant.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_CollisionSound.h"
#include "sound/UQ_Voice3D.h"
#include "sound/race/SO_CarSoundManager.h"
#include "tools/z8tool/z8_race_cars.h"
#include "tools/z8tool/z8_race_carsound.h"
#include "tools/z8tool/z8_race_render.h"
#include "tools/z8tool/z8_race_sound.h"
#include "tools/z8tool/z8_race_viewsound.h"
#include "view/game/GX_View.h"

// The manager is handed the address of views, so this object has to stay at one address until
// z8RaceCarSoundStop clears the hooks. crashStarts runs parallel to field: entry k belongs to
// field[k].
struct z8RaceCarSound {
  z8RaceViewSoundHooks views;
  reCar* subject = nullptr;
  int carCamera = -1;
  // True when a car camera is chosen and no listener was given; only then does
  // z8RaceCarSoundListener supply a place.
  bool rides = false;
  z8RaceRender* drawn = nullptr;
  std::vector<reCar*> field;
  std::vector<uint32_t> crashStarts;  // by place in the field
};

z8RaceCarSound* z8RaceCarSoundStart(z8RaceSound* sound, const std::vector<reCar*>& field,
                                    const std::vector<reEntrant*>& entrants, reCar* subject, int carCamera,
                                    z8RaceRender* drawn) {
  // Null here means no car sounds. The listener, frame and stop calls all accept that null and do
  // nothing.
  if (!sound || !soCarSoundManager::s_instance) return nullptr;
  z8RaceCarSound* c = new z8RaceCarSound();
  c->subject = subject;
  c->carCamera = carCamera;
  c->drawn = drawn;
  c->field = field;
  c->crashStarts.assign(field.size(), 0);
  c->views.onBoard = carCamera >= 0;
  c->rides = carCamera >= 0 && !z8RaceSoundListenerGiven();
  c->views.listener = z8RaceSoundListenerNode(sound);
  soCarSoundManager::SetHooks(&c->views);
  std::vector<soCarSoundEntrant> list;
  int players = 0;
  for (size_t i = 0; i < field.size() && i < entrants.size(); ++i) {
    const reEntrant* e = entrants[i];
    const mgEntrant* m = dynamic_cast<const mgEntrant*>(e);
    const mgTeam* team = m ? m->GetTeam() : nullptr;
    const bool player = e->GetType() == reEntrant::Type_Player;
    // The team is -1 when the entrant is no mgEntrant or has no team. Players are numbered from 1
    // in field order and other cars get 0, so other, player, player gives 0, 1, 2.
    list.push_back(soCarSoundEntrant{field[i], int(e->GetType()), team ? int(team->GetID()) : -1, player ? ++players : 0});
  }
  soCarSoundManager& m = *soCarSoundManager::s_instance;
  // The session begins: a fresh field, heard live.
  m.InitialiseRace(list.data(), int(list.size()));
  m.SetTeleportForAllSounds();
  m.SetReplayVolumeMode(false);
  m.SetSubjectCar(subject);
  // A view's new subject car is heard as the subject from then on.
  gxViewState::s_carSoundSubjectCar = [](int, reCar* car) {
    if (soCarSoundManager::s_instance) soCarSoundManager::s_instance->SetSubjectCar(car);
  };
  z8RaceSoundAttachCars(sound, c);
  std::printf("car sounds %d cars camera=%s listener=%s\n", m.GetActiveSetCount(), c->views.onBoard ? "onboard" : "outside",
              c->rides ? "car" : "as set");
  return c;
}

// Returning false leaves both outputs alone. Otherwise the drawn car's camera is tried first, and
// if that fails a point fixed in the car's own space is turned into world space, with the body's
// orientation.
bool z8RaceCarSoundListener(z8RaceCarSound* c, mlVector3D* position, mlQuaternion* orientation) {
  if (!c || !c->rides) return false;
  float fieldOfView = 0.0f;
  if (c->drawn &&
      z8RaceCarsCamera(z8RaceRenderCars(c->drawn), c->subject, c->carCamera, position, orientation, &fieldOfView))
    return true;
  // No drawn model to give its camera table: the driver's head.
  const mlMatrix3x4 m = c->subject->GetPhysics()->GetParticle()->GetTransform();
  *position = m.TransformPoint(mlVector3D(0.2f, 0.0f, 0.7f));
  *orientation = c->subject->GetPhysics()->GetParticle()->GetOrientation();
  return true;
}

// The manager is updated first, so the start times compared below are this frame's. A crash line
// is printed when a set's start time differs from the one kept for its car.
void z8RaceCarSoundFrame(z8RaceCarSound* c, long frame, float frameTime) {
  if (!c) return;
  soCarSoundManager& m = *soCarSoundManager::s_instance;
  m.Update(frameTime);
  for (int i = 0; i < m.GetActiveSetCount(); ++i) {
    const soCarSoundSet& s = m.GetSet(i);
    const reSoundNode* crash = s.collision->GetCrashNode();
    for (size_t k = 0; k < c->field.size(); ++k) {
      // Sets are matched to the field by car pointer, so the printed number is the place in the
      // field and not the set's index.
      if (c->field[k] != s.car || crash->GetPlayStartTime() == c->crashStarts[k]) continue;
      // Stored before the voice is tested, so a change to zero, or a start without a voice, is
      // remembered but prints nothing.
      c->crashStarts[k] = crash->GetPlayStartTime();
      if (crash->GetPlayStartTime() && crash->GetVoice())
        std::printf("%ld crash car %d %s\n", frame, int(k),
                    static_cast<const uqVoice3D_PlayStation2*>(crash->GetVoice())->GetToneName().c_str());
    }
  }
}

void z8RaceCarSoundStop(z8RaceCarSound* c) {
  if (!c) return;
  // The view callback goes first, then the race is closed with the hooks still in place. The hooks
  // must be cleared before the delete, because they point into c.
  gxViewState::s_carSoundSubjectCar = nullptr;
  soCarSoundManager::s_instance->UninitialiseRace();
  soCarSoundManager::SetHooks(nullptr);
  delete c;
}

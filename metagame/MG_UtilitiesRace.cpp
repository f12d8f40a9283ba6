// The utilities the race, the HUD and the screens share: points, normalised
// race positions, retiring and teleporting cars, the blink phase and the
// immediate-mode set-up.
#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_Viewport.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_Reward.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"
#include "sound/SO_RadioSoundManager.h"

// The hooks called in these functions are tested for null first: an unset awarded hook counts as
// not awarded, an unset replay hook as no replay, and an unset penalty hook skips the checkpoint
// zone.
bool (*mgRaceHooks::s_hasRaceSession)() = nullptr;
int32_t (*mgRaceHooks::s_getRaceSessionStartCount)() = nullptr;
bool (*mgRaceHooks::s_getRaceSessionPointsAwarded)() = nullptr;
void (*mgRaceHooks::s_setRaceSessionPointsAwarded)(bool) = nullptr;
bool (*mgRaceHooks::s_hasTeleportPenalty)() = nullptr;
bool (*mgRaceHooks::s_isReplayPlaying)() = nullptr;
void (*mgRaceHooks::s_playRadioEvent)(int32_t, int32_t, int32_t) = nullptr;

void mgRaceHooks::Reset() {
  s_hasRaceSession = nullptr;
  s_getRaceSessionStartCount = nullptr;
  s_getRaceSessionPointsAwarded = nullptr;
  s_setRaceSessionPointsAwarded = nullptr;
  s_hasTeleportPenalty = nullptr;
  s_isReplayPlaying = nullptr;
  s_playRadioEvent = nullptr;
}

utFrequencyPhaseHelper* utFrequencyPhaseHelper::s_instance = nullptr;

utFrequencyPhaseHelper::utFrequencyPhaseHelper(float phase) : m_phase(phase) { s_instance = this; }

// Clears the pointer just when it still names this helper, so that destroying an older one does
// not unhook a newer one.
utFrequencyPhaseHelper::~utFrequencyPhaseHelper() {
  if (s_instance == this) s_instance = nullptr;
}

// Cuts the part of the phase after whole turns into n steps and answers true on the odd ones.
// Phase 2.25 with n = 12 gives 0.25 * 12 = 3, so true; with n = 8 it gives 2, so false. The sign
// test is needed because a negative odd step has its lowest bit set too.
bool utFrequencyPhaseHelper::FrequencyPhase(int32_t n) const {
  const float fraction = m_phase - mlRound(m_phase);
  const int32_t k = static_cast<int32_t>(fraction * static_cast<float>(n));
  return k >= 0 && (k & 1) != 0;
}

namespace {

int32_t MgPlace(const reEntrant* e) {
  mgRaceStandings* s = coRaceControlHooks::GetStandings();
  return s && e ? s->GetPlace(e) : -1;
}

float MgRaceTimeWarp() { return mgRace::s_instance ? mgRace::s_instance->GetRaceTimeWarp() : 1.0f; }

void MgRadio(int32_t event, int32_t a, int32_t b) {
  if (mgRaceHooks::s_playRadioEvent)
    mgRaceHooks::s_playRadioEvent(event, a, b);
  else
    soRadioSoundManager::PlayEvent(event, a, b);
}

// The meta-game's entrant racing a car.
mgEntrant* MgEntrantOfCar(const reCar* car) {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game || !car) return nullptr;
  for (mgEntrant* e = game->BeginEntrants(); e != game->EndEntrants(); ++e)
    if (e->GetCar() == car) return e;
  return nullptr;
}

// -1 means no driver. Callers rule it out before comparing IDs, or two missing drivers would look
// like the same one.
int32_t MgDriverID(const mgDriver* d) { return d ? d->GetID() : -1; }

const mgCarTransforms* MgCurrentTransforms() {
  const mgTrack* t = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
  return t ? t->GetCarTransforms() : nullptr;
}

// Prefers the sector manager's length while it is positive, then the track's own. The result is 0
// when there is neither, so callers that divide by it test it first.
float MgTrackLength() {
  const reTrackSectorManager* s = reTrackSectorManager::GetInstance();
  if (s && s->GetTrackLength() > 0.0f) return s->GetTrackLength();
  const mgTrack* t = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
  return t ? t->GetLength() : 0.0f;
}

int32_t MgLapCount(const reCar* car) {
  const coCarRaceStatus* s = coGetCarRaceStatus(car);
  return s ? s->m_lapCount : 1;
}

// The fraction of a normalised position: its part after the whole laps.
float MgFraction(float f) {
  float frac = f - mlRound(f);
  // Where the rounding went up the remainder is negative: 2.75 less 3 is -0.25, which becomes
  // 0.75. A tiny negative remainder can come out as exactly 1.
  if (frac < 0.0f) frac += 1.0f;
  return frac;
}

}  // namespace

namespace mgUtilities {

// Places count from 0: place 0 earns 10 and place 5 earns 1, while 6 or the -1 of MgPlace earns
// nothing.
int32_t PlaceToPoints(int32_t place) {
  static const int32_t c_points[6] = {10, 6, 4, 3, 2, 1};
  return place >= 0 && place < 6 ? c_points[place] : 0;
}

int32_t PlaceToTeamDevelopmentPoints(const mgEntrant* entrant, int32_t place) {
  if (!entrant || !entrant->FinishedRace()) return 0;
  if (place == 0) return 3;
  return place == 1 || place == 2 ? 2 : 1;
}

int32_t GetPoints(const mgTeam* team) {
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!team || team->GetType() != 0 || !game) return 0;
  int32_t points = 0;
  for (const mgDriver* d : team->GetDrivers()) {
    const int32_t id = MgDriverID(d);
    if (id == -1) continue;
    for (const mgEntrant* e = game->BeginEntrants(); e != game->EndEntrants(); ++e) {
      if (MgDriverID(e->GetDriver()) == id) {
        points += e->GetPoints();
        break;
      }
    }
  }
  return points;
}

// Gives the race points once per session, then looks at the rewards. The awarded flag guards the
// points, a replay stops both, and a call before the race session has started does nothing.
void AwardAllPoints() {
  if (!mgRaceHooks::RaceSessionStarted()) return;
  if (coRaceControlHooks::GetSessionID() != 20)
    zorFATAL("AwardAllPoints -- attempted to award points outside the race session.\n");
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game) return;
  // The race session is the current one now.
  const bool replaying = coRaceControlHooks::IsReplaying();
  const bool awarded = mgRaceHooks::s_getRaceSessionPointsAwarded && mgRaceHooks::s_getRaceSessionPointsAwarded();
  if (!awarded && !replaying) {
    for (int32_t i = 0; i < game->GetEntrantCount(); ++i) AwardPoints(game->GetEntrant(i)->GetCar());
    if (mgRaceHooks::s_setRaceSessionPointsAwarded) mgRaceHooks::s_setRaceSessionPointsAwarded(true);
  }
  if (replaying) return;
  mgRace* race = mgRace::s_instance;
  mgEntrant* player = game->GetPlayerEntrant(1);
  if (player) {
    const coCarRaceStatus* s = coGetCarRaceStatus(player->GetCar());
    // A disqualified player ends the method here, before the race's reward set and the game's own
    // sets are looked at.
    if (s && s->IsDisqualified()) return;
    if (race && race->GetRewardSet().m_condition.Satisfied()) {
      MgRadio(13, -1, -1);
      race->GetRewardSet().ActivateRewards();
    }
    for (int32_t i = 0; i < game->GetRewardSetCount(); ++i) {
      mgRewardSet* set = game->GetRewardSet(i);
      if (set->m_condition.Satisfied()) {
        MgRadio(13, -1, -1);
        set->ActivateRewards();
      }
    }
  } else if (race && race->GetRewardSet().m_condition.m_requiredRacePlace == 1) {
    // No player to name: the event goes out for no entrant.
    MgRadio(34, -1, -1);
  }
}

void AwardPoints(reCar* car) {
  mgEntrant* e = MgEntrantOfCar(car);
  if (!e) return;
  const coCarRaceStatus* status = coGetCarRaceStatus(car);
  if ((status && status->IsDisqualified()) || (mgRaceHooks::s_isReplayPlaying && mgRaceHooks::s_isReplayPlaying()))
    return;
  mgMetaGame* game = mgMetaGame::s_instance;
  const int32_t p = MgPlace(e);
  e->SetPoints(e->GetPoints() + PlaceToPoints(p));
  game->AddPlacingToTally(e, p);
  mgTeam* team = e->GetTeam();
  if (team) {
    const int32_t own = MgDriverID(e->GetDriver());
    mgDriver* first = team->GetDriver(0);
    // The mate is the team's other driver: slot 1 when this entrant drives for slot 0, else slot
    // 0.
    mgDriver* mate = own != -1 && own == MgDriverID(first) ? team->GetDriver(1) : first;
    const int32_t mateID = MgDriverID(mate);
    mgTeamDevelopmentStatus& development = team->GetDevelopmentStatus();
    for (int32_t i = 0; mateID != -1 && i < game->GetEntrantCount(); ++i) {
      const mgEntrant* m = game->GetEntrant(i);
      if (MgDriverID(m->GetDriver()) != mateID) continue;
      const reEntrant::Type te = e->GetType(), tm = m->GetType();
      const bool sameKind =
          (te == reEntrant::Type_AI && tm == reEntrant::Type_AI) || (te == reEntrant::Type_Player && tm == reEntrant::Type_Player);
      const int32_t q = MgPlace(m);
      // Between two of a kind the one ahead scores: AI mates that finish at places 1 and 3 give
      // the team 2 points for the first and none for the second. A player with an AI mate scores
      // without having to beat it; an AI with a player mate does not score.
      if ((sameKind && p < q) || (te == reEntrant::Type_Player && tm == reEntrant::Type_AI))
        development.SetDevelopmentPoints(development.GetDevelopmentPoints() + PlaceToTeamDevelopmentPoints(e, p));
    }
  }
  game->UpdateStandings();
}

// Laps completed plus the share of the current one: lap 3 at 500 of 2000 gives 2.25. With previous
// set, lap count and distance both come from the last update, since mixing the two would jump by a
// lap at the line.
float TrackSectorsCompleted(const reCar* car, bool previous) {
  const coCarRaceStatus* s = coGetCarRaceStatus(car);
  const int32_t counted = s ? (previous ? s->m_previousUpdateLapCount : s->m_lapCount) : 1;
  const float d = previous ? car->m_previousTrackDistance : car->m_trackDistance;
  const float length = MgTrackLength();
  return static_cast<float>(counted - 1) + (length > 0.0f ? d / length : 0.0f);
}

// Measures in reference-lap samples, not in distance: the index of the sample behind the car plus
// the way to the next, over the sample count. With samples at 0, 100, 300 and 350, distance 200 is
// halfway from sample 1 to 2, so 1.5 / 4 = 0.375. A completed lap adds 1. The scan relies on
// samples in rising order of sector.
float GetNormalisedPosition(const reCar* car) {
  const float d = car->m_trackDistance;
  const int32_t laps = MgLapCount(car) - 1;
  const mgCarTransforms* transforms = MgCurrentTransforms();
  const size_t n = transforms ? transforms->GetTransforms().size() : 0;
  if (n == 0) {
    const float length = MgTrackLength();
    return static_cast<float>(laps) + (length > 0.0f ? d / length : 0.0f);
  }
  const std::vector<mgCarTransforms::Transform>& t = transforms->GetTransforms();
  size_t i = 0;
  while (i < n && t[i].sector < d) ++i;
  size_t lo, hi;
  float from, to;
  if (i == n) {
    // Past the last sample the lap closes on the first sample one track
    // length on, so the position keeps growing towards the line.
    lo = n - 1;
    hi = 0;
    from = t[lo].sector;
    // With the last sample at 350, the first at 0 and a length of 400, distance 375 is halfway, so
    // four samples give 3.5 / 4 = 0.875.
    to = t[hi].sector + MgTrackLength();
  } else {
    lo = i > 0 ? i - 1 : 0;
    hi = lo + 1 < n ? lo + 1 : 0;
    from = t[lo].sector;
    to = t[hi].sector;
  }
  const float span = to - from;
  const float fraction = span != 0.0f ? (d - from) / span : 0.0f;
  return (fraction + static_cast<float>(lo)) / static_cast<float>(n) + static_cast<float>(laps);
}

// The inverse of GetNormalisedPosition on a sampled track: turns a position back into a blend of
// two neighbouring samples. The three outputs are written without a test, so none may be null.
void ExtrapolatePlacementFromNormalisedPosition(float position, mlVector3D* at, mlQuaternion* orientation,
                                                float* speed, const mgCarTransforms* transforms) {
  if (!transforms) transforms = MgCurrentTransforms();
  const size_t n = transforms ? transforms->GetTransforms().size() : 0;
  if (n == 0) {
    const mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
    zorFATAL("mgUtilities::ExtrapolatePlacementFromNormalisedPosition -- track %s has no reference lap\n",
             track ? track->GetAbbreviation().c_str() : "(none)");
  }
  const std::vector<mgCarTransforms::Transform>& t = transforms->GetTransforms();
  // Whole laps drop out here. With 4 samples, position 1.375 gives s = 1.5, so k = 1 and u = 0.5.
  const float s = MgFraction(position) * static_cast<float>(n);
  size_t k = static_cast<size_t>(s);
  if (k >= n) k = n - 1;  // a fraction a rounding below 1
  // If k was pulled back above, u is 1 and the blend lands on the first sample, the start of the
  // next lap.
  const float u = s - static_cast<float>(k);
  const size_t k1 = k + 1 < n ? k + 1 : 0;
  *at = mlInterpolate(u, t[k].position, t[k1].position);
  *orientation = mlQuaternionInterpolate(u, t[k].orientation, t[k1].orientation, 0);
  *speed = t[k].speed + u * (t[k1].speed - t[k].speed);
}

// Compares the elapsed time with the time expected at this part of the lap; a positive result
// means slower. Halfway round an 80 second reference, 42 seconds gives 2.
reTime EstimateLapTimeDifferential(float position, const reTime& elapsed, const reTime& reference) {
  const float frac = MgFraction(position);
  reTime expected;
  if (reference == reTime()) {
    const mgCarTransforms* transforms = MgCurrentTransforms();
    // A default reference stands for none given. The track's own lap time then serves, divided by
    // the race's time warp: 80 seconds at warp 1.25 becomes 64.
    if (transforms) expected = transforms->GetLapTime() * (1.0f / MgRaceTimeWarp()) * frac;
  } else {
    expected = reference * frac;
  }
  return elapsed - expected;
}

// The first draw sets the distance from the mean, the second just the side. With u = 0.25 and
// exponent 0.5 the offset is 0.5 - 1 = -0.5, or +0.5 when the sign is turned; the sum is then
// clamped.
float GenerateGaussianlikeRandomNumber(float mean, float minimum, float maximum, float exponent) {
  reReplayRandom* random = reReplayRandom::GetInstance();
  if (!random) zorFATAL("mgUtilities::GenerateGaussianlikeRandomNumber -- no replay random generator\n");
  // Two draws are taken whatever the arguments. The generator is shared, so another number of
  // draws here would shift the values that later users get.
  const uint32_t r1 = random->Advance();
  const uint32_t r2 = random->Advance();
  const float u = static_cast<float>(r1) * mlRandomGeneratorRange::s_reciprocalMax;
  const float sign = r2 >= 32768u ? -1.0f : 1.0f;
  return mlClamp(mean + sign * (mlPow(u, exponent) - 1.0f), minimum, maximum);
}

// The scripts run last, when the status and the physics already show the car as retired. A part
// the car lacks is skipped.
void RetireCar(reCar* car) {
  if (!car) return;
  if (coCarRaceStatus* s = coGetCarRaceStatus(car)) {
    s->SetHasRetired(true);
    s->m_retirementTimer.SetTime(reTime(), 0.0f);
    s->m_retirementTimer.Start(0.0f);
  }
  if (reCarPhysics* p = car->GetPhysics()) p->m_retired = true;
  if (coCarEventManager* events = coCarEventManager::GetInstance())
    events->ExecuteScripts(CarEvent_RaceComplete, car, nullptr);
}

void TeleportCar(reCar* car, const mlVector3D& position, const mlQuaternion& orientation, bool crossedStart,
                 float rollingStartSpeed) {
  if (!car) return;
  // The car moves first, because the AI update and the checkpoint zone below have to work from the
  // new place.
  car->TeleportCar(position, orientation);
  if (rollingStartSpeed > 0.0f) car->InitiateRollingStart(rollingStartSpeed);
  // The race keeps entrant i's driver in car i; a car without one is not
  // driven by the AI.
  if (reCarAiDriverLink* driver = car->GetAiDriver()) driver->TeleportUpdate();
  if (mgRaceHooks::s_hasTeleportPenalty && mgRaceHooks::s_hasTeleportPenalty()) {
    if (reCheckpointManager* m = reCheckpointManager::GetInstance())
      m->CalculateZone(car);
  }
  if (coCarRaceStatus* s = coGetCarRaceStatus(car)) s->m_checkpointStatus.m_lapCountingStarted = crossedStart;
  const mgEntrant* e = MgEntrantOfCar(car);
  float warp = 1.0f;
  // An AI car runs at its team's factor times the race's, so 1.1 and 1.5 give 1.65. Other cars get
  // 1, which also replaces a warp left from before.
  if (e && e->GetType() == reEntrant::Type_AI && mgRace::s_instance)
    warp = mgRace::s_instance->GetTeamTimeWarp(e->GetID()) * mgRace::s_instance->GetRaceTimeWarp();
  if (reCarPhysics* p = car->GetPhysics()) {
    p->SetRaceStartTimeWarp(warp);
    p->m_timeWarpTarget = warp;
  }
}

bool FrequencyPhase(int32_t n) {
  return utFrequencyPhaseHelper::s_instance && utFrequencyPhaseHelper::s_instance->FrequencyPhase(n);
}

void SetupImmediateModeRendering(const qlViewport* viewport) {
  qlDeviceRect rect;
  if (viewport) {
    rect = viewport->GetScreenRect();
  } else {
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
    qlRenderSurface* surface = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Front) : nullptr;
    // With neither a viewport nor a front buffer the earlier settings stay as they are.
    if (!surface) return;
    rect = surface->GetDeviceRect();
  }
  qlImmediate::SetViewport(qlViewport(rect));
  // The target runs bottom to top: give the range bottom first, so that a
  // point is the rectangle's own pixel, y growing downwards.
  qlImmediate::SetCustomRange(qlRect2D{rect.x0, rect.y1, rect.x1, rect.y0});
  qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Custom, qlImmediate::ViewportMode_Viewport);
}

}  // namespace mgUtilities

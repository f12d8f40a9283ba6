/*
 * Drives one car along the race-line graph by keeping two sets of graph positions, one pushed a
 * look-ahead in front of the car and one kept level with it. TeleportUpdate seeds both sets; from
 * then on BeginFrame advances them, picks a target, fits a line across each set, and last places
 * the sensor quads and classifies the cars in them. RunFrame then shifts the target for traffic
 * and turns it into controls. Steps within BeginFrame build on each other: the nearest-line test
 * reads the projection results, and the projection lookup reads the set PushPoints has just
 * sorted.
 */
#include "ai/RE_AiDriver.h"

#include <cmath>
#include <cstring>

#include "ai/RE_AiPredictionSystem.h"
#include "ai/RE_AiProximitySystem.h"
#include "ai/RE_AiTrackData.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"

// ---------------------------------------------------------------------------
// Index sets.

void reAiHermiteCurveGraphIndexSet::ClearAll() {
  // The entries are reset as well as the count, because positions beyond the count are still
  // shifted down by RemoveGraphIndex.
  m_count = 0;
  for (reHermiteCurveGraphIndex& e : m_entries) e = reHermiteCurveGraphIndex();
}

// A full set drops the new position without telling the caller: with 19 counted, the entry goes
// into the spare twentieth slot and the clamp holds the count at 19, so loops over the count do
// not reach it.
void reAiHermiteCurveGraphIndexSet::AddGraphIndex(const reHermiteCurveGraphIndex& index) {
  if (m_count < c_size) m_entries[m_count] = index;
  m_count = mlClampT<int32_t>(m_count + 1, 0, c_maxCount);
}

// Closes the gap by shifting later entries down, which keeps the sorted order. A caller looping
// over the set must test index i again after a removal, since the next entry now sits there. An
// index outside the count is ignored.
void reAiHermiteCurveGraphIndexSet::RemoveGraphIndex(int i) {
  if (i < 0 || i >= m_count) return;
  for (int k = i; k + 1 < c_size; ++k) m_entries[k] = m_entries[k + 1];
  m_entries[c_size - 1] = reHermiteCurveGraphIndex();
  m_count = mlClampT<int32_t>(m_count - 1, 0, c_maxCount);
}

// Two positions are on the same branch when both their from and to nodes match, wherever along it
// they lie. The earlier entry survives, so after Sort the one kept is the nearest.
void reAiHermiteCurveGraphIndexSet::RemovePointsOnSameBranch() {
  for (int i = 0; i < m_count; ++i)
    for (int j = i + 1; j < m_count;) {
      if (m_entries[j].m_from == m_entries[i].m_from && m_entries[j].m_to == m_entries[i].m_to)
        RemoveGraphIndex(j);
      else
        ++j;
    }
}

static bool AiKeyAllowed(const reAiDriverStateBase* state, int key) { return !state || state->IsAnAllowedGraphKey(key); }

// Works in two passes: the first looks for at least one allowed entry, and the second removes the
// rest only if there is one. Without the first pass a state that rejects every line would empty
// the set and leave PushPoints nothing to advance. Entries without a to node count as rejected.
void reAiHermiteCurveGraphIndexSet::RemoveInvalidPoints(const reAiDriverStateBase* state) {
  bool any = false;
  for (int i = 0; i < m_count; ++i)
    if (m_entries[i].m_to && AiKeyAllowed(state, m_entries[i].m_to->GetKey())) any = true;
  if (!any) return;
  for (int i = 0; i < m_count;) {
    if (!m_entries[i].m_to || !AiKeyAllowed(state, m_entries[i].m_to->GetKey()))
      RemoveGraphIndex(i);
    else
      ++i;
  }
}

// Orders the entries by squared distance from the position, which gives the same order as the
// distance without a square root. The distances are computed once and swapped together with their
// entries, so d[i] keeps matching m_entries[i].
void reAiHermiteCurveGraphIndexSet::Sort(const mlVector3D& position, const reHermiteCurveGraph* graph) {
  float d[c_size];
  for (int i = 0; i < m_count; ++i) d[i] = (graph->CalculatePoint(m_entries[i]) - position).MagnitudeSquared();
  for (int i = 0; i < m_count; ++i)
    for (int j = i + 1; j < m_count; ++j)
      if (d[j] < d[i]) {
        const reHermiteCurveGraphIndex t = m_entries[i];
        m_entries[i] = m_entries[j];
        m_entries[j] = t;
        const float f = d[i];
        d[i] = d[j];
        d[j] = f;
      }
}

void reAiIndicesLine::SetZero() {
  m_valid = false;
  m_left.SetZero();
  m_right.SetZero();
  m_centroid.SetZero();
  m_closest.SetZero();
  m_spread = 0.0f;
  // The spans start as a unit vector along x and not as zero, so code that reads them before a
  // line is fitted still has a usable direction.
  m_span = mlVectorX;
  m_unitSpan = mlVectorX;
}

// ---------------------------------------------------------------------------
// Plane helpers: the sine of the angle from a to b, and a unit tangent.

static float AiPlanarSine(const mlVector3D& a, const mlVector3D& b) {
  const float la = std::sqrt(a.x * a.x + a.y * a.y), lb = std::sqrt(b.x * b.x + b.y * b.y);
  const float product = la * lb;
  // Written as a negated test so that a NaN product also gives 0, as a zero-length vector does.
  // The clamp below keeps rounding from pushing the sine outside the arcsine's range.
  if (!(product > 0.0f)) return 0.0f;
  return mlClamp((a.x * b.y - a.y * b.x) / product, -1.0f, 1.0f);
}

// The signed angle from a to b over the whole turn: a sine alone reads a point straight behind as
// straight ahead, so a car lined up backwards would not steer round to its target.
static float AiPlanarAngle(const mlVector3D& a, const mlVector3D& b) {
  const float s = AiPlanarSine(a, b);
  const float angle = mlArcSinFast(s);
  // With the dot product not negative the angle is within a quarter turn and the arcsine is
  // already right. Otherwise it is mirrored: a = (1, 0) and b = (-1, 1) give a sine of 0.707, an
  // arcsine of 45 degrees and a result of 180 - 45 = 135 degrees. A point straight behind gives a
  // half turn.
  if (a.x * b.x + a.y * b.y >= 0.0f) return angle;
  return s < 0.0f ? -mlPi - angle : mlPi - angle;
}

// Up to this speed a car on the racing line may still turn round to a target behind it.
static const float c_reAiTurnRoundSpeed = 5.0f;
// Moving within about 45 degrees of the nose.
static const float c_reAiWrongWayAlongNose = 0.7f;
// A target more than 120 degrees off the nose; a hairpin's lies beside it.
static const float c_reAiWrongWayBehind = 0.5f;

// Height is ignored, so lines are compared by their distance on the map.
static float AiPlanarDistanceSquared(const mlVector3D& a, const mlVector3D& b) {
  const float x = a.x - b.x, y = a.y - b.y;
  return x * x + y * y;
}

// Takes its vector by value because NormaliseSafe changes it in place; the fallback replaces a
// vector that cannot be normalised.
static mlVector3D AiUnit(mlVector3D v, const mlVector3D& fallback) {
  if (!v.NormaliseSafe()) return fallback;
  return v;
}

static mlVector3D AiTurnLeft(const mlVector3D& v) { return g_reAiUtilitySpinLeft.TransformVector(v); }

// ---------------------------------------------------------------------------

reAiDriver::reAiDriver(reCar* car, reAiStateSpace* stateSpace, const zorString& trackName)
    : m_car(car), m_stateSpace(stateSpace), m_predictionData(nullptr), m_proximityData(nullptr),
      m_extraLookAhead(0.0f), m_stateSpeedCap(-1.0f), m_wrongWay(false), m_entrant(nullptr) {
  reRacelineDatabase* db = reRacelineDatabase::GetInstance();
  m_trackData = db ? db->GetTrackData(trackName) : nullptr;
  if (!m_trackData) zorFATAL("[AI] No track data for %s!!\n", trackName.c_str());
  // The states are created before SetZero has run, so most per-frame fields of this driver have no
  // start values yet at this point. The car and the track data are already set.
  m_stateSpace->CreateStates(this);
  m_heavyWork = true;
  m_carCarInformation.SetDriver(this);
  SetZero();
  if (trackName == zorString("MON") && m_car && m_car->GetPhysics()) m_car->GetPhysics()->m_aiSteerBoost = true;
  m_trackFlag = trackName == zorString("FRA");
}

// The driver owns its state space and frees it here; the car is not deleted.
reAiDriver::~reAiDriver() { delete m_stateSpace; }

// Puts the per-frame and tracking fields back to their start values. TeleportUpdate calls this
// too, so whatever is not listed survives a teleport: the traits, m_heavyWork, m_stateSpeedCap,
// m_extraLookAhead and the prediction and proximity pointers.
void reAiDriver::SetZero() {
  m_accelerator = m_brake = m_steering = 0.0f;
  m_wrongWay = false;
  m_gearUp = m_gearDown = false;
  m_speedMultiplier = 1.0f;
  m_finished = false;
  m_targetSet.ClearAll();
  m_projectionSet.ClearAll();
  m_targetQuad = reAiQuad();
  m_projectionQuad = reAiQuad();
  m_targetLine.SetZero();
  m_projectionLine.SetZero();
  m_projectionLeftDistance = m_projectionRightDistance = 0.0f;
  m_projectionWithinSpan = false;
  m_telemetryQuads[0] = m_telemetryQuads[1] = reAiQuad();
  m_currentTelemetryPoint = nullptr;
  m_telemetrySpeed = 0.0f;
  m_overrideSpeed = 0.0f;
  m_overrideFlag = false;
  // An index of -1 means that no line is chosen; code that indexes the target set with it has to
  // check first.
  m_targetIndex = -1;
  m_targetPoint.SetZero();
  m_targetDirection = mlVectorX;
  m_targetLeft = mlVectorY;
  m_nearestLineIndex = -1;
  m_onRacelineSpeeds = false;
  m_nearestPoint.SetZero();
  m_nearestVelocity.SetZero();
  m_nearestLeft = mlVectorY;
  m_projectionPoint.SetZero();
  m_projectionDirection = mlVectorX;
  m_projectionLeft = mlVectorY;
  m_racelineProjectionIndex = -1;
  m_predictedHeadingAngle = m_targetAngle = m_lineAngle = 0.0f;
  m_distanceToRaceline = m_distanceToTarget = 0.0f;
  m_previousTargetPoint.SetZero();
  m_targetFraction = 0.0f;
  m_avoidanceResults = reAiCarAvoidanceResults();
  // Points into this same object, so a driver copied member by member would go on using the other
  // driver's results.
  m_resultsInUse = &m_avoidanceResults;
  m_heightMapHints[0] = m_heightMapHints[1] = 0;
  m_targetsBuilt = false;
  m_brakeDodge = false;
  m_wheelsOnRoad = 0;
  m_outerQuad = m_innerQuad = m_lateralQuad = reAiQuad();
  m_carCarInformation.ClearAll();
  m_carCarInformation.SetZero();
  m_lateralBehindOverride = m_innerWidthOverride = m_lateralWidthOverride = false;
  m_lateralBehindValue = m_innerWidthValue = m_lateralWidthValue = 0.0f;
  m_overtaking = m_queuing = m_holding = m_easing = false;
  m_trafficFraction = 0.0f;
  m_frameSpeedMultiplier = 1.0f;
  m_understeer = m_oversteer = m_spin = false;
  m_targetSpeed = 0.0f;
}

void reAiDriver::Reset(reAiStateSpace::ResetType type) { m_stateSpace->Reset(this, type); }

// ---------------------------------------------------------------------------
// The car.

float reAiDriver::GetSpeed() const { return m_car->GetPhysics()->GetParticle()->GetSpeed(); }

mlVector3D reAiDriver::GetForward() const {
  const mlVector3D& f = m_car->GetPhysics()->GetParticle()->GetTransform().row[0];
  return mlVector3D(f.x, f.y, f.z);
}

mlVector3D reAiDriver::GetLeftAxis() const {
  const mlVector3D& l = m_car->GetPhysics()->GetParticle()->GetTransform().row[1];
  return mlVector3D(l.x, l.y, l.z);
}

// The velocity projected on the nose: negative when the car rolls backwards and near zero when it
// slides sideways, while GetSpeed still reports movement. UpdateAngles compares the two to tell
// driving from sliding.
float reAiDriver::GetForwardSpeed() const { return m_car->GetPhysics()->GetParticle()->GetVelocity() * GetForward(); }

// Without prediction data the current position stands in, so callers need no null check. Its
// velocity counterpart returns a default vector in that case, and UpdateAngles falls back on the
// nose direction when that cannot be normalised.
const mlVector3D& reAiDriver::GetPredictedPosition() const {
  return m_predictionData ? m_predictionData->m_predictedPosition : m_car->GetPosition();
}

mlVector3D reAiDriver::GetPredictedVelocity() const {
  return m_predictionData ? m_predictionData->m_predictedVelocity : mlVector3D();
}

// The entrant found last is reused while it still has this car; after a change of car the list is
// searched again. A failed search is not remembered, so a car without an entrant is searched for
// on every call.
reEntrant* reAiDriver::GetEntrant() const {
  if (m_entrant && m_entrant->GetCar() == m_car) return m_entrant;
  m_entrant = nullptr;
  for (reEntrant* e : reEntrant::s_idList)
    if (e && e->GetCar() == m_car) {
      m_entrant = e;
      break;
    }
  return m_entrant;
}

// Returns -1 when there is no current point or the track has no telemetry. SetTelemetryIndex
// accepts that -1 and clears the point, so a saved index can be put back as it is.
int reAiDriver::GetTelemetryIndex() {
  if (!m_currentTelemetryPoint || !m_trackData->GetTelemetry()) return -1;
  return m_trackData->GetTelemetry()->GetTelemetryPointIndex(m_currentTelemetryPoint);
}

void reAiDriver::SetTelemetryIndex(int i) {
  reAiTelemetryData* t = m_trackData->GetTelemetry();
  // The null check and both range checks come before the lookup; a track without telemetry or an
  // index outside the list clears the current point.
  m_currentTelemetryPoint = t && i >= 0 && i < int(t->GetPoints().size()) ? t->GetPoints()[size_t(i)] : nullptr;
}

// ---------------------------------------------------------------------------
// The frame.

void reAiDriver::ResetFrame() {
  m_wheelsOnRoad = 0;
  for (int w = 0; w < 4; ++w) {
    const reCarWheelState* wheel = m_car->GetPhysics()->GetWheel(w);
    // The mask drops the bit of value 8 before the comparison, so surface types 0 and 8 both count
    // as road. A missing wheel state does not count.
    if (wheel && (wheel->m_surfaceType & ~int32_t(8)) == 0) ++m_wheelsOnRoad;
  }
  // Per-frame decisions start afresh here. m_easing is not among them and keeps its value from the
  // frame before.
  m_targetsBuilt = false;
  m_overtaking = m_queuing = m_holding = false;
  m_frameSpeedMultiplier = 1.0f;
}

void reAiDriver::BeginFrame() {
  // Tracking waits until the state space has been told to go, but the sensors and car records
  // below are refreshed regardless. With m_heavyWork off, the graph positions and the target speed
  // are left as they were.
  if (m_stateSpace->m_go) {
    ResetFrame();
    if (m_heavyWork) {
      const mlVector3D p = m_car->GetPosition();
      UpdateSplineTargetPointSet(p);
      UpdateProjectionSplinePointSet(p);
      // Has to follow the projection update, whose race-line index and distance decide
      // m_onRacelineSpeeds.
      UpdateNearestLineIndex();
      UpdateTargetVelocity();
      UpdateTargetIndicesLine();
      UpdateProjectionIndicesLine();
    }
  }
  // The quads must be placed before Generate, which classifies the surrounding cars by them.
  UpdateSensors();
  m_carCarInformation.Generate();
}

void reAiDriver::RunFrame() {
  const reEntrant* e = GetEntrant();
  // Runs before SetController in both branches below, so steering and speed are worked out for the
  // shifted target. A driver without an entrant, or whose entrant is of another type, skips it.
  if (e && e->GetType() == reEntrant::Type_AI) PerformAvoidanceTargetTransform();
  const reAiDriverStateBase* state = GetCurrentState();
  // The order depends on the state held at the start of the frame. On the race-line graph the
  // controls use the target tracked above and the state updates afterwards; off the graph the
  // state updates first, so what it sets reaches the controls in the same frame.
  if (!state || state->FollowsRacelineGraph()) {
    SetController();
    m_stateSpace->Update();
  } else {
    m_stateSpace->Update();
    SetController();
  }
  // Stores the target as the previous one, so it must come after everything that moves the target
  // in this frame.
  PostFrame();
}

// ---------------------------------------------------------------------------
// Race-line tracking.

void reAiDriver::UpdateSplineTargetPointSet(const mlVector3D& position) {
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  // The direction comes from the set's first position as the last frame left it; with an empty set
  // the x axis is used.
  const mlVector3D d =
      m_targetSet.GetCount() > 0 ? AiUnit(graph->CalculateVelocity(m_targetSet[0]), mlVectorX) : mlVectorX;
  // The quad starts 10 behind the car and is 10 longer to make up for it. A look-ahead of 30 gives
  // a quad of 40 that ends 30 in front, and PushPoints moves positions until they leave it, so
  // they settle just past that far edge.
  m_targetQuad.Generate(position - d * 10.0f, d, g_reAiDriverTargetQuadWidth, CalculateTargetQuadLength() + 10.0f);
  PushPoints(&m_targetSet, m_targetQuad, 0.2f);
  if (m_targetSet.GetCount() > 0) {
    // Index 0 is the nearest position after the sort. Each preference below overwrites it only if
    // the set holds a matching line, so they run from weakest to strongest: the racing line (key
    // 0), the state's secondary key, then its preferred key.
    m_targetIndex = 0;
    const reAiDriverStateBase* state = GetCurrentState();
    if (AiKeyAllowed(state, 0)) SplineTargetPreference(0);
    if (state && state->GetSecondaryPreferredGraphKey() != -1) SplineTargetPreference(state->GetSecondaryPreferredGraphKey());
    if (state && state->GetPreferredGraphKey() != -1) SplineTargetPreference(state->GetPreferredGraphKey());
    PreCalculateSplineTarget();
  } else {
    m_targetIndex = -1;
    m_targetPoint.SetZero();
  }
}

void reAiDriver::UpdateProjectionSplinePointSet(const mlVector3D& position) {
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  const mlVector3D d =
      m_projectionSet.GetCount() > 0 ? AiUnit(graph->CalculateVelocity(m_projectionSet[0]), mlVectorX) : mlVectorX;
  // This quad reaches backwards from the car, so positions the car has passed are pushed forward
  // until they come level with it. The step is much finer than for the target, 0.01 against 0.2,
  // since these points measure where the car is.
  m_projectionQuad.Generate(position, -d, g_reAiDriverTargetQuadWidth, 100.0f);
  PushPoints(&m_projectionSet, m_projectionQuad, 0.01f);
  PreCalculateProjection();
}

// Moves each position along its line until it leaves the quad, splitting it where the graph forks.
// The count is read again on every pass, so branches added on the way are pushed as well.
void reAiDriver::PushPoints(reAiHermiteCurveGraphIndexSet* set, const reAiQuad& quad, float step) {
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  const reAiDriverStateBase* state = GetCurrentState();
  for (int i = 0; i < set->GetCount(); ++i) {
    reHermiteCurveGraphIndex& entry = (*set)[i];
    if (!entry.m_from || !entry.m_to) continue;
    mlVector3D point = graph->CalculatePoint(entry);
    // Limits the work to 50 steps per entry; one still inside the quad after that continues from
    // there in the next frame.
    for (int n = 0; n < 50 && quad.Contains(point); ++n) {
      // When the position cannot advance on its own branch, it crosses the node at its end. Each
      // allowed successor is added as a new entry, and the current entry then takes over the last
      // of them. At a fork to A and B the set gains both and this entry also becomes B;
      // RemovePointsOnSameBranch later drops the duplicate.
      if (!entry.IncrementWithoutBranching(step, graph)) {
        reHermiteCurveGraphNode* to = entry.m_to;
        const std::vector<reHermiteCurveGraphNode*>& next = to->GetAdjacencyList();
        bool moved = false;
        reHermiteCurveGraphIndex last;
        for (reHermiteCurveGraphNode* s : next) {
          if (!AiKeyAllowed(state, s->GetKey())) continue;
          last = reHermiteCurveGraphIndex(0.05f, to, s);
          set->AddGraphIndex(last);
          moved = true;
        }
        // With no allowed successor the position stays at the end of its branch, inside the quad.
        if (!moved) break;
        (*set)[i] = last;
      }
      point = graph->CalculatePoint((*set)[i]);
    }
  }
  // The sort comes first, so that among duplicates the nearest survives and index 0 is the nearest
  // line.
  set->Sort(m_car->GetPosition(), graph);
  set->RemovePointsOnSameBranch();
  set->RemoveInvalidPoints(state);
}

// Looks first for a position with both ends on the wanted key, then for one that merely leads onto
// it, such as a link between lines. The set is sorted, so the nearest match wins. Without a match
// m_targetIndex keeps the choice made before.
void reAiDriver::SplineTargetPreference(int key) {
  for (int i = 0; i < m_targetSet.GetCount(); ++i) {
    const reHermiteCurveGraphIndex& e = m_targetSet[i];
    if (e.m_from && e.m_to && e.m_from->GetKey() == key && e.m_to->GetKey() == key) {
      m_targetIndex = i;
      return;
    }
  }
  for (int i = 0; i < m_targetSet.GetCount(); ++i) {
    const reHermiteCurveGraphIndex& e = m_targetSet[i];
    if (e.m_to && e.m_to->GetKey() == key) {
      m_targetIndex = i;
      return;
    }
  }
}

// Needs a valid m_targetIndex, so it is called only while the set is not empty.
void reAiDriver::PreCalculateSplineTarget() {
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  const reHermiteCurveGraphIndex& e = m_targetSet[m_targetIndex];
  m_targetPoint = graph->CalculatePoint(e);
  m_targetDirection = AiUnit(graph->CalculateVelocity(e), mlVectorX);
  m_targetLeft = AiTurnLeft(m_targetDirection);
  m_distanceToTarget = (m_car->GetPosition() - m_targetPoint).Magnitude();
}

void reAiDriver::PreCalculateProjection() {
  m_racelineProjectionIndex = -1;
  for (int i = 0; i < m_projectionSet.GetCount(); ++i) {
    const reHermiteCurveGraphIndex& e = m_projectionSet[i];
    // Both ends must have key 0: a link joining or leaving the racing line does not count as being
    // on it.
    if (e.m_from && e.m_to && e.m_from->GetKey() == 0 && e.m_to->GetKey() == 0) m_racelineProjectionIndex = i;
  }
  // A distance of 0 here does not mean that the car is on the line. Readers must check
  // m_racelineProjectionIndex first, as UpdateNearestLineIndex does.
  if (m_racelineProjectionIndex < 0) {
    m_projectionPoint.SetZero();
    m_projectionDirection = mlVectorX;
    m_projectionLeft = mlVectorY;
    m_distanceToRaceline = 0.0f;
    return;
  }
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  const reHermiteCurveGraphIndex& e = m_projectionSet[m_racelineProjectionIndex];
  m_projectionPoint = graph->CalculatePoint(e);
  m_projectionDirection = AiUnit(graph->CalculateVelocity(e), mlVectorX);
  m_projectionLeft = AiTurnLeft(m_projectionDirection);
  const mlVector3D off = m_car->GetPosition() - m_projectionPoint;
  m_distanceToRaceline = off.Magnitude();
  // The sign tells the side: negative when the car is to the left of the racing line, positive to
  // the right. A car 3 to the left gives -3.
  if (m_projectionLeft * off > 0.0f) m_distanceToRaceline = -m_distanceToRaceline;
}

// Within this of the racing line a car is on it, where the lines run close (an apex).
static const float c_reAiOnRacelineDistance = 2.0f;

// Whether the racing line's projection is the nearest of the lines beside the car.
static bool AiOnRacelineProjection(const reAiHermiteCurveGraphIndexSet& set, int raceline, reHermiteCurveGraph* graph,
                                   const mlVector3D& c) {
  // Another line has to be strictly closer to win, so at equal distance the racing line keeps the
  // car.
  if (raceline < 0 || raceline >= set.GetCount()) return false;
  const float own = AiPlanarDistanceSquared(graph->CalculatePoint(set[raceline]), c);
  for (int i = 0; i < set.GetCount(); ++i) {
    const reHermiteCurveGraphIndex& e = set[i];
    if (i != raceline && e.m_from && e.m_to && AiPlanarDistanceSquared(graph->CalculatePoint(e), c) < own) return false;
  }
  return true;
}

void reAiDriver::UpdateNearestLineIndex() {
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  const mlVector3D c = m_car->GetPosition();
  const mlVector3D f = GetForward();
  // A sine is at most 1, so starting from 7 lets the first entry win. Nearest here means least off
  // the nose, not least distance: the line whose target point needs the smallest turn is chosen.
  float best = 7.0f;
  m_nearestLineIndex = -1;
  bool racelineTarget = false;
  for (int i = 0; i < m_targetSet.GetCount(); ++i) {
    const reHermiteCurveGraphIndex& e = m_targetSet[i];
    if (e.m_from && e.m_to && e.m_from->GetKey() == 0 && e.m_to->GetKey() == 0) racelineTarget = true;
    const float s = std::fabs(AiPlanarSine(graph->CalculatePoint(e) - c, f));
    if (s < best) {
      best = s;
      m_nearestLineIndex = i;
    }
  }
  // A car on the racing line reads its speeds: in a corner a slow line's
  // target can lie straighter ahead of the nose than the racing line's, and
  // taking that for the line the car is on cut the target speed by a tenth
  // there, braking the car hard for nothing.
  m_onRacelineSpeeds =
      racelineTarget && ((m_racelineProjectionIndex >= 0 && std::fabs(m_distanceToRaceline) <= c_reAiOnRacelineDistance) ||
                         AiOnRacelineProjection(m_projectionSet, m_racelineProjectionIndex, graph, c));
  m_nearestPoint.SetZero();
  m_nearestVelocity.SetZero();
  m_nearestLeft.SetZero();
  // With no line the point, velocity and left vector stay zero; m_nearestLineIndex tells this
  // apart from a line through the origin.
  if (m_nearestLineIndex < 0) return;
  const reHermiteCurveGraphIndex& e = m_targetSet[m_nearestLineIndex];
  m_nearestPoint = graph->CalculatePoint(e);
  m_nearestVelocity = graph->CalculateVelocity(e);
  m_nearestLeft = AiTurnLeft(AiUnit(m_nearestVelocity, mlVectorX));
}

void reAiDriver::UpdateAngles() {
  const mlVector3D c = m_car->GetPosition();
  const mlVector3D f = GetForward();
  // On the racing line at speed a target behind the nose means the car is spinning or sliding
  // backwards: full lock then winds the spin up, where the sine leaves the wheels near straight and
  // lets it slide out. Slow cars, and those off the graph (recovery) or bound for the pit line, turn round.
  const reAiDriverStateBase* state = GetCurrentState();
  const bool onLine = !state || (state->FollowsRacelineGraph() && state->GetPreferredGraphKey() != 1);
  const bool onLineAtSpeed = GetSpeed() > c_reAiTurnRoundSpeed && onLine;
  // A spinning car slides tail first; one moving along its nose with the
  // target behind is driving the wrong way and has to turn round.
  const mlVector3D toTarget = m_targetPoint - c;
  const float along = toTarget.x * f.x + toTarget.y * f.y;
  const float away = toTarget.x * toTarget.x + toTarget.y * toTarget.y;
  // Takes a target more than 2 away and a car moving mostly along its nose. A target at (-10, 3)
  // seen from the nose is 10.4 away, and -10 is below -5.2, so it lies behind; with speed 8 and
  // forward speed 7, 7 exceeds 5.6 and the car counts as going the wrong way. At a standstill the
  // strict comparison fails.
  m_wrongWay = onLine && away > 4.0f && along < -c_reAiWrongWayBehind * std::sqrt(away) &&
               GetForwardSpeed() > c_reAiWrongWayAlongNose * GetSpeed();
  m_targetAngle = onLineAtSpeed && !m_wrongWay ? mlArcSinFast(AiPlanarSine(toTarget, f)) : AiPlanarAngle(toTarget, f);
  mlVector3D v = GetPredictedVelocity();
  v = AiUnit(v, f);
  m_predictedHeadingAngle = mlArcSinFast(AiPlanarSine(m_targetPoint - GetPredictedPosition(), v));
  const float s1 = AiPlanarSine(m_targetDirection, f);
  const float s2 = AiPlanarSine(m_targetDirection, m_projectionDirection);
  // Keeps whichever angle is larger: the line ahead against the nose, or against the line beside
  // the car. A bend between car and target therefore still shows when the nose already points
  // along the line ahead.
  m_lineAngle = mlArcSinFast(std::fabs(s2) <= std::fabs(s1) ? s1 : s2);
}

void reAiDriver::UpdateIndicesLine(const reAiHermiteCurveGraphIndexSet& set, const mlVector3D& direction,
                                   const mlVector3D& left, reAiIndicesLine* line) {
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  mlVector3D points[reAiHermiteCurveGraphIndexSet::c_size];
  bool usable[reAiHermiteCurveGraphIndexSet::c_size];
  for (int i = 0; i < set.GetCount(); ++i) {
    points[i] = graph->CalculatePoint(set[i]);
    // Positions touching key 1, the pit line, are left out, so the span covers the racing lines
    // and is not stretched towards the pits.
    usable[i] = set[i].m_from && set[i].m_to && set[i].m_from->GetKey() != 1 && set[i].m_to->GetKey() != 1;
  }
  // Finds the two usable points farthest apart. Starting at 0 with a strict comparison rejects
  // coincident points, which also keeps the division by best further down from dividing by zero.
  float best = 0.0f;
  int bi = -1, bj = -1;
  for (int i = 0; i < set.GetCount(); ++i)
    for (int j = 0; j < set.GetCount(); ++j) {
      if (i == j || !usable[i] || !usable[j]) continue;
      const float d = (points[i] - points[j]).Magnitude();
      if (d > best) {
        best = d;
        bi = i;
        bj = j;
      }
    }
  if (bi < 0) {
    // Left, right and spread keep their former values in this case, so readers have to check
    // m_valid before using them.
    line->m_valid = false;
    line->m_centroid = line->m_closest = set.GetCount() > 0 ? graph->CalculatePoint(set[0]) : mlVector3D();
    line->m_span = line->m_unitSpan = mlVectorX;
    return;
  }
  line->m_valid = true;
  line->m_spread = best;
  const mlVector3D pi = points[bi], pj = points[bj];
  line->m_centroid = (pi + pj) * 0.5f;
  const mlVector3D c = m_car->GetPosition();
  line->m_closest = reAiLine(pi, pj).ShortestLineToLine(reAiLine(c, c + direction)).m_a;
  // Each end is tested against the midpoint along the left vector. If the test does not settle on
  // j as the left end, i is taken as left.
  const bool iLeft = (pi - line->m_centroid) * left > 0.0f, jLeft = (pj - line->m_centroid) * left > 0.0f;
  if (!iLeft && jLeft) {
    line->m_left = pj;
    line->m_right = pi;
  } else {
    line->m_left = pi;
    line->m_right = pj;
  }
  line->m_span = line->m_right - line->m_left;
  line->m_unitSpan = line->m_span * (1.0f / best);
}

void reAiDriver::UpdateTargetIndicesLine() {
  UpdateIndicesLine(m_targetSet, m_targetDirection, m_targetLeft, &m_targetLine);
  // The target's place across the span, 0 at the left end and 1 at the right: a target 2 from the
  // left end of a span of 8 gives 0.25. Without a valid line the last fraction stays.
  if (m_targetLine.m_valid) m_targetFraction = (m_targetPoint - m_targetLine.m_left).Magnitude() / m_targetLine.m_spread;
}

void reAiDriver::UpdateProjectionIndicesLine() {
  UpdateIndicesLine(m_projectionSet, m_projectionDirection, m_projectionLeft, &m_projectionLine);
  if (!m_projectionLine.m_valid) return;
  const mlVector3D c = m_car->GetPosition();
  m_projectionLeftDistance = (c - m_projectionLine.m_left).Magnitude();
  m_projectionRightDistance = (c - m_projectionLine.m_right).Magnitude();
  // Compares the distance to the centre with half the spread, so a car far in front of or behind
  // the line also counts as outside, not just one beyond its ends.
  m_projectionWithinSpan = (c - m_projectionLine.m_centroid).Magnitude() <= 0.5f * m_projectionLine.m_spread;
}

// The length grows with speed; the driver's own aggression is added only when the shared global
// tuning is off.
float reAiDriver::CalculateOvertakingQuadLength() const {
  float l = g_reAiDriverOuterQuadMininumLength + GetSpeed() * g_reAiDriverOuterProximityQuadLengthMultiplier - 1.0f;
  if (!g_reAiDriverUsingGlobalData) l += m_rawTraits.m_aggression;
  return l;
}

void reAiDriver::UpdateSensors() {
  const mlVector3D f = GetForward();
  const mlVector3D q = GetPredictedPosition();
  const float v = GetSpeed();
  m_innerQuad.Generate(q, f, m_innerWidthOverride ? m_innerWidthValue : g_reAiDriverInnerProximityQuadWidth,
                       g_reAiDriverInnerQuadMininumLength + v * g_reAiDriverInnerProximityQuadLengthMultiplier);
  const float l = CalculateOvertakingQuadLength();
  // Laid from its far end back towards the car, which is why the start lies l ahead and the
  // direction is reversed.
  m_outerQuad.Generate(q + f * l, -f, g_reAiDriverOuterProximityQuadWidth, l);
  const float b = m_lateralBehindOverride ? m_lateralBehindValue : g_reAiDriverLateralQuadLengthBehindCar;
  const float w = m_lateralWidthOverride ? m_lateralWidthValue : g_reAiDriverLateralProximityQuadWidth;
  float length;
  if (m_carCarInformation.m_cornerCountdown > 0) {
    // Shorter in a corner, but still reaching ahead of the car as well as
    // behind: a car alongside on the way in is one to leave room for.
    length = 0.5f * g_reAiDriverLateralProximityQuadLength + b;
  } else {
    // The lateral sensor lengthens with speed and shortens as the line bends. The floor below
    // stops the bend from making it shorter than at a standstill on a straight line.
    length = g_reAiDriverLateralProximityQuadLength + b + v * g_reAiDriverLateralQuadLengthSpeedMultiplier -
             g_reAiDriverTrafficQuadCorneringAngleLengthShortener * std::fabs(m_lineAngle);
    const float least = g_reAiDriverLateralProximityQuadLength + b;
    if (length < least) length = least;
  }
  // Follows the track direction beside the car and not the nose. With a length of 20 and b of 5 it
  // runs from 15 ahead to 5 behind.
  m_lateralQuad.Generate(q + m_projectionDirection * (length - b), -m_projectionDirection, w, length);
}

float reAiDriver::CalculateTargetQuadLength() const {
  const reCarPhysics* p = m_car->GetPhysics();
  // A time warp below 1 counts as 1, so it can lengthen the look-ahead but not shorten it.
  const float warp = p->m_currentTimeWarp > 1.0f ? p->m_currentTimeWarp : 1.0f;
  float l = GetSpeed() * warp * g_reAiDriverSpeedMultiplerForTargetLine;
  // The cap is applied before the floor, so the minimum wins when they conflict. After a teleport
  // that found no telemetry m_telemetrySpeed is 0, and the minimum alone then decides.
  if (l > m_telemetrySpeed) l = m_telemetrySpeed;
  if (l < g_reAiDriverMinimumDistanceToTarget) l = g_reAiDriverMinimumDistanceToTarget;
  if (!g_reAiDriverUsingGlobalData) {
    // The driver's bias may be negative, so the minimum is enforced a second time.
    l += m_rawTraits.m_turnInBias;
    if (l < g_reAiDriverMinimumDistanceToTarget) l = g_reAiDriverMinimumDistanceToTarget;
  }
  return l;
}

float reAiDriver::CalculateCornerIdentificationAngle() const {
  // Both forms estimate the width of the span from the distances to its ends. Between the ends
  // they add up, 3 and 5 giving 8; beyond one end they are subtracted, 2 and 10 again giving 8.
  const float a = m_projectionWithinSpan ? m_projectionLeftDistance + m_projectionRightDistance
                                         : std::fabs(m_projectionLeftDistance - m_projectionRightDistance);
  return g_reAiDriverCornerIdentificationAngle +
         std::fabs(g_reAiDriverCornerIdentificationAngleRoadWidthScaler * (a - g_reAiDriverCornerIdentificationAngle));
}

float reAiDriver::CalculateLateralClearance() const {
  return g_reAiDriverLateralClearance + (g_reAiDriverUsingGlobalData ? 0.0f : m_rawTraits.m_combatClearance);
}

void reAiDriver::TeleportUpdate() { TeleportUpdate(m_car->GetPosition()); }

// Rebuilds tracking from nothing after the car has been moved. The old positions are cleared,
// since PushPoints only walks forward in short steps, and the graph is searched at the new place
// and 5 to either side to pick up neighbouring lines as well.
void reAiDriver::TeleportUpdate(const mlVector3D& position) {
  SetZero();
  reHermiteCurveGraph* graph = m_trackData->GetRaceline();
  const reAiDriverStateBase* state = GetCurrentState();
  const mlVector3D f = GetForward();
  const mlVector3D l = AiTurnLeft(f);
  const mlVector3D at[3] = {position, position + l * 5.0f, position - l * 5.0f};
  const reAiDataPartitionManager* partitions = reAiDataPartitionManager::GetInstance();
  const reTrackSector* sector = m_car->GetTrackSector();
  reHermiteCurveGraphIndex found[3];
  // The search goes through the data partitions when the car's track sector is known, otherwise
  // through the whole graph.
  for (int k = 0; k < 3; ++k)
    found[k] = partitions && sector ? partitions->CalculateSplineTime(sector, at[k], 50, state)
                                    : graph->CalculateSplineTime(at[k], 50, state);
  if (found[0].m_from && found[0].m_to) {
    m_targetSet.AddGraphIndex(found[0]);
    m_projectionSet.AddGraphIndex(found[0]);
  }
  const mlVector3D up(0.0f, 0.0f, 10.0f);
  for (int k = 1; k < 3; ++k) {
    if (!found[k].m_from || !found[k].m_to) continue;
    const mlVector3D s = graph->CalculatePoint(found[k]);
    plSceneIntersectionResult hit;
    // A line to the side is taken only if nothing blocks the way to it, tested 10 above the
    // ground, so that a line behind a wall is not adopted. The position found at the car itself
    // needs no such test.
    if (plCollisionScene::GetIntersection(hit, m_car->GetPosition() + up, s + up, plCollisionSceneType_All)) continue;
    m_targetSet.AddGraphIndex(found[k]);
    m_projectionSet.AddGraphIndex(found[k]);
  }
  if (m_targetSet.GetCount() == 0) {
    m_targetIndex = -1;
    return;
  }
  m_targetIndex = 0;
  reAiTelemetryPoint* behind = nullptr;
  reAiTelemetryPoint* ahead = nullptr;
  if (m_trackData->GetTelemetry() && found[0].m_from && found[0].m_to)
    m_trackData->GetTelemetry()->FindTelmetryPointsEnclosing(state, found[0], graph, &behind, &ahead);
  // Both neighbours are needed: the point ahead becomes the current one, while the speed comes
  // from the point already passed.
  if (behind && ahead) {
    m_currentTelemetryPoint = ahead;
    m_telemetrySpeed = behind->m_speed;
  } else {
    m_currentTelemetryPoint = nullptr;
    m_telemetrySpeed = 0.0f;
  }
}

// Pulls the target back from the look-ahead to level with the car. Each target entry is
// overwritten with the nearest projection, so the next update starts from there and removes the
// duplicates; an empty projection set changes nothing.
void reAiDriver::SetTargetsToProjections() {
  if (m_projectionSet.GetCount() == 0) return;
  m_targetPoint = m_projectionPoint;
  m_targetDirection = m_projectionDirection;
  m_targetLeft = m_projectionLeft;
  m_nearestPoint = m_projectionPoint;
  m_nearestVelocity = m_projectionDirection;
  m_nearestLeft = m_projectionLeft;
  m_targetIndex = 0;
  m_nearestLineIndex = 0;
  for (int i = 0; i < m_targetSet.GetCount(); ++i) m_targetSet[i] = m_projectionSet[0];
}

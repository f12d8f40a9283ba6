/*
 * Turns a starting rating and the points spent on an area into the team's current rating.
 * Trumelise reads the starting ratings from the database and Serialise streams the points spent,
 * so both must have run before a loaded game's ratings are right. The rating itself is not stored:
 * CalculateValue works it out on each call.
 */
#include "metagame/MG_TeamDevelopment.h"

#include <cmath>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"

namespace {

// Indexed by mgTeamDevelopment, so the order must follow the enum; SavedKeys has the same rule.
const char* const s_ratingKeys[mgTeamDevelopment_Count] = {
    "DevelopmentEngine", "DevelopmentSuspension", "DevelopmentAerodynamics", "DevelopmentPitCrew",
    "DevelopmentLaunchControl"};
const char* const* SavedKeys() {
  static const char* const keys[mgTeamDevelopment_Count] = {
      mgSerialisation::c_engine, mgSerialisation::c_suspension, mgSerialisation::c_aerodynamics,
      mgSerialisation::c_pitCrew, mgSerialisation::c_launchControl};
  return keys;
}

bool ValidArea(int32_t area) { return area >= 0 && area < mgTeamDevelopment_Count; }

}  // namespace

mgTeamDevelopmentStatus::mgTeamDevelopmentStatus() : m_developmentPoints(0) {
  for (int i = 0; i < mgTeamDevelopment_Count; ++i) {
    m_pointsSpent[i] = 0.0f;
    m_initial[i] = 100.0f;
  }
}

bool mgTeamDevelopmentStatus::Trumelise(const tjObject& object) {
  // An absent item keeps the rating already there, 100 after construction.
  for (int i = 0; i < mgTeamDevelopment_Count; ++i) mgUtilities::ReadFloat(object, s_ratingKeys[i], m_initial[i]);
  return true;
}

bool mgTeamDevelopmentStatus::Serialise(bqSerialiser& s) {
  s.BeginBlock("tdev");
  s.TextLabel("Version");
  int version = 1;
  s.Serialise(version);
  s.TextNewLine();
  for (int i = 0; i < mgTeamDevelopment_Count; ++i) {
    s.TextLabel(SavedKeys()[i]);
    s.Serialise(m_pointsSpent[i]);
    s.TextNewLine();
  }
  s.EndBlock();
  return true;
}

float mgTeamDevelopmentStatus::GetValueNormalised(int32_t area) const {
  // 90 gives 0, 100 gives 0.5 and 110 gives 1.
  return (GetValue(area) - 90.0f) / (110.0f - 90.0f);
}

float mgTeamDevelopmentStatus::GetInitialValue(int32_t area) const {
  if (!ValidArea(area)) zorFATAL("mgTeamDevelopmentStatus -- no development area %d\n", area);
  return m_initial[area];
}

float mgTeamDevelopmentStatus::GetPointsSpent(int32_t area) const {
  if (!ValidArea(area)) zorFATAL("mgTeamDevelopmentStatus -- no development area %d\n", area);
  return m_pointsSpent[area];
}

void mgTeamDevelopmentStatus::SetPointsSpent(int32_t area, float points) {
  if (!ValidArea(area)) zorFATAL("mgTeamDevelopmentStatus -- no development area %d\n", area);
  m_pointsSpent[area] = points;
}

void mgTeamDevelopmentStatus::SetInitialValue(int32_t area, float rating) {
  if (!ValidArea(area)) zorFATAL("mgTeamDevelopmentStatus -- no development area %d\n", area);
  m_initial[area] = rating;
}

float mgTeamDevelopmentStatus::CalculateValue(int32_t area, float extra) const {
  // Goes through the getter for its range check, which must come before m_pointsSpent is indexed.
  const float initial = GetInitialValue(area);
  const float n = m_pointsSpent[area] + extra;
  const float f = std::pow(0.9006f, n);
  // Sum of a geometric series: each further point adds 0.9006 times the gain of the one before.
  // From 100, one point gives 101 and two give about 101.9; from 90 the scale is 2, so one point
  // gives 92. The sum tends to about 10.06 steps, hence the cap at 110.
  float rating = initial + ((1.0f - f) / (1.0f - 0.9006f)) * ((110.0f - initial) / (110.0f - 100.0f));
  // Saved points may be negative or not finite: the rating stays in its range.
  if (!(rating == rating)) rating = initial;
  if (rating > 110.0f) rating = 110.0f;
  if (rating < 90.0f) rating = 90.0f;
  return rating;
}

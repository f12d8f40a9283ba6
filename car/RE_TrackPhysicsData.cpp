/*
 * Loads a track's surface figures from a text file and answers what a mask of surface bits means
 * for height, viscosity, bump and grip. Road outranks ripple, and either one decides the answer
 * alone; the looser kinds are combined, in a different way for each quantity. The figures are zero
 * until Load fills them. Two path helpers at the end build platform-specific names.
 */
#include "car/RE_TrackPhysicsData.h"

#include <cmath>
#include <cstdio>

#include "car/RE_CarStaticData.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"

reTrackPhysicsData* reTrackPhysicsData::s_instance = nullptr;

namespace {
// These words form the file's keys and are indexed like the surfaces array, so both orders must
// agree.
const char* const c_surfaceNames[reTrackPhysicsData::c_surfaceCount] = {"None", "Road", "Ripple",
                                                                          "Dirt", "Sand", "Grass"};
const char* const c_quantityNames[5] = {"Height", "Viscosity", "Bump", "Grip", "Wear"};

// Runs parallel to the quantity names: entry q is the member that name q fills.
float reTrackSurfacePhysics::* const c_quantities[5] = {
    &reTrackSurfacePhysics::height, &reTrackSurfacePhysics::viscosity, &reTrackSurfacePhysics::bump,
    &reTrackSurfacePhysics::grip, &reTrackSurfacePhysics::wear};

// Uses floor, so negative coordinates also land in 0 to 1: -0.25 gives 0.75.
float Frac(float z) { return z - std::floor(z); }
}  // namespace

reTrackPhysicsData::reTrackPhysicsData() : version(0) {
  SetZero();
  s_instance = this;
}

reTrackPhysicsData::~reTrackPhysicsData() {
  if (s_instance == this) s_instance = nullptr;
}

void reTrackPhysicsData::SetZero() {
  for (reTrackSurfacePhysics& s : surfaces) s = reTrackSurfacePhysics{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

bool reTrackPhysicsData::Load(const zorString& name) {
  const reGlobalSettings* g = reGlobalSettings::GetInstance();
  const zorString path = (g ? g->m_physicsDirectory : g_globalRaceEngineSettings.m_physicsDirectory) + name;
  bqTextFileInputStream stream(path);
  if (!stream.Good()) zorFATAL("Unable to stream track physics file (%s).\n", path.c_str());
  bqSerialiser s(stream);
  if (!s.Good()) zorFATAL("Unable to serialise track physics file (%s).\n", path.c_str());
  return Serialise(s);
}

bool reTrackPhysicsData::Serialise(bqSerialiser& s) {
  reSerialiseValue(s, "version ", version);
  char key[64];
  // All surfaces of one quantity come before the next quantity, giving keys such as
  // "surfaceTypeRoadHeight " with the trailing space. The longest needs 27 characters, well within
  // the buffer.
  for (int q = 0; q < 5; ++q) {
    for (int i = 0; i < c_surfaceCount; ++i) {
      std::snprintf(key, sizeof key, "surfaceType%s%s ", c_surfaceNames[i], c_quantityNames[q]);
      reSerialiseValue(s, key, surfaces[i].*c_quantities[q]);
    }
  }
  return true;
}

float reTrackPhysicsData::SurfaceTypeHeightTrue(reSurfaceType mask) const {
  if (mask == 0) return surfaces[None].height;
  if (mask & reSurfaceBit_Road) return surfaces[Road].height;
  if (mask & reSurfaceBit_Ripple) return surfaces[Ripple].height;
  // The highest of the loose kinds wins. Starting at zero means that a negative height never
  // lowers the result.
  float h = 0.0f;
  auto Raise = [&](uint32_t bit, int surface) {
    if ((mask & bit) && surfaces[surface].height > h) h = surfaces[surface].height;
  };
  Raise(reSurfaceBit_Dirt, Dirt);
  Raise(reSurfaceBit_Grass, Grass);
  Raise(reSurfaceBit_Sand, Sand);
  Raise(reSurfaceBit_HeavyGrass, Grass);
  Raise(reSurfaceBit_HeavySand, Sand);
  return h;
}

float reTrackPhysicsData::SurfaceTypeViscosity(reSurfaceType mask) const {
  // Bit 1 is no surface kind of the scene: the none record is never chosen.
  if (mask & 1) return surfaces[None].viscosity;
  if (mask & reSurfaceBit_Road) return surfaces[Road].viscosity;
  if (mask & reSurfaceBit_Ripple) return surfaces[Ripple].viscosity;
  float v = 0.0f;
  if (mask & reSurfaceBit_Grass) v += surfaces[Grass].viscosity;
  if (mask & reSurfaceBit_Sand) v += surfaces[Sand].viscosity;
  if (mask & reSurfaceBit_Dirt) v += surfaces[Dirt].viscosity;
  // Viscosities add up, and a heavy kind counts double: with grass at 0.2, heavy grass gives 0.4
  // and both bits together 0.6.
  if (mask & reSurfaceBit_HeavyGrass) v += 2.0f * surfaces[Grass].viscosity;
  if (mask & reSurfaceBit_HeavySand) v += 2.0f * surfaces[Sand].viscosity;
  return v;
}

float reTrackPhysicsData::SurfaceTypeBump(reSurfaceType mask, const mlVector3D& p) const {
  if (mask == 0) return surfaces[None].bump;
  if (mask & reSurfaceBit_Road) return surfaces[Road].bump;
  if (mask & reSurfaceBit_Ripple) return surfaces[Ripple].bump;
  float b = 0.0f;
  if (mask & reSurfaceBit_Dirt) b += surfaces[Dirt].bump;
  if (mask & reSurfaceBit_Grass) b += surfaces[Grass].bump;
  if (mask & reSurfaceBit_Sand) b += surfaces[Sand].bump;
  if (mask & reSurfaceBit_HeavyGrass) b += surfaces[Grass].bump;
  if (mask & reSurfaceBit_HeavySand) b += surfaces[Sand].bump;
  if (b <= 0.0f) return 0.0f;
  // Varies the bump with position, repeatably for the same point. The average t of two fractions
  // is smoothed by t * t * (3 - 2t), so the result stays between 0 and b. At the origin with b =
  // 0.1, t is 0.1 and the result is 0.0028.
  const float u = Frac(b + p.x * (2.93f + b));
  const float w = Frac(b + p.y * (1.71f + b));
  const float t = std::fabs(0.5f * (u + w));
  return b * t * t * (3.0f - 2.0f * t);
}

float reTrackPhysicsData::SurfaceTypeGrip(reSurfaceType mask) const {
  if (mask == 0) return surfaces[None].grip;
  if (mask & reSurfaceBit_Road) return surfaces[Road].grip;
  if (mask & reSurfaceBit_Ripple) return surfaces[Ripple].grip;
  // Grip multiplies, so it starts at 1: grass at 0.8 with sand at 0.5 gives 0.4. A mask with none
  // of the tested bits keeps full grip.
  float g = 1.0f;
  if (mask & reSurfaceBit_Grass) g *= surfaces[Grass].grip;
  if (mask & reSurfaceBit_Sand) g *= surfaces[Sand].grip;
  if (mask & reSurfaceBit_Dirt) g *= surfaces[Dirt].grip;
  if (mask & reSurfaceBit_HeavyGrass) g *= surfaces[Grass].grip;
  if (mask & reSurfaceBit_HeavySand) g *= surfaces[Sand].grip;
  return g;
}

zorString reDirectoryUtil::MakePlatformSpecificTrackPath(const zorString& path) {
  const size_t slash = path.rfind('/');
  if (slash == zorString::npos) return path;
  zorString out = path;
  // The letter goes before the last slash, onto the directory's name: "tracks/a/b" becomes
  // "tracks/ap/b".
  out.insert(slash, "p");
  return out;
}

zorString reDirectoryUtil::MakePlatformSpecificTexturePath(const zorString& path) {
  zorString out = path;
  // Adds a separator only where neither kind is present, so "tex" and "tex\" both give "tex\PS2\".
  if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += "\\";
  return out + "PS2\\";
}

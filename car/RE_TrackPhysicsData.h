#pragma once
// How each kind of track surface acts on a wheel (height, viscosity, bump,
// grip, wear), for the surface-type masks the collision scene carries; one
// table for every track. And the two platform path helpers of track and
// texture loading.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;

typedef uint32_t reSurfaceType;

enum : uint32_t {
  reSurfaceBit_Ripple = 4,
  reSurfaceBit_Road = 8,
  reSurfaceBit_Dirt = 16,
  reSurfaceBit_Sand = 32,
  reSurfaceBit_Grass = 64,
  reSurfaceBit_HeavyGrass = 256,
  reSurfaceBit_HeavySand = 512,
};

struct reTrackSurfacePhysics {
  float height;
  float viscosity;
  float bump;
  float grip;
  float wear;
};

class reTrackPhysicsData {
 public:
  enum { None, Road, Ripple, Dirt, Sand, Grass, c_surfaceCount };

  reTrackPhysicsData();
  ~reTrackPhysicsData();

  bool Load(const zorString& name);
  bool Serialise(bqSerialiser& s);
  void SetZero();

  float SurfaceTypeHeightTrue(reSurfaceType mask) const;
  float SurfaceTypeViscosity(reSurfaceType mask) const;
  float SurfaceTypeBump(reSurfaceType mask, const mlVector3D& position) const;
  float SurfaceTypeGrip(reSurfaceType mask) const;

  int32_t version;
  reTrackSurfacePhysics surfaces[c_surfaceCount];

  static reTrackPhysicsData* s_instance;
};

class reDirectoryUtil {
 public:
  static zorString MakePlatformSpecificTrackPath(const zorString& path);
  static zorString MakePlatformSpecificTexturePath(const zorString& path);
};

#pragma once
// The track's environment record ("effects/trackInfo.bdb" in its model
// folder): haze and horizon sizes, the road's specular look and the sun's
// direction, the far clip and the five level-of-detail distances. Plain
// data: the world environment fills it, views and track shaders read it.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

class tjObject;

class gxTrackInfo {
 public:
  static const int c_lodCount = 5;

  gxTrackInfo();

  // The database's first object; a file that does not open, or has no
  // object, is fatal.
  void Trumelise(const zorString& fileName);
  // One object's keys; every key must be there. Normalises the specular
  // sun direction and derives the sun light's.
  void Read(const tjObject& object);

  float m_hazeHeight;
  float m_horizonHeight;
  float m_horizonTop;
  int32_t m_numberOfWraps;
  qlColor m_specularColor;
  mlVector3D m_sunLightDirection;
  float m_specularHeightFactor;
  float m_specularAngleSize;
  mlVector3D m_specularSunDirection;
  float m_farClipDistance;
  float m_lodDistance[c_lodCount];
  bool m_loaded;

  // The sun light's height over the specular sun's ground direction.
  static float s_sunHeight;
};

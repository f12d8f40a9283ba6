#pragma once
// An oriented box. Corner i takes, per axis, the negative half-extent when
// the axis bit of i is set (bit 0 x, 1 y, 2 z): corner 0 is (+, +, +),
// corner 7 (-, -, -). Planes 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z.
#include "collision/PL_CollisionModel.h"

class plCollisionModelBox : public plCollisionModel {
 public:
  // The box from (-1, -1, -1) to (1, 1, 1) with an enclosing radius of 0.
  plCollisionModelBox();
  plCollisionModelBox(const mlVector3D& minimum, const mlVector3D& maximum);

  void Initialise(const mlVector3D& minimum, const mlVector3D& maximum) { RebuildData(minimum, maximum); }
  void Initialise(const plCollisionModelInitialiseData& data) override;
  void RebuildData(const mlVector3D& minimum, const mlVector3D& maximum);
  void SetRadii(const mlVector3D& r);
  void SetRadius(float r) override;
  void SetCenter(const mlVector3D& c) override;
  void Translate(const mlVector3D& d) override;
  void TransformCoordinates(const mlTransform& t) override;
  void TransformFrom(const mlMatrix3x4& m, const plCollisionModel& source) override;
  int GetType() const override { return plCollisionModelType_Box; }
  plCollisionModel* CreateCopy() const override;
  void CopySize(const plCollisionModel* source, float scale) override;
  bool GetLineIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                           const mlVector3D& to) const override;
  bool IsPointInModel(const mlVector3D& p) const override;
  bool IsAbovePlane(const plCollisionPlane& q) const;

  int GetPointCount() const override { return 8; }
  const mlVector3D& GetPoint(int i) const override { return m_corners[i & 7]; }
  int GetPlaneCount() const override { return 6; }
  // Out of a ring of six records: the last six answers stay valid; another
  // number gives the next record unchanged.
  const plCollisionPlane& GetPlane(int i) const override;
  int GetEdgeCount() const override { return 12; }
  // In one static vector that the next call overwrites.
  const mlVector3D& GetEdgeNormal(int i) const override;
  int GetEdgePointIndexA(int i) const override { return GetStaticEdgePointIndexA(i); }
  int GetEdgePointIndexB(int i) const override { return GetStaticEdgePointIndexB(i); }
  static int GetStaticEdgePointIndexA(int i);
  static int GetStaticEdgePointIndexB(int i);
  void SerialiseData(bqSerialiser& s) override;

  // Of corner i and corner 7 - i (i in 0..3), the lower; 7 - i on a tie.
  const mlVector3D& GetLowestFourPoints(int i) const;
  // Maps the other box's unit cube into this box's unit cube.
  void GetCacheMatrix(mlMatrix3x4& out, const plCollisionModelBox& other) const;

  const mlVector3D& GetRadii() const { return m_radii; }
  const mlVector3D& GetInverseRadii() const { return m_inverseRadii; }
  const mlVector3D& GetAxis(int i) const { return m_axes[i]; }

 private:
  mlVector3D m_radii;
  mlVector3D m_inverseRadii;
  mlVector3D m_corners[8];
  mlVector3D m_axes[3];
};

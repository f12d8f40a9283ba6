#pragma once
// The shapes of the dynamic collision system (sphere 0, box 2, cylinder 3;
// type 1, the polytope, has no class) and the path that sweeps one between
// its previous and current placement. The static scene's databases query
// them; scene files carry them in a "CollModel" block.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"

class bqSerialiser;
class plCollisionSceneCacheSet;

enum plCollisionModelType {
  plCollisionModelType_Sphere = 0,
  plCollisionModelType_Polytope = 1,
  plCollisionModelType_Box = 2,
  plCollisionModelType_Cylinder = 3,
};

// Parameters run from 0 at the segment's start to 1 at its end; features are
// box face numbers, -1 where a shape has none.
struct plLineIntersectionResult {
  int m_entryFeature;
  int m_exitFeature;
  float m_entry;
  float m_exit;
};

// The points p with normal . p = distance.
struct plCollisionPlane {
  mlVector3D m_normal;
  float m_distance;
};

struct plCollisionModelInitialiseData {
  mlVector3D m_centre;
  float m_radius;
  mlVector3D m_minimum;
  mlVector3D m_maximum;
  float m_height;
  mlVector3D m_axis;
};

class plCollisionModel {
 public:
  plCollisionModel() : m_centre(), m_radius(0.0f) {}
  virtual ~plCollisionModel() {}
  virtual void Initialise(const plCollisionModelInitialiseData& data) = 0;
  virtual void SetRadius(float r) { m_radius = r; }
  virtual void SetCenter(const mlVector3D& c) { m_centre = c; }
  virtual void TransformCoordinates(const mlTransform& t);
  virtual int GetType() const = 0;
  virtual plCollisionModel* CreateCopy() const = 0;
  virtual void CopySize(const plCollisionModel* source, float scale) = 0;
  // The enclosing sphere's test.
  virtual bool GetLineIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                                   const mlVector3D& to) const;
  virtual bool IsPointInModel(const mlVector3D& p) const;
  virtual void TransformFrom(const mlMatrix3x4& m, const plCollisionModel& source);
  virtual void Translate(const mlVector3D& d) { m_centre += d; }
  virtual int GetPointCount() const { return 0; }
  virtual const mlVector3D& GetPoint(int i) const { return mlVector3DZero; }
  virtual int GetPlaneCount() const { return 0; }
  virtual const plCollisionPlane& GetPlane(int i) const;
  virtual int GetEdgeCount() const { return 0; }
  virtual const mlVector3D& GetEdgeNormal(int i) const { return mlVector3DZero; }
  virtual int GetEdgePointIndexA(int i) const { return 0; }
  virtual int GetEdgePointIndexB(int i) const { return 0; }
  virtual int GetCodeVersion() { return 1; }
  virtual void SerialiseData(bqSerialiser& s);

  // The "CollModel" block.
  void Serialise(bqSerialiser& s);

  const mlVector3D& GetCenter() const { return m_centre; }
  float GetRadius() const { return m_radius; }

 protected:
  mlVector3D m_centre;
  float m_radius;  // of a sphere enclosing the shape
};

class plCollisionModelSphere : public plCollisionModel {
 public:
  plCollisionModelSphere() {}
  void Initialise(const mlVector3D& centre, float radius);
  void Initialise(const plCollisionModelInitialiseData& data) override;
  int GetType() const override { return plCollisionModelType_Sphere; }
  plCollisionModel* CreateCopy() const override;
  void CopySize(const plCollisionModel* source, float scale) override;
  int GetPointCount() const override { return 1; }
  const mlVector3D& GetPoint(int i) const override { return m_centre; }
};

class plCollisionModelCylinder : public plCollisionModel {
 public:
  plCollisionModelCylinder();
  plCollisionModelCylinder(float height, float radius, const mlVector3D& axis);
  void Initialise(float height, float radius, const mlVector3D& axis);
  void Initialise(const plCollisionModelInitialiseData& data) override;
  int GetType() const override { return plCollisionModelType_Cylinder; }
  plCollisionModel* CreateCopy() const override;
  void CopySize(const plCollisionModel* source, float scale) override {}
  bool GetLineIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                           const mlVector3D& to) const override;
  // The same test against the cylinder grown by r on every side.
  bool GetSweptSphereIntersection(plLineIntersectionResult& result, const mlVector3D& from,
                                  const mlVector3D& to, float r) const;
  bool IsPointInModel(const mlVector3D& p) const override;
  void TransformFrom(const mlMatrix3x4& m, const plCollisionModel& source) override;
  int GetPointCount() const override { return 1; }
  const mlVector3D& GetPoint(int i) const override { return m_centre; }
  // The cylinder's point lowest along up.
  mlVector3D GetLowestPoint(const mlVector3D& up) const;

  float GetCylinderRadius() const { return m_cylinderRadius; }
  float GetHalfHeight() const { return m_halfHeight; }
  const mlVector3D& GetAxis() const { return m_axis; }

 private:
  bool Intersect(plLineIntersectionResult& result, const mlVector3D& from, const mlVector3D& to,
                 float halfHeight, float radius) const;

  float m_cylinderRadius;
  float m_halfHeight;
  mlVector3D m_axis;  // unit, world
};

// One source model (not owned) and its shape at the previous (T0) and the
// current (T1) placement of its entity.
class plCollisionModelPath {
 public:
  explicit plCollisionModelPath(const plCollisionModel* source);
  ~plCollisionModelPath();

  void Initialise(const plCollisionModel* source) { SetSourceModel(source); }
  void SetSourceModel(const plCollisionModel* source);
  // The current shape becomes the previous one; the new current shape is
  // the source placed by m.
  void SetCurrentTransform(const mlMatrix3x4& m);
  void TranslateModelT1(const mlVector3D& d);

  const plCollisionModel* GetSourceModel() const { return m_source; }
  const plCollisionModel* GetModelT0() const { return m_modelT0; }
  const plCollisionModel* GetModelT1() const { return m_modelT1; }
  plCollisionSceneCacheSet* GetCacheSet() const { return m_cacheSet; }

 private:
  plCollisionModelPath(const plCollisionModelPath&) = delete;
  plCollisionModelPath& operator=(const plCollisionModelPath&) = delete;

  const plCollisionModel* m_source;
  plCollisionModel* m_modelT0;
  plCollisionModel* m_modelT1;
  plCollisionSceneCacheSet* m_cacheSet;
};

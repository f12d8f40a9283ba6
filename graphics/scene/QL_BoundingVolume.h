#pragma once
// qlBoundingVolume: a sphere with two special kinds carried by the radius:
// exactly c_infiniteRadius is the infinite volume (contains everything), a
// negative radius the zero volume (contains nothing).
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"

enum qlBoundingVolumeType : int {
  qlBoundingVolumeType_Infinite = 0,
  qlBoundingVolumeType_Zero = 1,
  qlBoundingVolumeType_Sphere = 2,
};

class qlBoundingVolume {
 public:
  // One tenth of the largest float, not the largest float.
  static constexpr float c_infiniteRadius = 3.4028235e37f;

  constexpr qlBoundingVolume() : m_centre(0.0f, 0.0f, 0.0f), m_radius(-1.0f) {}
  constexpr explicit qlBoundingVolume(qlBoundingVolumeType type)
      : m_centre(0.0f, 0.0f, 0.0f),
        m_radius(type == qlBoundingVolumeType_Infinite ? c_infiniteRadius
                                                       : (type == qlBoundingVolumeType_Sphere ? 0.0f : -1.0f)) {}
  constexpr qlBoundingVolume(const mlVector3D& centre, float radius) : m_centre(centre), m_radius(radius) {}

  qlBoundingVolumeType GetType() const {
    if (m_radius == c_infiniteRadius) return qlBoundingVolumeType_Infinite;
    if (m_radius < 0.0f) return qlBoundingVolumeType_Zero;
    return qlBoundingVolumeType_Sphere;
  }
  bool IsInfinite() const { return GetType() == qlBoundingVolumeType_Infinite; }
  bool IsZero() const { return GetType() == qlBoundingVolumeType_Zero; }
  bool IsSphere() const { return GetType() == qlBoundingVolumeType_Sphere; }

  // Infinite, zero or an empty sphere; any other value changes nothing. The
  // centre stays.
  void SetType(qlBoundingVolumeType type);
  void SetSphereCentre(const mlVector3D& centre) { m_centre = centre; }
  void SetSphereRadius(float radius) { m_radius = radius; }
  const mlVector3D& GetSphereCentre() const { return m_centre; }
  float GetSphereRadius() const { return m_radius; }

  // Box centre, farthest point, times 1.01. No points: the zero volume.
  void GenerateVolume(int count, const mlVector3D* points);
  // Searches for a tighter centre around the fast fit.
  void GenerateVolumeSlow(int count, const mlVector3D* points);

  // Spheres only; the special kinds stay exactly as they are.
  void Scale(float factor);
  void Transform(const mlTransform& t);

  void Merge(const qlBoundingVolume& other);
  bool Contains(const qlBoundingVolume& other) const;
  bool Contains(const mlVector3D& point) const;
  float GetDistanceTo(const mlVector3D& point) const;
  // Plane (a, b, c, d): a x + b y + c z - d > radius.
  bool FullyOutsidePlane(const mlVector4D& plane) const;

  bool operator==(const qlBoundingVolume& o) const { return m_centre == o.m_centre && m_radius == o.m_radius; }
  bool operator!=(const qlBoundingVolume& o) const { return !(*this == o); }

 private:
  mlVector3D m_centre;
  float m_radius;
};

extern const qlBoundingVolume qlSharedBoundingVolumeInfinite;
extern const qlBoundingVolume qlSharedBoundingVolumeZero;

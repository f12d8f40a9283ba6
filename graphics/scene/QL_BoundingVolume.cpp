#include "graphics/scene/QL_BoundingVolume.h"

#include <cmath>

constexpr qlBoundingVolume qlSharedBoundingVolumeInfinite(qlBoundingVolumeType_Infinite);
constexpr qlBoundingVolume qlSharedBoundingVolumeZero(qlBoundingVolumeType_Zero);

void qlBoundingVolume::SetType(qlBoundingVolumeType type) {
  switch (type) {
    case qlBoundingVolumeType_Infinite: m_radius = c_infiniteRadius; break;
    case qlBoundingVolumeType_Zero: m_radius = -1.0f; break;
    case qlBoundingVolumeType_Sphere: m_radius = 0.0f; break;
    default: break;
  }
}

void qlBoundingVolume::GenerateVolume(int count, const mlVector3D* points) {
  if (count <= 0 || !points) {
    m_centre = mlVector3D(0.0f, 0.0f, 0.0f);
    m_radius = -1.0f;
    return;
  }
  mlVector3D lo(c_infiniteRadius, c_infiniteRadius, c_infiniteRadius);
  mlVector3D hi(-c_infiniteRadius, -c_infiniteRadius, -c_infiniteRadius);
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (points[i][k] < lo[k]) lo[k] = points[i][k];
      if (points[i][k] > hi[k]) hi[k] = points[i][k];
    }
  }
  m_centre = (lo + hi) * 0.5f;
  float best = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float d = (points[i] - m_centre).MagnitudeSquared();
    if (d > best) best = d;
  }
  m_radius = std::sqrt(best) * 1.01f;
}

namespace {

// Largest squared distance from c to the points, or -1 as soon as one point
// lies at or beyond limit.
// The sums of (points[i] - c).MagnitudeSquared(), written out: the search
// runs this hundreds of times a mesh, and unoptimised builds call out for
// each vector operator.
float FarthestBelow(const mlVector3D& c, int count, const mlVector3D* points, float limit) {
  const float cx = c.x, cy = c.y, cz = c.z;
  float far = 0.0f;
  for (int i = 0; i < count; ++i) {
    const mlVector3D& p = points[i];
    const float dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
    const float d = dx * dx + dy * dy + dz * dz;
    if (d >= limit) return -1.0f;
    if (d > far) far = d;
  }
  return far;
}

}  // namespace

void qlBoundingVolume::GenerateVolumeSlow(int count, const mlVector3D* points) {
  GenerateVolume(count, points);
  if (count < 2) return;
  const float fastRadius = m_radius;
  // A spread whose square overflows can never shrink below the step limit:
  // keep the fast fit rather than search for ever.
  if (!std::isfinite(fastRadius * fastRadius)) {
    m_radius = fastRadius + 0.001f;
    return;
  }
  mlVector3D c = m_centre;
  float best = fastRadius * fastRadius;
  float radius = fastRadius;
  float step = fastRadius * 0.5f;
  if (!(step > 0.0f)) step = 50.0f;
  int improving = 0;
  for (;;) {
    bool chosen = false;
    mlVector3D choice = c;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          if (dx == 0 && dy == 0 && dz == 0) continue;
          const mlVector3D candidate =
              c + mlVector3D(step * static_cast<float>(dx), step * static_cast<float>(dy), step * static_cast<float>(dz));
          const float far = FarthestBelow(candidate, count, points, best);
          if (far < 0.0f) continue;
          best = far;
          choice = candidate;
          chosen = true;
        }
    if (chosen) {
      c = choice;
      radius = std::sqrt(best);
      if (++improving >= 51) {
        step *= 2.0f / 3.0f;
        improving = 0;
        if (step <= 0.01f) break;
      }
    } else {
      step *= 2.0f / 3.0f;
      improving = 0;
      if (step <= 0.01f) break;
    }
  }
  m_centre = c;
  m_radius = radius + 0.001f;
}

void qlBoundingVolume::Scale(float factor) {
  if (IsSphere()) m_radius *= factor;
}

void qlBoundingVolume::Transform(const mlTransform& t) {
  if (!IsSphere()) return;
  m_centre = t.TransformPoint(m_centre);
  m_radius *= std::fabs(t.GetScale());
}

void qlBoundingVolume::Merge(const qlBoundingVolume& other) {
  if (IsZero()) {
    *this = other;
    return;
  }
  if (Contains(other)) return;
  if (other.Contains(*this)) {
    *this = other;
    return;
  }
  if (other.IsZero()) return;
  const mlVector3D delta = other.m_centre - m_centre;
  float d = delta.Magnitude();
  if (d == 0.0f) d = 1e-6f;
  const float t = 0.5f * (d + other.m_radius - m_radius) / d;
  m_centre = mlInterpolate(t, m_centre, other.m_centre);
  m_radius = 0.5f * (d + m_radius + other.m_radius) * 1.001f;
}

bool qlBoundingVolume::Contains(const qlBoundingVolume& other) const {
  if (IsInfinite()) return true;
  if (other.IsZero()) return true;
  if (IsZero()) return false;
  if (other.IsInfinite()) return false;
  const float dr = m_radius - other.m_radius;
  if (dr < 0.0f) return false;
  return (other.m_centre - m_centre).MagnitudeSquared() <= dr * dr;
}

bool qlBoundingVolume::Contains(const mlVector3D& point) const {
  if (IsZero()) return false;
  if (IsInfinite()) return true;
  return (point - m_centre).MagnitudeSquared() <= m_radius * m_radius;
}

float qlBoundingVolume::GetDistanceTo(const mlVector3D& point) const {
  const float d2 = (point - m_centre).MagnitudeSquared();
  if (d2 < m_radius * m_radius) return 0.0f;
  return std::sqrt(d2) - m_radius;
}

bool qlBoundingVolume::FullyOutsidePlane(const mlVector4D& plane) const {
  return plane.x * m_centre.x + plane.y * m_centre.y + plane.z * m_centre.z - plane.w > m_radius;
}

/*
 * Draws 3D wireframe shapes by breaking them into single lines, each sent to the current render
 * device as its own two-vertex primitive. The shape functions compute end points and go through
 * the two-argument RenderLine, which adds the shared wireframe colour and calls the four-argument
 * one, where the device is touched. Circles, and the spheres made of them, run through the shared
 * pen and so move it; boxes and cylinders draw separate lines and leave it alone.
 */
#include "graphics/ps2/QL_ImmediateMode3D.h"

#include <initializer_list>

#include "foundation/ML_Scalar.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderDevice.h"

namespace {

qlColor g_wireframeColor(1.0f, 1.0f, 1.0f, 1.0f);
mlVector3D g_wireframePenPosition;

}  // namespace

void qlImmediate3D::RenderLine(const mlVector3D& a, const mlVector3D& b, const qlColor& colourA,
                               const qlColor& colourB) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) zorFATAL("qlImmediate3D::RenderLine() -- no current render device");
  // Set again for each line, because other drawing may have changed these states in between; the
  // earlier values are not restored.
  device->SetRenderState(static_cast<qlRenderState>(8), 0);
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  const qlPrimitiveVertex v[2] = {{a.x, a.y, a.z, qlColorToPacked(colourA), 0.0f, 0.0f},
                                  {b.x, b.y, b.z, qlColorToPacked(colourB), 0.0f, 0.0f}};
  device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(1), v, 2);
}

void qlImmediate3D::RenderLine(const mlVector3D& a, const mlVector3D& b) {
  RenderLine(a, b, g_wireframeColor, g_wireframeColor);
}

void qlWireframe::SetColor(const qlColor& colour) { g_wireframeColor = colour; }

void qlWireframe::MoveTo(const mlVector3D& p) { g_wireframePenPosition = p; }

// Draws from the old pen position before moving it, so successive calls form a connected path.
void qlWireframe::LineTo(const mlVector3D& p) {
  qlImmediate3D::RenderLine(g_wireframePenPosition, p);
  g_wireframePenPosition = p;
}

void qlWireframe::RenderLine(const mlVector3D& a, const mlVector3D& b) { qlImmediate3D::RenderLine(a, b); }

void qlWireframe::RenderCircle(const mlVector3D& centre, const mlVector3D& axisU, const mlVector3D& axisV,
                               float radius, int segmentCount) {
  if (segmentCount < 0) return;
  // No segments: the angle step would divide by zero; the pen only moves.
  if (segmentCount == 0) {
    MoveTo(centre + axisU * radius);
    return;
  }
  // The end is included: point 0 only places the pen, and the last point, a full turn on, closes
  // the loop. Four segments visit 0, 90, 180, 270 and 360 degrees and draw 4 lines.
  for (int i = 0; i <= segmentCount; ++i) {
    float s = 0.0f, k = 0.0f;
    mlSinCosFast(mlAngleNormalise(2.0f * mlPi * float(i) / float(segmentCount)), &s, &k);
    const mlVector3D p = centre + axisU * (k * radius) + axisV * (s * radius);
    if (i == 0)
      MoveTo(p);
    else
      LineTo(p);
  }
}

void qlWireframe::RenderSphere(const mlVector3D& centre, float radius, int latitudeCount, int meridianCount,
                               int segmentCount) {
  // Steps from -90 degrees upwards and stops one step short of the north pole: 12 circles lie at
  // -90, -75 and so on to 75. The sine gives the height and the cosine shrinks the radius.
  for (int i = 0; i < latitudeCount; ++i) {
    float s = 0.0f, k = 0.0f;
    mlSinCosFast(mlAngleNormalise(mlPi * float(i) / float(latitudeCount) - mlPi / 2.0f), &s, &k);
    RenderCircle(centre + mlVectorZ * (s * radius), mlVectorX, mlVectorY, radius * k, segmentCount);
  }
  // Half a turn is enough, since each meridian is a full circle that covers both sides. Eight of
  // them stand 22.5 degrees apart.
  for (int j = 0; j < meridianCount; ++j) {
    float s = 0.0f, k = 0.0f;
    mlSinCosFast(mlAngleNormalise(mlPi * float(j) / float(meridianCount) - mlPi), &s, &k);
    RenderCircle(centre, mlVectorX * k + mlVectorY * s, mlVectorZ, radius, segmentCount);
  }
}

// Draws (12 + 8) * 30 = 600 lines, each a primitive of its own.
void qlWireframe::RenderSphere(const mlVector3D& centre, float radius) { RenderSphere(centre, radius, 12, 8, 30); }

void qlWireframe::RenderBox(const mlVector3D& centre, const mlVector3D& halfExtent) {
  const float hx = halfExtent.x, hy = halfExtent.y, hz = halfExtent.z;
  const auto corner = [&](float sx, float sy, float sz) {
    return centre + mlVector3D(sx * hx, sy * hy, sz * hz);
  };
  // The four sign pairs pick the four parallel edges along each axis, so three lines per pass make
  // 12 edges.
  for (float a : {-1.0f, 1.0f})
    for (float b : {-1.0f, 1.0f}) {
      RenderLine(corner(-1, a, b), corner(1, a, b));
      RenderLine(corner(a, -1, b), corner(a, 1, b));
      RenderLine(corner(a, b, -1), corner(a, b, 1));
    }
}

void qlWireframe::RenderCylinder(const mlVector3D& centre, const mlVector3D& axis, float radius, int segmentCount) {
  // Any vector perpendicular to the axis will do. The cross product with X vanishes when the axis
  // runs along X, and then Y takes its place.
  mlVector3D u = mlVectorCross(axis, mlVectorX);
  if (!u.NormaliseSafe()) {
    u = mlVectorCross(axis, mlVectorY);
    u.NormaliseSafe();
  }
  // Completes the perpendicular pair: an axis of (0, 0, 2) gives u = (0, 1, 0) and w = (1, 0, 0).
  // Both are scaled to the radius only after this, so that d below lies on the rim.
  mlVector3D w = mlVectorCross(u, axis);
  w.NormaliseSafe();
  u *= radius;
  w *= radius;
  const mlVector3D top = centre + axis * 0.5f, bottom = centre - axis * 0.5f;
  // The end is excluded here, unlike in RenderCircle, because the segments are not joined and a
  // full turn would repeat the first. A count of 0 or less draws nothing.
  for (int i = 0; i < segmentCount; ++i) {
    const float a = mlAngleNormalise(2.0f * mlPi * float(i) / float(segmentCount));
    const mlVector3D d = u * mlSinFast(a) + w * mlCosFast(a);
    RenderLine(top, top + d);
    RenderLine(top + d, bottom + d);
    RenderLine(bottom + d, bottom);
  }
}

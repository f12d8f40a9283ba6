#pragma once
// 3D debug drawing at once on the current render device, in its current
// model space. qlImmediate3D draws one line with a colour at each end;
// qlWireframe builds lines, pen moves, circles, spheres, boxes and cylinders
// from it in one current colour. Every line sets pixel blending off and
// empties both texture stages first: a caller that draws textured geometry
// afterwards sets its own states again. Main thread only; the state is
// static.
class qlColor;
class mlVector3D;

class qlImmediate3D {
 public:
  static void RenderLine(const mlVector3D& a, const mlVector3D& b, const qlColor& colourA, const qlColor& colourB);
  // In the wireframe colour at both ends.
  static void RenderLine(const mlVector3D& a, const mlVector3D& b);
};

class qlWireframe {
 public:
  static void SetColor(const qlColor& colour);
  static void MoveTo(const mlVector3D& p);
  // From the pen to p; the pen moves to p.
  static void LineTo(const mlVector3D& p);
  // One line; the pen stays.
  static void RenderLine(const mlVector3D& a, const mlVector3D& b);
  // A closed polygon of segmentCount lines through the pen, which stays on
  // the last point. axisU and axisV are taken as perpendicular unit vectors.
  // A count of 0 only moves the pen to the first point; below 0 draws
  // nothing and leaves the pen.
  static void RenderCircle(const mlVector3D& centre, const mlVector3D& axisU, const mlVector3D& axisV, float radius,
                           int segmentCount);
  // Latitude circles about Z (the first, at the south pole, of radius 0) and
  // meridian circles through Z; the short form has 12, 8 and 30.
  static void RenderSphere(const mlVector3D& centre, float radius, int latitudeCount, int meridianCount,
                           int segmentCount);
  static void RenderSphere(const mlVector3D& centre, float radius);
  // The 12 edges of the axis-aligned box.
  static void RenderBox(const mlVector3D& centre, const mlVector3D& halfExtent);
  // The axis is the whole length; each segment draws a top spoke, a side
  // line and a bottom spoke (3 lines), no rim.
  static void RenderCylinder(const mlVector3D& centre, const mlVector3D& axis, float radius, int segmentCount);
};

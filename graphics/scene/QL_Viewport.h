#pragma once
// qlDeviceRect: a rectangle in device pixels (y grows downwards); nothing
// keeps x0 <= x1 or y0 <= y1. qlViewport: the screen rectangle of a view.
class qlDeviceRect {
 public:
  qlDeviceRect() : x0(0.0f), y0(0.0f), x1(0.0f), y1(0.0f) {}
  qlDeviceRect(float left, float top, float right, float bottom) : x0(left), y0(top), x1(right), y1(bottom) {}

  // In place; rectangles that do not overlap give x1 < x0 or y1 < y0.
  void Intersect(const qlDeviceRect& o) {
    if (o.x0 > x0) x0 = o.x0;
    if (o.y0 > y0) y0 = o.y0;
    if (o.x1 < x1) x1 = o.x1;
    if (o.y1 < y1) y1 = o.y1;
  }
  void Translate(float dx, float dy) {
    x0 += dx;
    x1 += dx;
    y0 += dy;
    y1 += dy;
  }

  float x0, y0, x1, y1;
};

class qlViewport {
 public:
  qlViewport() {}
  explicit qlViewport(const qlDeviceRect& rect) : m_screenRect(rect) {}
  qlDeviceRect GetScreenRect() const { return m_screenRect; }
  void SetScreenRect(const qlDeviceRect& rect) { m_screenRect = rect; }

 private:
  qlDeviceRect m_screenRect;
};

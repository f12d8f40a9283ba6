#pragma once
// reScreenFader: darkens the screen, or a rectangle of it, with a black quad
// whose opacity moves linearly to a target over a given time. One instance
// lives for the whole run; whoever runs the frame steps it with Update and
// draws it with Render. Every fade is to black. Main thread only.
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"

class reScreenFader {
 public:
  reScreenFader();
  ~reScreenFader();

  static reScreenFader* GetInstance() { return s_instance; }

  // Stops any fade; the quad shows while the level is not 0.
  void SetFadeLevel(float level);
  // From the current level to target over the time; a time of 0 never moves.
  void SetFadeTarget(float target, float seconds);
  void Update(float frameSeconds);
  // The covered area as fractions of the render target.
  void SetRectangle(const mlVector2D& topLeft, const mlVector2D& bottomRight);
  // Nothing without a device or a render target.
  void Render();

  float GetFadeLevel() const { return m_colour.a; }
  bool IsActive() const { return m_active; }

 private:
  qlColor m_colour;
  bool m_active;
  float m_target;
  float m_start;
  float m_duration;
  float m_elapsed;
  float m_left, m_top, m_right, m_bottom;

  static reScreenFader* s_instance;
};

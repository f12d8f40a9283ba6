#pragma once
// uiScreenFader: two translucent black layers over the front end. The first
// covers the whole render target, the second a rectangle in screen units.
// Each has a level (0 clear to 1 black) set at once or moved linearly to a
// target over a time; their owners update and draw them where they want
// them in the drawing order.
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"

class uiScreenFader {
 public:
  struct Layer {
    qlColor colour;  // black; its alpha is the level
    bool on = false;
    float target = 0.0f;
    float start = 0.0f;
    float duration = 0.0f;  // 0: no fade running
    float elapsed = 0.0f;
    mlVector2D topLeft{0.0f, 0.0f};
    mlVector2D bottomRight{1.0f, 1.0f};
  };

  uiScreenFader();
  ~uiScreenFader();
  static uiScreenFader* GetInstance() { return s_instance; }

  void SetFadeLevel(float level) { SetLevel(m_layers[0], level); }
  void SetFadeLevel2nd(float level) { SetLevel(m_layers[1], level); }
  void SetFadeTarget(float target, float time) { SetTarget(m_layers[0], target, time); }
  void SetFadeTarget2nd(float target, float time) { SetTarget(m_layers[1], target, time); }
  // The first layer's colour; its alpha stays the level.
  void SetFadeColour(const qlColor& c) {
    m_layers[0].colour.r = c.r;
    m_layers[0].colour.g = c.g;
    m_layers[0].colour.b = c.b;
  }
  void Update(float dt) { Step(m_layers[0], dt); }
  void Update2nd(float dt) { Step(m_layers[1], dt); }
  void Render() { Draw(m_layers[0], true); }
  void Render2nd() { Draw(m_layers[1], false); }
  void SetRectangle2nd(const mlVector2D& topLeft, const mlVector2D& bottomRight);

  const Layer& GetLayer(int index) const { return m_layers[index]; }
  float GetFadeLevel() const { return m_layers[0].colour.a; }
  float GetFadeLevel2nd() const { return m_layers[1].colour.a; }

 private:
  uiScreenFader(const uiScreenFader&) = delete;
  uiScreenFader& operator=(const uiScreenFader&) = delete;
  static void SetLevel(Layer& layer, float level);
  static void SetTarget(Layer& layer, float target, float time);
  static void Step(Layer& layer, float dt);
  static void Draw(Layer& layer, bool wholeTarget);

  Layer m_layers[2];
  static uiScreenFader* s_instance;
};

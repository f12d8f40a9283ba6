#pragma once
// gxTachoAnimation: the rev-counter strip on the driver's steering wheel.
// A car diffuse behaviour that, before each draw, slides the texture of the
// wheel's "TACHO" element by whole steps with engine speed, so one more
// light shows per step. Render pass only; main thread.
#include "racerender/GX_CarRenderBehaviours.h"

class gxCarModel;
class reCarEngineState;

class gxTachoAnimation : public gxCarDiffuseBehaviour {
 public:
  static bool s_enableAnimation;

  // Offset and step in texels of a texture textureSize high.
  gxTachoAnimation(gxCarModel* model, int textureSize, int stepCount, int offset, int step, bool addOne);

  void SetEngine(const reCarEngineState* engine) { m_engine = engine; }
  const reCarEngineState* GetEngine() const { return m_engine; }
  void PreRender() override;
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;

  // The step the engine's speed lights (0 without an engine).
  int GetStep() const;
  float GetStepCount() const { return m_stepCount; }
  float GetTextureOffset() const { return m_textureOffset; }
  float GetStepSize() const { return m_stepSize; }

 private:
  gxCarModel* m_carModel;
  const reCarEngineState* m_engine;
  float m_stepCount;
  float m_textureOffset;
  float m_stepSize;
  bool m_addOne;
};

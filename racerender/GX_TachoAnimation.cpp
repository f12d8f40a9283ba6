/*
 * Turns engine speed into a vertical texture shift on a car mesh. PreRender asks GetStep for a
 * whole step and writes offset plus step times size into the shared texture matrix; with no engine
 * set it leaves that matrix untouched.
 */
#include "racerender/GX_TachoAnimation.h"

#include "car/RE_CarPhysicsEngine.h"
#include "car/RE_CarStaticData.h"
#include "foundation/ML_Matrix.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "racerender/GX_CarModel.h"

bool gxTachoAnimation::s_enableAnimation = true;

gxTachoAnimation::gxTachoAnimation(gxCarModel* model, int textureSize, int stepCount, int offset, int step,
                                   bool addOne)
    : gxCarDiffuseBehaviour(model),
      m_carModel(model),
      m_engine(nullptr),
      m_stepCount(float(stepCount)),
      m_textureOffset(float(offset) / float(textureSize)),
      m_stepSize(float(step) / float(textureSize)),
      m_addOne(addOne) {}

// Truncates: 12 steps at 9000 of 12000 rpm give 9, or 10 with m_addOne. A zero maximum counts as
// standstill.
int gxTachoAnimation::GetStep() const {
  if (!m_engine) return 0;
  const float maximum = m_engine->m_engine ? m_engine->m_engine->maxRPM : 0.0f;
  const float fraction = maximum > 0.0f ? m_engine->m_engineRPM / maximum : 0.0f;
  return int(m_stepCount * fraction) + (m_addOne ? 1 : 0);
}

void gxTachoAnimation::PreRender() {
  if (!m_engine) return;
  mlMatrix3x4* m = g_transformStateSource_texture.GetValue();
  g_transformStateSource_texture.MarkChanged();
  if (!m) return;
  *m = mlMatrix3x4Identity;
  const int step = GetStep();
  // With animation off the identity stays, so the strip draws unshifted.
  if (s_enableAnimation) m->row[3].y = m_textureOffset + float(step) * m_stepSize;
}

int gxTachoAnimation::PreRenderElement(void*, qlGeometrySet*) {
  if (m_carModel) m_carModel->SetDiffuseShaderContexts();
  PreRender();
  return 0;
}

/*
 * Two global contexts serve three stages: the plain and two-field forms both read g_spriteContext,
 * so a new size affects both, while the smudged form has its own size.
 */
#pragma once
// Sprite stages: points expanded into sprites on VU1 (qlShader_TransformSprite),
// its two-field form (qlShader_DualTransformSprite) and the smudged form
// (qlShader_TransformSpriteSmudge).
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_Shader.h"

struct qlSpriteContext {
  float size;
};
// The size is scaled by the projection, the jitter is passed on unchanged, and the colour is
// converted to integers with 1.0 as 128.
struct qlSpriteSmudgeContext {
  float size;
  float jitter;
  qlColor colour;
};

extern qlSpriteContext g_spriteContext;
extern qlSpriteSmudgeContext g_spriteSmudgeContext;
extern qlShaderContextSource<qlSpriteContext> g_spriteShaderSource;
extern qlShaderContextSource<qlSpriteSmudgeContext> g_spriteSmudgeShaderSource;
extern const float g_spriteSizeCorrection;
extern const float g_spriteSmudgeSizeCorrection;

class qlShader_TransformSprite : public qlShader {
 public:
  qlShader_TransformSprite();
  ~qlShader_TransformSprite() override;
  void LoadContext() override;
};

// Loading this stage also publishes the second field's model-to-clip matrix, so it changes shared
// transform state.
class qlShader_DualTransformSprite : public qlShader {
 public:
  qlShader_DualTransformSprite();
  ~qlShader_DualTransformSprite() override;
  void LoadContext() override;
};

class qlShader_TransformSpriteSmudge : public qlShader {
 public:
  qlShader_TransformSpriteSmudge();
  ~qlShader_TransformSpriteSmudge() override;
  void LoadContext() override;
};

#pragma once
// The race's own shader stages: each derives from the library's qlShader,
// knows its VU1 program's context size, lists the state sources its context
// depends on and writes the context when the shader manager asks. The car
// shaders of context size 0 are fed by the fast-car shader context instead.
// reGetShader finds any registered shader by its standard name.
// Main thread only.
#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_Shader.h"
#include "racerender/RE_DisplayList_FastCars.h"

class qlGeometrySet;

// The shader registered under the standard name, or null.
qlShader* reGetShader(const char* standardName);

// Registers the twelve race programs and their shader objects, in the
// shell's order; a second call changes nothing.
void reRegisterRaceShaders();
// The car, ghost-car and track shader groups (null until built; the car
// group is the device's afterwards), with the track's fog blocks.
void reBuildRaceShaderGroups();
void reDeleteRaceShaderGroups();
extern qlShaderGroup* g_carShaderGroup;
extern qlShaderGroup* g_ghostShaderGroup;
extern qlShaderGroup* g_trackShaderGroup;
extern uint32_t g_shadersForGhostCar;

// The pair (K, p) with K = (1 - p) * bits(1.0), which raises to the power p.
float reFastPowerConstant(float p);

extern qlShaderContextSource<float> g_materialStateSource_specularPower;
extern qlShaderContextSource<qlColor> g_materialStateSource_specularColour;

class reShaderContextAlways : public qlShaderContextSourceBase {
 public:
  reShaderContextAlways();
  ~reShaderContextAlways() override {}
};
class reShaderContextSourceAlways : public qlShaderContextSourceBase {
 public:
  reShaderContextSourceAlways();
  ~reShaderContextSourceAlways() override {}
};
extern reShaderContextAlways g_reStateSource_Always;
extern reShaderContextSourceAlways g_alwaysStateSource;

class reShader_DiffuseLighting : public qlShader {
 public:
  reShader_DiffuseLighting();
  void LoadContext() override;
};

class reShader_SpecularLighting : public qlShader {
 public:
  reShader_SpecularLighting();
  void LoadContext() override;
  static float s_power;
  static qlColor s_colour;
};

class reShader_ModifyAlpha : public qlShader {
 public:
  reShader_ModifyAlpha();
  void LoadContext() override;
  static float s_ModifyAlphaMultiplier;
  static float s_ModifyAlphaOffset;
};

class reShader_ConstantColor : public qlShader {
 public:
  reShader_ConstantColor();
  void LoadContext() override;
  static qlColor s_shaderConstantColor;
};

class reShader_CylindricalReflection : public qlShader {
 public:
  reShader_CylindricalReflection();
  void LoadContext() override;
};

class reShader_SphericalReflection : public qlShader {
 public:
  reShader_SphericalReflection();
  void LoadContext() override;
  static float s_reflectivity;
  static float s_radiusScale;
};

class reShader_CarReflection : public qlShader {
 public:
  reShader_CarReflection();
  static float s_reflectivity;
  static float s_fresnel;
};

class reShader_CarSpecular : public qlShader {
 public:
  reShader_CarSpecular();
  static float s_power;
  static float s_intensity;
};

class reShader_CarDiffuse : public qlShader {
 public:
  reShader_CarDiffuse();
  static float s_diffuse;
  static float s_ambient;
};

class reShader_DualProjectiveTexture : public qlShader {
 public:
  reShader_DualProjectiveTexture();
  void LoadContext() override;
  static void SetProjection1(const mlMatrix4x4& m) { s_projectionMatrix1 = m; }
  static void SetProjection2(const mlMatrix4x4& m) { s_projectionMatrix2 = m; }
  static mlMatrix4x4 s_projectionMatrix1;
  static mlMatrix4x4 s_projectionMatrix2;
  static mlMatrix4x4 s_rangeMappingMatrix;
  static qlColor s_color;
};

// State only: no shader object of this class is made.
class reShader_ProjectiveTexture {
 public:
  static void SetProjection(const mlMatrix4x4& m) { s_projectionMatrix = m; }
  static mlMatrix4x4 s_projectionMatrix;
  static mlMatrix4x4 s_rangeMappingMatrix;
  static qlColor s_color;
};

class reShader_CarDualTransform : public qlShader {
 public:
  reShader_CarDualTransform();
};

class reShader_CarDualTexture : public qlShader {
 public:
  reShader_CarDualTexture();
  void LoadContext() override;
};

// Sends its power and intensity to the fast-car context before each element.
class reSpecularBehaviour : public reSceneNodeRenderBehaviour_FastCars {
 public:
  reSpecularBehaviour() : m_intensity(1.0f), m_power(8.0f) {}
  int PreRenderElement(void* stateBlock, qlGeometrySet* set) override;
  float m_intensity;
  float m_power;
};

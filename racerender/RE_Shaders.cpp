/*
 * Feeds the race's shader stages on the PS2 device and assembles them into the car, ghost-car and
 * track groups. Each LoadContext writes quadwords into a transfer packet aimed at its stage's
 * context address, drawing on the global transform, material and light state and on the static
 * settings below. Several send their whole context only when the transform or light source has
 * changed, and otherwise just the colour quadword. Registration has to come before group building,
 * because the builder finds the race stages by standard name and leaves out of a group those it
 * does not find.
 */
#include "racerender/RE_Shaders.h"

#include <cmath>
#include <cstring>

#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_Shader_Sprite.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneNodeUtil.h"
#include "shell/SH_GameConfig.h"

float reShader_SpecularLighting::s_power = 16.0f;
qlColor reShader_SpecularLighting::s_colour(1.0f, 1.0f, 1.0f, 1.0f);
float reShader_ModifyAlpha::s_ModifyAlphaMultiplier = 0.0f;
float reShader_ModifyAlpha::s_ModifyAlphaOffset = 0.0f;
qlColor reShader_ConstantColor::s_shaderConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
float reShader_SphericalReflection::s_reflectivity = 1.0f;
float reShader_SphericalReflection::s_radiusScale = 0.4f;
float reShader_CarReflection::s_reflectivity = 1.0f;
float reShader_CarReflection::s_fresnel = 0.75f;
float reShader_CarSpecular::s_power = 12.0f;
float reShader_CarSpecular::s_intensity = 1.5f;
float reShader_CarDiffuse::s_diffuse = 1.0f;
float reShader_CarDiffuse::s_ambient = 0.3f;

namespace {
mlMatrix4x4 reShIdentity4() {
  mlMatrix4x4 m;
  m.SetIdentity();
  return m;
}
// Clip coordinates in [-1, 1] to texture coordinates in [0, 1], v flipped.
mlMatrix4x4 reShRangeMapping() {
  // The offsets sit in the fourth vector, so they are multiplied by w and the mapping can be
  // applied before the perspective divide. With x = -2, y = 2 and w = 2, both x and y come out as
  // -1 + 1 = 0, the texture corner (0, 0).
  return mlMatrix4x4(mlVector4D(0.5f, 0.0f, 0.0f, 0.0f), mlVector4D(0.0f, -0.5f, 0.0f, 0.0f),
                     mlVector4D(0.0f, 0.0f, 0.5f, 0.0f), mlVector4D(0.5f, 0.5f, 0.5f, 1.0f));
}
}  // namespace

// While a projection is still the identity, the projected coordinates are simply the range-mapped
// world position.
mlMatrix4x4 reShader_DualProjectiveTexture::s_projectionMatrix1 = reShIdentity4();
mlMatrix4x4 reShader_DualProjectiveTexture::s_projectionMatrix2 = reShIdentity4();
mlMatrix4x4 reShader_DualProjectiveTexture::s_rangeMappingMatrix = reShRangeMapping();
qlColor reShader_DualProjectiveTexture::s_color(1.0f, 1.0f, 1.0f, 1.0f);
mlMatrix4x4 reShader_ProjectiveTexture::s_projectionMatrix = reShIdentity4();
mlMatrix4x4 reShader_ProjectiveTexture::s_rangeMappingMatrix = reShRangeMapping();
qlColor reShader_ProjectiveTexture::s_color(1.0f, 1.0f, 1.0f, 1.0f);

qlShaderContextSource<float> g_materialStateSource_specularPower(&reShader_SpecularLighting::s_power, "float");
qlShaderContextSource<qlColor> g_materialStateSource_specularColour(&reShader_SpecularLighting::s_colour, "qlColor");

// With all bits set, a test of this source against the change mask succeeds as soon as one bit of
// the mask is set, but not when the mask is zero.
reShaderContextAlways::reShaderContextAlways() { SetChangeBit(0xFFFFFFFFu); }
reShaderContextSourceAlways::reShaderContextSourceAlways() { SetName("reShaderContextSourceAlways"); }
reShaderContextAlways g_reStateSource_Always;
reShaderContextSourceAlways g_alwaysStateSource;

qlShaderGroup* g_carShaderGroup = nullptr;
qlShaderGroup* g_ghostShaderGroup = nullptr;
qlShaderGroup* g_trackShaderGroup = nullptr;
uint32_t g_shadersForGhostCar = 0;

// Works on float bit patterns read as integers: p * bits(x) + K approximates bits(x^p). For p = 2,
// K is -1065353216; x = 2 has the bits 1073741824, and twice that plus K is 1082130432, the bits
// of 4.0. In between powers of two the result is only approximate.
float reFastPowerConstant(float p) { return 1065353216.0f * (1.0f - p); }

qlShader* reGetShader(const char* standardName) {
  return standardName ? qlxMicrocodeShaderManager::FindShaderByStandardName(standardName) : nullptr;
}

namespace {

bool reShChanged(const qlShaderContextSourceBase& s) { return (g_shaderSourceChanges & s.GetChangeBit()) != 0; }

// The size goes out in bytes, 16 to a quadword, while the offset is added to the context address
// in quadwords. The caller fills quadwords * 4 floats, and offset plus count must stay within the
// stage's declared context size.
float* reShSend(const qlShader& shader, int quadwords, int at) {
  return reinterpret_cast<float*>(qlPS2Internal_SetupContextTransferPacket(quadwords * 16, shader.GetContextAddress() + at));
}

// Drops the w components, which loses nothing as long as the model-to-camera matrix is affine.
mlMatrix3x4 reShModelToCamera3x4() {
  mlMatrix3x4 m;
  for (int i = 0; i < 4; ++i) m[i] = mlVector3D(g_modelToCamera[i].x, g_modelToCamera[i].y, g_modelToCamera[i].z);
  return m;
}

// The camera is the origin of its own space, so its position in model space is the translation of
// the inverted model-to-camera matrix. For an unrotated model at (0, 0, 10) from the camera this
// writes (0, 0, -10, 1).
void reShWriteCameraInModel(float* q) {
  mlMatrix3x4 inverse;
  mlMatrixInvert(inverse, reShModelToCamera3x4());
  const mlVector3D& t = inverse.GetTranslation();
  q[0] = t.x;
  q[1] = t.y;
  q[2] = t.z;
  q[3] = 1.0f;
}

// Stores the model-space light direction into the light state and marks it.
mlVector3D reShModelLightDirection() {
  g_materialStateSource_lightState.MarkChanged();
  mlMatrix3x3 r;
  GetMatrix3x3(r, g_modelToCamera);
  const mlVector4D& c = g_lightState.cameraDirection;
  // Multiplying by the transpose undoes the rotation without a full inverse. A uniform scale in
  // the matrix only changes the length, which the next step removes; a non-uniform scale would
  // bend the direction.
  mlVector3D d = r.TransformByTranspose(mlVector3D(c.x, c.y, c.z));
  const float m = d.Magnitude();
  // A zero direction stays zero instead of being divided by its length.
  if (m > 0.0f) d = d * (1.0f / m);
  g_lightState.modelDirection = mlVector4D(d.x, d.y, d.z, 0.0f);
  return d;
}

// Colours are scaled so that 1.0 becomes 128, the PS2's unit value for modulation. Light colour
// and intensity affect only r, g and b; alpha comes from the material alone, so lighting cannot
// change transparency.
void reShWriteModulatedColour(float* q) {
  const qlColor& d = g_materialState;
  const qlColor& l = g_lightState.lightColour;
  const float s2 = g_lightState.renderValue6;
  q[0] = d.r * l.r * s2 * 128.0f;
  q[1] = d.g * l.g * s2 * 128.0f;
  q[2] = d.b * l.b * s2 * 128.0f;
  q[3] = d.a * 128.0f;
}

// Model to world: model to device camera, then the view's device camera to world.
mlMatrix4x4 reShModelToWorld() {
  // Without a rendering info the view matrix stays the identity, and the result is then model to
  // camera rather than model to world.
  mlMatrix4x4 viewToWorld = reShIdentity4();
  if (reRenderingInfo::s_instance) viewToWorld = reRenderingInfo::s_instance->GetViewToWorld();
  mlMatrix4x4 out;
  mlMatrixMultiply(out, viewToWorld, g_modelToCamera);
  return out;
}

void reShWriteMatrix(float* q, const mlMatrix4x4& m) {
  for (int i = 0; i < 4; ++i) {
    q[4 * i] = m[i].x;
    q[4 * i + 1] = m[i].y;
    q[4 * i + 2] = m[i].z;
    q[4 * i + 3] = m[i].w;
  }
}

// Combines two transforms so that a is applied first and b second. mlMatrixMultiply applies its
// last operand first, hence the swap; nested calls then read in the order the transforms act.
mlMatrix4x4 reShThen(const mlMatrix4x4& a, const mlMatrix4x4& b) {
  mlMatrix4x4 out;
  mlMatrixMultiply(out, b, a);
  return out;
}

// Fills exactly four quadwords. The mask goes into words 4 and 8, and the other words are the same
// for both masks. The copy keeps the integer bit patterns, which assignment through a float
// pointer would convert.
void reShWriteScanMaskSetup(uint32_t* q, uint32_t mask) {
  const uint32_t words[16] = {2u, 0x10000000u, 0xEu, 0u, mask, 0u, 0x22u, 0u, mask, 0u, 0x22u, 0u, 0x8000u, 0u, 0u, 0u};
  std::memcpy(q, words, sizeof words);
}

}  // namespace

// ------------------------------------------------------------ lighting

reShader_DiffuseLighting::reShader_DiffuseLighting() {
  SetClassName("reShader_DiffuseLighting");
  // The size matches the two quadwords LoadContext writes, and the sources are the state it reads.
  // A change to what LoadContext sends or reads has to be repeated here.
  SetContextSize(2);
  AddContextSource(&g_materialStateSource_materialDiffuse);
  AddContextSource(&g_materialStateSource_lightState);
  AddContextSource(&g_transformStateSource_modelToCamera);
}

// Quadword 0 holds the light direction and quadword 1 the colour. If neither the transform nor the
// light has changed, the direction already sent still holds, so one quadword at offset 1 is
// enough. In both branches q ends up at the colour, which lets the last call serve both.
void reShader_DiffuseLighting::LoadContext() {
  float* q;
  if (reShChanged(g_transformStateSource_modelToCamera) || reShChanged(g_materialStateSource_lightState)) {
    const mlVector3D d = reShModelLightDirection();
    q = reShSend(*this, 2, 0);
    q[0] = d.x;
    q[1] = d.y;
    q[2] = d.z;
    q[3] = g_lightState.renderValue5;
    q += 4;
  } else {
    q = reShSend(*this, 1, 1);
  }
  reShWriteModulatedColour(q);
}

reShader_SpecularLighting::reShader_SpecularLighting() {
  SetClassName("reShader_SpecularLighting");
  SetContextSize(5);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_materialStateSource_materialDiffuse);
  AddContextSource(&g_materialStateSource_lightState);
  AddContextSource(&g_materialStateSource_specularPower);
  AddContextSource(&g_materialStateSource_specularColour);
}

// The full context is camera position, light direction, colour, power pair with intensity, and a
// constant quadword, in that order. The short path rewrites only the colour at quadword 2, so
// moving the colour in the layout means changing that offset as well.
void reShader_SpecularLighting::LoadContext() {
  const float intensity = qlColorManager::ConvertRGBToIntensity(s_colour);
  float* q;
  if (reShChanged(g_transformStateSource_modelToCamera) || reShChanged(g_materialStateSource_lightState)) {
    const mlVector3D d = reShModelLightDirection();
    q = reShSend(*this, 5, 0);
    reShWriteCameraInModel(q);
    q[4] = d.x;
    q[5] = d.y;
    q[6] = d.z;
    q[7] = g_lightState.renderValue5;
    q += 8;
  } else {
    q = reShSend(*this, 1, 2);
    reShWriteModulatedColour(q);
    return;
  }
  reShWriteModulatedColour(q);
  // The constant and its exponent travel side by side as the (K, p) pair. With the default power
  // of 16, K is -15 times the bits of 1.0.
  q[4] = reFastPowerConstant(s_power);
  q[5] = s_power;
  q[6] = 0.0f;
  q[7] = 128.0f * intensity;
  // Another (K, p) pair, for p = -0.5: 1.5 * 1065353216 = 1598029824. It approximates an inverse
  // square root.
  q[8] = 1598029824.0f;
  q[9] = -0.5f;
  q[10] = 0.0f;
  q[11] = 0.0f;
}

// ------------------------------------------------------------ colour stages

reShader_ModifyAlpha::reShader_ModifyAlpha() {
  SetClassName("reShader_ModifyAlpha");
  SetContextSize(1);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

// The offset is scaled to the 128-based colour range, while the multiplier is a plain ratio and
// goes out unscaled. An offset of 0.5 is sent as 64.
void reShader_ModifyAlpha::LoadContext() {
  float* q = reShSend(*this, 1, 0);
  q[0] = 128.0f;
  q[1] = 0.0f;
  q[2] = s_ModifyAlphaMultiplier;
  q[3] = 128.0f * s_ModifyAlphaOffset;
}

reShader_ConstantColor::reShader_ConstantColor() {
  SetClassName("reShader_ConstantColor");
  SetContextSize(1);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

void reShader_ConstantColor::LoadContext() { ConvertColorToPS2ShaderFormat(reShSend(*this, 1, 0), s_shaderConstantColor); }

// ------------------------------------------------------------ reflections

reShader_CylindricalReflection::reShader_CylindricalReflection() {
  SetClassName("reShader_CylindricalReflection");
  SetContextSize(3);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

// The camera position in quadword 0 depends on the transform alone, and the constants in quadword
// 2 are fixed. A material change by itself therefore needs only the colour at quadword 1.
void reShader_CylindricalReflection::LoadContext() {
  float* q;
  if (reShChanged(g_transformStateSource_modelToCamera)) {
    q = reShSend(*this, 3, 0);
    reShWriteCameraInModel(q);
    q += 4;
  } else {
    q = reShSend(*this, 1, 1);
    ConvertColorToPS2ShaderFormat(q, g_materialState);
    return;
  }
  ConvertColorToPS2ShaderFormat(q, g_materialState);
  // A (K, p) pair for p = -0.52: 1.52 times the bits of 1.0, rounded to the nearest float.
  q[4] = 1619336832.0f;
  q[5] = -0.52f;
  q[6] = -0.5f;
  q[7] = 0.0f;
}

reShader_SphericalReflection::reShader_SphericalReflection() {
  SetClassName("reShader_SphericalReflection");
  SetContextSize(7);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_materialStateSource_materialDiffuse);
}

// The full layout is camera position, colour, constants and then the four-quadword model-to-world
// matrix. In the short form q already points at the colour, since the packet starts at quadword 1;
// in the full form the colour lies four floats further on.
void reShader_SphericalReflection::LoadContext() {
  const bool full = reShChanged(g_transformStateSource_modelToCamera);
  float* q = full ? reShSend(*this, 7, 0) : reShSend(*this, 1, 1);
  float* colour = q;
  if (full) {
    reShWriteCameraInModel(q);
    // Float 12 is quadword 3, so the matrix fills quadwords 3 to 6 and ends the context of seven.
    reShWriteMatrix(q + 12, reShModelToWorld());
    colour = q + 4;
  }
  const qlColor& d = g_materialState;
  colour[0] = d.r * s_reflectivity * 128.0f;
  colour[1] = d.g * s_reflectivity * 128.0f;
  colour[2] = d.b * s_reflectivity * 128.0f;
  // Alpha is scaled by the reflectivity too, unlike in the lighting stages, where alpha is left
  // alone.
  colour[3] = d.a * s_reflectivity * 128.0f;
  if (full) {
    q[8] = 1598029824.0f;
    q[9] = -0.5f;
    q[10] = s_radiusScale;
    q[11] = 0.5f;
  }
}

// ------------------------------------------------------------ car shaders (fed by the fast-car context)

reShader_CarReflection::reShader_CarReflection() { SetClassName("reShader_CarReflection"); }
reShader_CarSpecular::reShader_CarSpecular() { SetClassName("reShader_CarSpecular"); }
reShader_CarDiffuse::reShader_CarDiffuse() { SetClassName("reShader_CarDiffuse"); }
reShader_CarDualTransform::reShader_CarDualTransform() { SetClassName("reShader_CarDualTransform"); }

reShader_CarDualTexture::reShader_CarDualTexture() {
  SetClassName("reShader_CarDualTexture");
  SetContextSize(1);
  AddContextSource(&g_materialStateSource_dualTextureColorMultiplier);
}

void reShader_CarDualTexture::LoadContext() {
  qlPS2Internal_WriteColorQuadword(reShSend(*this, 1, 0), g_dualTextureColorMultiplier);
}

// ------------------------------------------------------------ projective texture

reShader_DualProjectiveTexture::reShader_DualProjectiveTexture() {
  SetClassName("reShader_DualProjectiveTexture");
  SetContextSize(25);
  AddContextSource(&g_transformStateSource_secondFieldModelToScreen);
  AddContextSource(&g_transformStateSource_secondFieldModelToClip);
}

// Sends all 25 quadwords on each load, with no shorter path. The layout is two
// model-to-screen-side matrices at 0 and 4, two scan-mask blocks at 8 and 12, two projection
// matrices at 16 and 20, and the colour at 24.
void reShader_DualProjectiveTexture::LoadContext() {
  float* q = reShSend(*this, 25, 0);
  reShWriteMatrix(q, reShThen(g_model2ToCamera2, g_ps2TransformState[3]));
  reShWriteMatrix(q + 16, reShThen(g_model2ToCamera2, g_ps2TransformState[4]));
  reShWriteScanMaskSetup(reinterpret_cast<uint32_t*>(q + 32), 3u);
  reShWriteScanMaskSetup(reinterpret_cast<uint32_t*>(q + 48), 2u);
  // The texture projections start from world space, so the model is first taken there. The range
  // mapping comes last, since it expects clip coordinates.
  const mlMatrix4x4 toWorld = reShModelToWorld();
  reShWriteMatrix(q + 64, reShThen(reShThen(toWorld, s_projectionMatrix1), s_rangeMappingMatrix));
  reShWriteMatrix(q + 80, reShThen(reShThen(toWorld, s_projectionMatrix2), s_rangeMappingMatrix));
  ConvertColorToPS2ShaderFormat(q + 96, s_color);
}

// ------------------------------------------------------------ wheels' specular behaviour

int reSpecularBehaviour::PreRenderElement(void*, qlGeometrySet*) {
  // Without a current fast-car context there is nothing to receive the values, and the element is
  // left as it is. The return value is 0 either way.
  if (reShaderContext_FastCars* c = reShaderContext_FastCars::s_currentShaderContext)
    c->TransferContextForSpecular(m_power, m_intensity);
  return 0;
}

// ------------------------------------------------------------ registration and groups

namespace {
struct reShRaceProgram {
  qlMicrocodeProgram program;
  const char* standardName;
};
// The index ties this table to reShMakeRaceShader: entry i must name the program that case i
// supplies the object for. A new entry needs a new case there and a higher loop bound in
// reRegisterRaceShaders.
const reShRaceProgram c_reRacePrograms[12] = {
    {{"reShaderAssembly_DiffuseLighting", 35}, "DiffuseLighting"},
    {{"reShaderAssembly_SpecularLighting", 70}, "SpecularLighting"},
    {{"reShaderAssembly_ModifyAlpha", 26}, "ShaderModifyAlpha"},
    {{"reShaderAssembly_ConstantColor", 7}, "ShaderConstantColor"},
    {{"reShaderAssembly_CylindricalReflection", 58}, "CylindricalReflection"},
    {{"reShaderAssembly_SphericalReflection", 67}, "SphericalReflection"},
    {{"reShaderAssembly_CarReflection", 83}, "CarReflection"},
    {{"reShaderAssembly_CarSpecular", 87}, "CarSpecular"},
    {{"reShaderAssembly_CarDiffuse", 43}, "CarDiffuse"},
    {{"reShaderAssembly_DualProjectiveTexture", 107}, "DualProjectiveTexture"},
    {{"reShaderAssembly_CarDualTransform", 197}, "CarDualTransform"},
    {{"reShaderAssembly_CarDualTexture", 77}, "CarDualTexture"},
};

qlShader* reShMakeRaceShader(int i) {
  switch (i) {
    case 0: return new reShader_DiffuseLighting;
    case 1: return new reShader_SpecularLighting;
    case 2: return new reShader_ModifyAlpha;
    case 3: return new reShader_ConstantColor;
    case 4: return new reShader_CylindricalReflection;
    case 5: return new reShader_SphericalReflection;
    case 6: return new reShader_CarReflection;
    case 7: return new reShader_CarSpecular;
    case 8: return new reShader_CarDiffuse;
    case 9: return new reShader_DualProjectiveTexture;
    case 10: return new reShader_CarDualTransform;
    // Index 11 arrives here, as would an index outside the table.
    default: return new reShader_CarDualTexture;
  }
}

// Reads as off when there is no game configuration.
bool reShSixtyHertz() { return shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering; }
}  // namespace

void reRegisterRaceShaders() {
  for (int i = 0; i < 12; ++i) {
    // Names already registered are skipped before reShMakeRaceShader runs, so a repeated call
    // creates no shader objects.
    if (reGetShader(c_reRacePrograms[i].standardName)) continue;
    qlPS2Internal_RegisterShaderProgram(c_reRacePrograms[i].program, c_reRacePrograms[i].standardName, reShMakeRaceShader(i));
  }
  // The two-field sprites the track group's sprite format draws with.
  if (!reGetShader(qlShaderName_DualTransformSprite))
    qlPS2Internal_RegisterShaderProgram(qlShaderAssembly_DualTransformSprite, qlShaderName_DualTransformSprite,
                                        new qlShader_DualTransformSprite);
}

void reDeleteRaceShaderGroups() {
  delete g_carShaderGroup;
  delete g_ghostShaderGroup;
  delete g_trackShaderGroup;
  // Clearing the pointers lets this be called again, or before the first build, without deleting a
  // group twice.
  g_carShaderGroup = nullptr;
  g_ghostShaderGroup = nullptr;
  g_trackShaderGroup = nullptr;
}

// Replaces the three groups as a whole; without a device it returns early and keeps the existing
// ones. Each group is loaded into the device before its blocks are requested, and that order
// should be kept when a group is added.
void reBuildRaceShaderGroups() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  reDeleteRaceShaderGroups();
  qlShader* tc = g_defaultTransformClipShader;
  qlShader* dtr = reGetShader("ShaderDualTransform");
  qlShader* tt = reGetShader("TextureTransform");
  qlShader* cm = reGetShader("ShaderConstantMaterial");
  // The second-field stages are used only if the dual-transform shader is registered as well. With
  // the switch on, a chain ends in dual transform and then transform-clip; with it off, in
  // transform-clip alone.
  const bool sixty = reShSixtyHertz() && dtr;
  qlShader* t1 = sixty ? dtr : tc;
  qlShader* t2 = sixty ? tc : nullptr;
  // Puts a chain into the device's slots from 0 up and clears the rest of the four, so no stage of
  // an earlier chain lingers. With the 60 Hz switch off, {cm, t1, t2} becomes cm, tc, null, null.
  // A chain may have at most four stages.
  const auto block = [device](std::initializer_list<qlShader*> chain) {
    int slot = 0;
    for (qlShader* s : chain) device->SetShader(slot++, s);
    for (; slot < 4; ++slot) device->SetShader(slot, nullptr);
    return device->GetShaderBlock();
  };
  g_carShaderGroup = new qlShaderGroup;
  for (qlShader* s : {tc, tt, cm, reGetShader("CarDiffuse"), reGetShader("CarSpecular"), reGetShader("CarReflection"),
                      reGetShader("CarDualTransform"), dtr})
    if (s) g_carShaderGroup->AddShader(s);
  device->LoadShaderGroup(*g_carShaderGroup);
  // Formats 1 and 5 take the constant-material stage in front, formats 3 and 7 go without it, and
  // formats 2 and 6 have the diffuse car lighting in its place.
  const uint32_t plain = block({cm, t1, t2});
  g_carShaderGroup->SetVertexFormatShaderBlock(1, plain);
  g_carShaderGroup->SetVertexFormatShaderBlock(5, plain);
  const uint32_t coloured = block({t1, t2});
  g_carShaderGroup->SetVertexFormatShaderBlock(3, coloured);
  g_carShaderGroup->SetVertexFormatShaderBlock(7, coloured);
  const uint32_t lit = block({reGetShader("CarDiffuse"), t1, t2});
  g_carShaderGroup->SetVertexFormatShaderBlock(2, lit);
  g_carShaderGroup->SetVertexFormatShaderBlock(6, lit);

  g_ghostShaderGroup = new qlShaderGroup;
  for (qlShader* s : {tc, dtr, reGetShader("DiffuseLighting")})
    if (s) g_ghostShaderGroup->AddShader(s);
  device->LoadShaderGroup(*g_ghostShaderGroup);
  // The ghost's block is kept in a global instead of being tied to a vertex format of its group.
  g_shadersForGhostCar = block({reGetShader("DiffuseLighting"), t1, t2});

  // The track's group follows the switch as the track's own preparation
  // reads it (the defaults without a configuration): the road's passes
  // and the reflective glass take their stages from there.
  static const shGameConfigSetting s_defaults;
  // Differs from the switch used for the cars only when there is no configuration: the cars then
  // count as off, while the track takes the setting's default.
  const bool trackSixty =
      (shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults).m_enable60HzRendering && dtr;
  qlShader* af = reGetShader(qlShaderName_AlphaFog);
  qlShader* lc = reGetShader(qlShaderName_LineClip);
  qlShader* spec = reGetShader("SpecularLighting");
  // The two-texture stage is itself picked by the switch, which is why the chains with dt end in
  // tc and not in tt1 and tt2.
  qlShader* dt = reGetShader(trackSixty ? qlShaderName_DualTextureDualTransform : qlShaderName_DualTexture);
  qlShader* sprite = reGetShader(trackSixty ? qlShaderName_DualTransformSprite : qlShaderName_TransformSprite);
  qlShader* tt1 = trackSixty ? dtr : tc;
  qlShader* tt2 = trackSixty ? tc : nullptr;
  g_trackShaderGroup = new qlShaderGroup;
  for (qlShader* s : {tc, tt, cm, af, lc, reGetShader("ShaderModifyAlpha"), reGetShader("CylindricalReflection"), spec})
    if (s) g_trackShaderGroup->AddShader(s);
  if (trackSixty) {
    for (qlShader* s : {dtr, dt, reGetShader("DualProjectiveTexture"), sprite})
      if (s) g_trackShaderGroup->AddShader(s);
  } else if (dt) {
    g_trackShaderGroup->AddShader(dt);
  }
  device->LoadShaderGroup(*g_trackShaderGroup);
  // Same pattern as for the cars, with SpecularLighting as the lit stage.
  const uint32_t trackPlain = block({cm, tt1, tt2});
  const uint32_t trackColoured = block({tt1, tt2});
  const uint32_t trackLit = block({spec, tt1, tt2});
  for (int format : {1, 5}) g_trackShaderGroup->SetVertexFormatShaderBlock(format, trackPlain);
  for (int format : {3, 7}) g_trackShaderGroup->SetVertexFormatShaderBlock(format, trackColoured);
  for (int format : {2, 6}) g_trackShaderGroup->SetVertexFormatShaderBlock(format, trackLit);
  g_trackShaderGroup->SetVertexFormatShaderBlock(9, block({cm, dt, tc}));
  g_trackShaderGroup->SetVertexFormatShaderBlock(11, block({dt, tc}));
  g_trackShaderGroup->SetVertexFormatShaderBlock(15, block({lc}));
  g_trackShaderGroup->SetVertexFormatShaderBlock(10, block({spec, dt, tc}));
  g_trackShaderGroup->SetVertexFormatShaderBlock(13, block({af, sprite}));
  // The sorted and overlay surfaces fog through the alpha-fog stage.
  const uint32_t fogPT = block({cm, af, tt1, tt2}), fogPCT = block({af, tt1, tt2}), fogPNT = block({spec, af, tt1, tt2});
  const uint32_t fogPTT = block({af, dt, tc}), fogPCTT = block({af, dt, tc}), fogPNTT = block({spec, af, dt, tc});
  reSceneNodeUtil::SetFogShaderBlocks(fogPT, fogPCT, fogPNT, fogPTT, fogPCTT, fogPNTT);
  // Loading the ghost and track groups replaced the car group in the device, so it is loaded again
  // to be the one left in place.
  device->LoadShaderGroup(*g_carShaderGroup);
}

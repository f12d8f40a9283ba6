// Context layouts of the library stages and the camera matrices.
#include <cmath>

#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_Shader_Fog.h"
#include "graphics/ps2/QL_Shader_InstanceGroup.h"
#include "graphics/ps2/QL_Shader_Light.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "graphics/ps2/QL_Shader_Sprite.h"
#include "shader_test_util.h"

namespace {

uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Common ground for the stage tests. The sequence is Forget, Prepare, set the globals the stage
// reads, LoadContext, then Context or Words to read what was uploaded. The shaders are locals of a
// test, so the fixture keeps their sources, not the shaders, for clearing the change bits at the
// end.
class StageTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    // Neutral values, so that a matrix or colour left by an earlier test cannot leak into this
    // one.
    g_modelToCamera = mlMatrix4x4Identity;
    g_worldToCamera = mlMatrix4x4Identity;
    g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  // Gives a stage's sources distinct bits and places its context at 60.
  void Prepare(qlShader& shader) {
    // Bits run 1, 2, 4 and so on, starting again at 1 for each shader. Shaders prepared in the
    // same test can therefore share bits, so one is loaded before the next is prepared.
    uint32_t bit = 1;
    for (qlShaderContextSourceBase* s : shader.GetContextSources()) {
      s->SetChangeBit(bit);
      bit <<= 1;
    }
    shader.SetContextAddress(60);
    g_shaderSourceChanges = 0xFFFFFFFFu;
  }
  void TearDown() override {
    for (qlShaderContextSourceBase* s : touched) s->SetChangeBit(0);
    ShaderTest::TearDown();
  }
  void Forget(qlShader& shader) {
    for (qlShaderContextSourceBase* s : shader.GetContextSources()) touched.push_back(s);
  }
  std::vector<qlShaderContextSourceBase*> touched;
};

TEST_F(StageTest, AlphaFogGivesTheFogValueAlongTheCameraAxis) {
  qlShader_AlphaFog fog;
  Forget(fog);
  Prepare(fog);
  g_alphaShaderFogNear = 10.0f;
  g_alphaShaderFogFar = 110.0f;
  // Camera 5 units behind the model's origin, looking down z.
  g_modelToCamera[3] = mlVector4D(0, 0, 5, 1);
  g_fogTypeLinear = 1;
  fog.LoadContext();
  std::vector<uint32_t> q = Context(60, 2);
  // The first quadword is a plane in model space whose dot product with (x, y, z, 1) is the fog
  // value. Depth 60 gives (110 - 60) / (110 - 10) = 0.5.
  const float at60 = F(q[0]) * 0 + F(q[1]) * 0 + F(q[2]) * 55.0f + F(q[3]);  // model z 55 is depth 60
  EXPECT_NEAR(0.5f, at60, 1e-6f);
  EXPECT_EQ(1u, q[4]);
  g_fogTypeLinear = 0;
  fog.LoadContext();
  q = Context(60, 2);
  // Exponential: the bit pattern of 1.0 at the camera and of 1/128 at the far distance.
  EXPECT_EQ(Bits(1.0f), uint32_t(F(q[2]) * -5.0f + F(q[3])));
  // Model z is depth minus 5, so 105 is depth 110. The plane's value, taken as an integer, is a
  // float's bit pattern: 1065353216 at the camera, 1006632960 here. Even steps through bit
  // patterns make the float itself fall roughly exponentially.
  EXPECT_EQ(Bits(1.0f / 128.0f), uint32_t(F(q[2]) * 105.0f + F(q[3])));
  EXPECT_EQ(0u, q[4]);
  g_fogTypeLinear = 1;
}

TEST_F(StageTest, TextureTransformUploadsOnlyWhenItsSourceChanged) {
  qlShader_TextureTransform tt;
  Forget(tt);
  Prepare(tt);
  g_shaderSourceChanges = 0;
  tt.LoadContext();
  EXPECT_TRUE(Words().empty());
  g_textureTransform = mlMatrix3x4(mlVector3D(2, 0, 0), mlVector3D(0, 3, 0), mlVector3D(0, 0, 1),
                                   mlVector3D(0.25f, 0.5f, 0, 1));
  // Writing the matrix does not flag it. Without this call the mask would still be 0 and the
  // second load would send nothing either.
  g_transformStateSource_texture.MarkChanged();
  tt.LoadContext();
  const std::vector<uint32_t> q = Context(60, 3);
  // Three quadwords for four rows: the third row, (0, 0, 1), is left out and the translation
  // follows the second directly.
  const float expect[12] = {2, 0, 0, 0, 0, 3, 0, 0, 0.25f, 0.5f, 0, 1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(expect[i], F(q[i])) << i;
  g_textureTransform = mlMatrix3x4Identity;
}

TEST_F(StageTest, LightRotatesTheDirectionIntoModelSpaceOrRewritesOnlyTheMaterial) {
  qlShader_Light light;
  Forget(light);
  Prepare(light);
  // Model turned 90 degrees about z: camera x is model -y.
  g_modelToCamera[0] = mlVector4D(0, 1, 0, 0);
  g_modelToCamera[1] = mlVector4D(-1, 0, 0, 0);
  // The length of 2 must not survive: the direction is normalised and becomes (0, -1, 0) in model
  // space.
  g_lightState.cameraDirection = mlVector4D(2, 0, 0, 0);
  g_lightState.lightColour = qlColor(0.5f, 1.0f, 0.25f, 1.0f);
  g_lightState.renderValue5 = 0.25f;
  g_lightState.renderValue6 = 0.5f;
  g_materialState = qlColor(0.1f, 0.2f, 0.3f, 0.4f);
  light.LoadContext();
  std::vector<uint32_t> q = Context(60, 3);
  // The first quadword has the model direction at half length, with 0.25 in w. The second is the
  // light colour times 128, so 0.5 becomes 64. The third is the material without that scale.
  const float expect[12] = {0, -0.5f, 0, 0.25f, 64, 128, 32, 128, 0.1f, 0.2f, 0.3f, 0.4f};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(expect[i], F(q[i]), 1e-6f) << i;
  EXPECT_NEAR(-1.0f, g_lightState.modelDirection.y, 1e-6f);
  // Only the material changed: one quadword at context + 2.
  g_shaderSourceChanges = g_materialStateSource_materialDiffuse.GetChangeBit();
  g_materialState = qlColor(1, 0, 0, 1);
  light.LoadContext();
  q = Context(62, 1);
  EXPECT_EQ((std::vector<float>{1, 0, 0, 1}), (std::vector<float>{F(q[0]), F(q[1]), F(q[2]), F(q[3])}));
  g_lightState = qlPS2Internal_LightState{};
  g_lightState.renderValue5 = g_lightState.renderValue6 = 0.5f;
}

TEST_F(StageTest, QuadricRotationMovesCoefficientsWithTheFrame) {
  qlLightingResponseQuadric k;
  // Red alone carries the numbers 1 to 10, in the term order that eval spells out below, so an
  // expected value shows which term it came from.
  for (int i = 0; i < 10; ++i) k.coefficient[i] = qlColor(float(i + 1), 0, 0, 0);
  qlLightingResponseQuadric same = k;
  same.Rotate(mlMatrix3x3Identity);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(k.coefficient[i].r, same.coefficient[i].r) << i;
  // 90 degrees about z (x -> y): x² and y² exchange, x and y linear terms move.
  const mlMatrix3x3 rz(mlVector3D(0, 1, 0), mlVector3D(-1, 0, 0), mlVector3D(0, 0, 1));
  qlLightingResponseQuadric r = k;
  r.Rotate(rz);
  // The rotated polynomial at (x, y, z) is the source at (y, -x, z). So 2x + 3y becomes 2y - 3x,
  // 5x² + 6y² becomes 5y² + 6x², 8xy becomes -8xy, and 9xz + 10yz becomes 9yz - 10xz.
  const float expect[10] = {1, -3, 2, 4, 6, 5, 7, -8, -10, 9};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(expect[i], r.coefficient[i].r, 1e-5f) << i;
  // The rotated polynomial at n equals the source at n Mᵀ.
  auto eval = [](const qlLightingResponseQuadric& q, float x, float y, float z) {
    const float t[10] = {1, x, y, z, x * x, y * y, z * z, x * y, x * z, y * z};
    float s = 0;
    for (int i = 0; i < 10; ++i) s += q.coefficient[i].r * t[i];
    return s;
  };
  const mlVector3D n(0.6f, 0.0f, 0.8f);
  const mlVector3D nt = rz.TransformByTranspose(n);
  // n goes to (0, -0.6, 0.8), and both sides come to 1 - 1.8 + 3.2 + 2.16 + 4.48 - 4.8 = 4.24.
  EXPECT_NEAR(eval(k, nt.x, nt.y, nt.z), eval(r, n.x, n.y, n.z), 1e-4f);
}

TEST_F(StageTest, QuadricContextScalesByANonWhiteMaterial) {
  qlShader_LightQuadric quadric;
  Forget(quadric);
  Prepare(quadric);
  g_qlLightQuadricContext = qlLightingResponseQuadric{};
  g_materialState = qlColor(1, 1, 1, 0.5f);
  quadric.LoadContext();
  std::vector<uint32_t> q = Context(60, 10);
  // With zero coefficients one word is left, the w of the first quadword: the material's alpha
  // times 128, here 64.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(i == 3 ? 64.0f : 0.0f, F(q[i])) << i;
  for (int i = 0; i < 10; ++i) g_qlLightQuadricContext.coefficient[i] = qlColor(1, 1, 1, 1);
  g_materialState = qlColor(0.5f, 0.25f, 1.0f, 1.0f);
  quadric.LoadContext();
  q = Context(60, 10);
  for (int k = 0; k < 10; ++k) {
    // The coefficients are 1, so the words show the material colour times 128. Their own alpha is
    // not sent: w is the material's alpha in the first quadword and 0 in the other nine.
    EXPECT_FLOAT_EQ(64.0f, F(q[4 * k]));
    EXPECT_FLOAT_EQ(32.0f, F(q[4 * k + 1]));
    EXPECT_FLOAT_EQ(128.0f, F(q[4 * k + 2]));
    EXPECT_EQ(k == 0 ? 128.0f : 0.0f, F(q[4 * k + 3]));
  }
  g_qlLightQuadricContext = qlLightingResponseQuadric{};
}

TEST_F(StageTest, SpriteAndSmallStageLayouts) {
  g_ps2TransformState[0] = mlMatrix4x4Identity;
  g_ps2TransformState[0][0].x = 200.0f;
  g_ps2TransformState[0][1].y = 100.0f;
  qlShader_TransformSprite sprite;
  Forget(sprite);
  Prepare(sprite);
  sprite.LoadContext();
  std::vector<uint32_t> q = Context(60, 3);
  // The first two words follow the screen matrix: 0.15625 * 200 = 31.25 and -0.15625 * 100 =
  // -15.625.
  const float sprite0[12] = {0.15625f * 200, -0.15625f * 100, 128, -64, 0, 0, 1, 0, 1, 1, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(sprite0[i], F(q[i])) << i;

  qlShader_TransformSpriteSmudge smudge;
  Forget(smudge);
  Prepare(smudge);
  g_spriteSmudgeContext.colour = qlColor(0.5f, 0.999f, 0.25f, 1.0f);
  smudge.LoadContext();
  q = Context(60, 4);
  EXPECT_FLOAT_EQ(1.5f, F(q[2]));
  EXPECT_FLOAT_EQ(1.0f / 1024, F(q[4]));
  EXPECT_EQ(g_ps2ScreenToDevice_OffsetX, F(q[8]));
  // The colour goes out as integers, cut off and not rounded: 0.999 * 128 is 127.87 and arrives as
  // 127.
  EXPECT_EQ((std::vector<uint32_t>{64, 127, 32, 128}), std::vector<uint32_t>(q.begin() + 12, q.end()));
  g_spriteSmudgeContext.colour = qlColor(1, 1, 1, 1);

  qlShader_ConstantMaterial material;
  Forget(material);
  Prepare(material);
  g_materialState = qlColor(0.5f, 0.25f, 1.0f, 0.75f);
  material.LoadContext();
  q = Context(60, 1);
  EXPECT_EQ((std::vector<float>{64, 32, 128, 96}), (std::vector<float>{F(q[0]), F(q[1]), F(q[2]), F(q[3])}));

  qlShader_ParticlePhysics particles;
  Forget(particles);
  Prepare(particles);
  for (int i = 0; i < 12; ++i) g_particlePhysicsContext.p[i] = float(i + 1);
  particles.LoadContext();
  q = Context(60, 4);
  // The inputs 1 to 4 all come out as 128, while 5 to 8 pass unchanged. 1065353216 is the bit
  // pattern of 1.0f written as a number.
  const float physics[15] = {128, 128, 128, 128, 5, 6, 7, 8, 1, 12582912.0f, c_fastPowerScaleFactor / 2,
                             1065353216.0f, 2, 0.5f, 9};
  for (int i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(physics[i], F(q[i])) << i;
  EXPECT_FLOAT_EQ(-12102203.0f, c_fastPowerScaleFactor);
  g_particlePhysicsContext = qlShader_ParticlePhysics_ContextSource{};
}

TEST_F(StageTest, DeformationStagesUploadWhatWasLoaded) {
  qlShader_MeshEnvelope envelope;
  Forget(envelope);
  Prepare(envelope);
  mlMatrix3x4 m[3];
  const mlMatrix3x4* pointers[3];
  for (int i = 0; i < 3; ++i) {
    m[i] = mlMatrix3x4Identity;
    m[i][3] = mlVector3D(float(i), 0, 0, 1);
    pointers[i] = &m[i];
  }
  g_shaderSourceChanges = 0;
  qlShader_MeshEnvelope::LoadMatrixArray(pointers, 3);
  EXPECT_EQ(g_meshEnvelopeShaderSource.GetChangeBit(), g_shaderSourceChanges);
  envelope.LoadContext();
  std::vector<uint32_t> q = Context(60, 52);
  // A matrix takes 16 words with its translation in the last four, so matrix 2 starts at word 32
  // and its x is word 44. Three matrices end at word 48, and the rest of the context must be zero.
  EXPECT_FLOAT_EQ(2.0f, F(q[2 * 16 + 12]));  // matrix 2's translation x
  EXPECT_FLOAT_EQ(1.0f, F(q[2 * 16 + 15]));
  for (size_t i = 48; i < q.size(); ++i) EXPECT_EQ(0u, q[i]) << i;
  // The array has three entries, so a count of 13 has to be rejected before the pointers are read.
  EXPECT_FATAL(qlShader_MeshEnvelope::LoadMatrixArray(pointers, 13), "13 matrices, at most 12");

  qlShader_MeshVertexTween tween;
  Forget(tween);
  Prepare(tween);
  qlShader_MeshVertexTween::SetTweenAlpha(0.25f);
  g_shaderSourceChanges = 0;
  // Setting an equal value still flags the source.
  qlShader_MeshVertexTween::SetTweenAlpha(0.25f);
  EXPECT_NE(0u, g_shaderSourceChanges & g_meshVertexTweenShaderSource.GetChangeBit());
  tween.LoadContext();
  EXPECT_EQ((std::vector<uint32_t>{Bits(0.25f), 0, 0, 0}), Context(60, 1));
}

TEST_F(StageTest, DualTransformCarriesTheSecondFieldAndTheScanMaskSetups) {
  qlShader_DualTextureDualTransform dual;
  Forget(dual);
  Prepare(dual);
  g_model2ToCamera2 = mlMatrix4x4Identity;
  g_ps2TransformState[4] = mlMatrix4x4Identity;
  g_ps2TransformState[4][3].x = 7.0f;
  g_dualTextureColorMultiplier = qlColor(0.5f, 0.5f, 0.5f, 1.0f);
  SetDualTranformRegisters(1, 0x22, 1, 0);
  g_qlEnableDualTransformLoadContext = 0;
  g_secondFieldModelToClip = mlMatrix4x4();
  // With loading switched off nothing is sent, and the second field's matrix keeps the value
  // assigned just above.
  dual.LoadContext();
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(0.0f, g_secondFieldModelToClip[3].x);
  g_qlEnableDualTransformLoadContext = 1;
  dual.LoadContext();
  const std::vector<uint32_t> q = Context(60, 17);
  // The second matrix starts at word 16, and its last row has the 7 from slot 4. Two setups of 16
  // words follow from word 32, then the colour at word 64, unscaled.
  EXPECT_FLOAT_EQ(7.0f, F(q[16 + 12]));
  // The setups differ in two words, in step with the last two register arguments: 3 and 1 for the
  // argument 1, then 2 and 0 for the argument 0.
  const uint32_t setups[32] = {2, 0x10000000u, 0xE, 0, 3, 0, 0x22, 0, 1, 0, 0x22, 0, 0x8000, 0, 0, 0,
                               2, 0x10000000u, 0xE, 0, 2, 0, 0x22, 0, 0, 0, 0x22, 0, 0x8000, 0, 0, 0};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(setups[i], q[32 + i]) << i;
  EXPECT_FLOAT_EQ(0.5f, F(q[64]));
  EXPECT_FLOAT_EQ(1.0f, F(q[67]));
  SetDualTranformRegisters(1, 0x22, 3, 2);
  g_dualTextureColorMultiplier = qlColor(1, 1, 1, 1);
}

TEST_F(StageTest, InstanceGroupCopiesTheCountAndItsQuadwords) {
  qlShader_InstanceGroup group;
  Forget(group);
  Prepare(group);
  EXPECT_EQ(26, group.GetContextSize());
  EXPECT_STREQ("qlShaderContextSource<qlShader_InstanceGroup_PS2Data>", group.GetContextSources()[0]->GetName());
  const uint32_t two = 2;
  std::memcpy(g_instanceGroupContextCache.bytes, &two, 4);
  // The data starts at byte 96, and 96 + 320 = 416 bytes fill the 26 quadwords. Filling the whole
  // area, beyond the count of two, means that surplus data would show if it were sent.
  for (int i = 0; i < 320; ++i) g_instanceGroupContextCache.bytes[96 + i] = uint8_t(i + 1);
  group.LoadContext();
  const std::vector<uint32_t> q = Context(60, 26);
  EXPECT_EQ(2u, q[0]);
  EXPECT_EQ(0u, q[1]);
  EXPECT_EQ(0x1C1B1A19u, q[24 + 6]);  // bytes 25-28 of the first quadword run
  EXPECT_EQ(0u, q[24 + 8]);           // past the two quadwords
  g_instanceGroupContextCache = qlShader_InstanceGroup_PS2Data{};
}

TEST_F(StageTest, CameraMatricesAgreeAndReachVu1Memory) {
  g_ps2CurrentTanHalfFOV = 0.5f;
  g_ps2CurrentAspectRatio = 0.75f;
  g_ps2CurrentTanHalfFOV_camera1camera2ratio = 2.0f;
  g_ps2CurrentNearClip = 1.0f;
  g_ps2CurrentFarClip = 101.0f;
  // Slots 0 and 1 receive camera 1's view-to-screen and view-to-clip matrices, slot 2 the shared
  // clip-to-screen, and slots 3 and 4 camera 2's pair.
  SetupSonyCameraContext();
  const mlMatrix4x4& clipToScreen = g_ps2TransformState[2];
  EXPECT_FLOAT_EQ(g_ps2ProjectionToDevice_ScaleX, clipToScreen[0].x);
  EXPECT_FLOAT_EQ(-g_ps2ProjectionToDevice_ScaleY, clipToScreen[1].y);
  // Depth runs backwards: clip z of -1 maps to 8388351 + 8388608 = 16776959, and +1 to 257.
  EXPECT_FLOAT_EQ((257.0f - 16776959.0f) / 2, clipToScreen[2].z);
  EXPECT_FLOAT_EQ((16776959.0f + 257.0f) / 2, clipToScreen[3].z);
  // For both cameras, view-to-clip then clip-to-screen is view-to-screen.
  for (int camera = 0; camera < 2; ++camera) {
    mlMatrix4x4 product;
    // Entries can reach millions, where neighbouring floats are up to a whole unit apart, hence
    // the tolerance of 2 below.
    mlMatrixMultiply(product, clipToScreen, g_ps2TransformState[1 + 3 * camera]);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(g_ps2TransformState[3 * camera][r][c], product[r][c], 2.0f) << camera << r << c;
  }
  EXPECT_FLOAT_EQ(2 * g_ps2TransformState[0][0].x, g_ps2TransformState[3][0].x);
  // Camera 2's half-angle tangent is 0.5 / 2 = 0.25, and 1 / 0.25 = 4.
  EXPECT_FLOAT_EQ(4.0f, g_ps2TransformState[4][0].x);
  // Near maps to the largest depth.
  const mlVector4D near = g_ps2TransformState[0].TransformVector(mlVector4D(0, 0, 1, 1));
  EXPECT_NEAR(16776959.0f, near.z / near.w, 1.0f);
  const std::vector<uint32_t> w = Words();
  ASSERT_EQ(32u, w.size());
  EXPECT_EQ((std::vector<uint32_t>{0x10000007u, 0, 0, 0x6C0103FFu, 0x8000, 0x20000000u, 0x41, 0, 0x01000404u,
                                   0x04000000u, 0, 0, 0x6C040011u}),
            std::vector<uint32_t>(w.begin(), w.begin() + 13));
  EXPECT_EQ(0, std::memcmp(&w[13], &clipToScreen, 64));
  // New camera matrices make a stored model-to-clip product stale, so its valid flag has to drop.
  EXPECT_FALSE(g_modelToDeviceClipSpaceValid);
  g_ps2CurrentTanHalfFOV = g_ps2CurrentAspectRatio = g_ps2CurrentTanHalfFOV_camera1camera2ratio = 1.0f;
  g_ps2CurrentFarClip = 1000.0f;
}

TEST_F(StageTest, ClipAndMicrocodeContextsCarryTheModelMatrices) {
  g_ps2TransformState[1] = mlMatrix4x4Identity;
  g_ps2TransformState[1][3].y = 3.0f;
  g_modelToCamera[3].x = 2.0f;
  // False makes LoadClipContext build the product afresh. Both matrices are pure translations, 2
  // along x and 3 along y, so its last row holds both.
  g_modelToDeviceClipSpaceValid = false;
  LoadClipContext();
  std::vector<uint32_t> q = Context(13, 4);
  EXPECT_FLOAT_EQ(2.0f, F(q[12]));
  EXPECT_FLOAT_EQ(3.0f, F(q[13]));
  g_ps2TransformState[0] = mlMatrix4x4Identity;
  contextLoadMicrocodeCall = 0x14000024u;
  LoadMicrocodeContext();
  const std::vector<uint32_t> w = Words();
  // Eight leading words, the matrix in words 8 to 23, and a last quadword that begins with
  // contextLoadMicrocodeCall. Slot 0 is the identity, so the matrix keeps the model's x of 2.
  ASSERT_EQ(28u, w.size());
  EXPECT_EQ(0x10000006u, w[0]);
  EXPECT_EQ(0x6C040000u, w[7]);
  EXPECT_FLOAT_EQ(2.0f, F(w[8 + 12]));
  EXPECT_EQ((std::vector<uint32_t>{0x14000024u, 0x10000000u, 0, 0}), std::vector<uint32_t>(w.begin() + 24, w.end()));
  g_ps2TransformState[1] = mlMatrix4x4();
}

}  // namespace

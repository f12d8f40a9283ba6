// Pictures of packets compiled by the strip compiler, drawn by the VU1
// programs and the host GS, compared with the goldens in golden/ (written
// instead with Z8_UPDATE_GOLDEN=1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/z8_golden.h"
#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_MeshAnimationInfo.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_InstanceGroup.h"
#include "graphics/ps2/QL_Shader_Material.h"
#include "graphics/ps2/QL_Shader_Sprite.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "platform/gs/gs_png.h"
#include "platform/vu1/vu1.h"

namespace {

// Builds small meshes in code, compiles each into a microcode client, draws it through a named
// chain of VU1 shader stages and compares the 64 by 64 picture with a stored one or with a second
// drawing. The fixture's Draw is the common path: preview, chain, compile, draw, read back. Much
// of the input travels in globals (light, material, sprite, envelope, tween) that a test must set
// before Draw and put back afterwards. The last test reaches the same kind of picture through the
// command line tool instead.
constexpr int c_size = 64;

// Both sides are taken as c_size, so px must hold 64 x 64 pixels.
void ExpectGolden(const char* name, const std::vector<uint32_t>& px) { z8ExpectGolden(name, px, c_size, c_size); }

// The translation sits in row 3. A larger z moves the mesh away from the eye: At(0, 0, 6) puts a
// point at z = 2 at depth 8.
mlMatrix4x4 At(float x, float y, float z) {
  mlMatrix4x4 m = mlMatrix4x4Identity;
  m[3] = mlVector4D(x, y, z, 1.0f);
  return m;
}

// Geometry for the compiler: arrays and one strip over all vertices.
struct Mesh {
  // Parallel arrays, one entry per vertex; Compile takes the vertex count from positions alone.
  std::vector<mlVector4D> positions, normals;
  std::vector<qlColor> colours;
  // One entry per vertex and coordinate set, the sets of a vertex side by side. With two sets it
  // must hold twice as many entries as positions.
  std::vector<mlVector2D> tex;
  // A length followed by that many indices, so four vertices give {4, 0, 1, 2, 3}. It stays empty
  // until Close runs.
  std::vector<uint16_t> strip;
  void Vertex(float x, float y, float z, const qlColor& c, float u, float v) {
    positions.emplace_back(x, y, z, 1.0f);
    colours.push_back(c);
    tex.emplace_back(u, v);
    // The default normal points back towards the eye. Tests that need another one overwrite
    // normals.back() straight after this call.
    normals.emplace_back(0.0f, 0.0f, -1.0f, 0.0f);
  }
  // Call it after the last Vertex, since later vertices would not be in the strip. Indices are 16
  // bits wide, which bounds the vertex count.
  void Close() {
    strip = {uint16_t(positions.size())};
    for (size_t i = 0; i < positions.size(); ++i) strip.push_back(uint16_t(i));
  }
  // A ribbon of `columns` pairs from x0 to x1 at height +-h, depth z0 to z1.
  static Mesh Ribbon(int columns, float x0, float x1, float h, float z0, float z1) {
    Mesh m;
    for (int i = 0; i < columns; ++i) {
      // Needs at least two columns, because one would divide zero by zero. With 12 columns f runs
      // from 0 to 1 in steps of 1/11.
      const float f = float(i) / float(columns - 1);
      const float x = x0 + (x1 - x0) * f, z = z0 + (z1 - z0) * f;
      const qlColor c(1.0f - f, 0.5f + 0.5f * f, 0.25f + 0.5f * f, 1.0f);
      // The lower vertex goes before the upper one in every column, so consecutive indices zigzag
      // along the ribbon and form its triangles. u grows by 0.25 a column, one whole texture width
      // every four columns.
      m.Vertex(x, -h, z, c, float(i) * 0.25f, 0.0f);
      m.Vertex(x, h, z, c, float(i) * 0.25f, 1.0f);
    }
    m.Close();
    return m;
  }
  // The caller owns the returned client and must delete it. All four arrays are passed whatever
  // the flags say, and the strip size includes the leading length word: 24 vertices give 25.
  qlMicrocodeClientPermanent* Compile(int type, bool withTex, bool withNormals, bool withColours, int sets = 1) const {
    return new qlMicrocodeClientPermanent(type, withTex, withNormals, withColours, false, strip.data(), int(strip.size()),
                                          int(positions.size()), sets, positions.data(), colours.data(),
                                          normals.data(), tex.data(), nullptr);
  }
};

class Vu1GoldenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  // Texture coordinates as given (sprite sizes and particle ages ride in them).
  // 16-bit vertex colours, as the device starts.
  void SetUp() override {
    // These flags have to be off before any client is compiled; sizes of 0.5 to 1.5 and start ages
    // are data here, not picture coordinates.
    g_normaliseTextureU = g_normaliseTextureV = false;
    g_ps2Use32BitVertexColour = false;
  }
  // Runs after a failed assertion too, so the globals reset here cannot leak into the next test.
  // Other contexts are put back by the tests that change them.
  void TearDown() override {
    g_normaliseTextureU = g_normaliseTextureV = true;
    g_materialState = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
    g_qlInternal_compilingVertexSetAttributes = 0;
  }
  // Draws the mesh through the chain into a picture.
  std::vector<uint32_t> Draw(const Mesh& mesh, std::vector<const char*> chain, bool clip, const mlMatrix4x4& model,
                             int type = 4, bool normals = false, bool colours = true, int sets = 1,
                             const mlMatrix4x4* model2 = nullptr) {
    qlVU1Preview preview(c_size);
    preview.SetChain(chain, clip, model, 0, model2);
    // Compiling reads the envelope, tween and vertex attribute globals, so a test must have them
    // set by now. The client stays alive until Finish has returned the pixels.
    qlMicrocodeClientPermanent* client = mesh.Compile(type, true, normals, colours, sets);
    preview.Draw(*client);
    std::vector<uint32_t> px = preview.Finish();
    delete client;
    return px;
  }
};

TEST_F(Vu1GoldenTest, StripThroughTheFastPath) {
  // 24 vertices at depths 6 to 8 once the model matrix is applied.
  const Mesh m = Mesh::Ribbon(12, -2.5f, 2.5f, 1.0f, 0.0f, 2.0f);
  ExpectGolden("vu1_strip_fast", Draw(m, {"DefaultTransformClip"}, false, At(0, 0, 6)));
}

TEST_F(Vu1GoldenTest, StripPartlyOutsideTheView) {
  // From beside the eye (behind the near plane) out past the right edge.
  const Mesh m = Mesh::Ribbon(12, -4.0f, 6.0f, 1.0f, -3.0f, 9.0f);
  // With the model matrix the ribbon runs from depth 0 to depth 12, so its left end starts in the
  // plane of the eye and needs clipping there.
  const std::vector<uint32_t> clipped = Draw(m, {"DefaultTransformClip"}, true, At(0, 0, 3));
  ExpectGolden("vu1_strip_clipped", clipped);
  // Inside the view the two paths agree.
  const Mesh inside = Mesh::Ribbon(12, -2.5f, 2.5f, 1.0f, 0.0f, 2.0f);
  // The picture must match to the pixel, so a mesh that needs no clipping may take either path.
  EXPECT_EQ(Draw(inside, {"DefaultTransformClip"}, false, At(0, 0, 6)),
            Draw(inside, {"DefaultTransformClip"}, true, At(0, 0, 6)));
}

TEST_F(Vu1GoldenTest, LitStripAndItsColours) {
  // A ribbon bent round the y axis: normals turn from -x through -z to +x.
  Mesh m;
  const int columns = 10;
  for (int i = 0; i < columns; ++i) {
    // The angle goes from -1.4 to 1.4 radians. At the middle z is -2, which bulges the ribbon
    // towards the eye.
    const float a = -1.4f + 2.8f * float(i) / float(columns - 1);
    const float x = 2.0f * std::sin(a), z = -2.0f * std::cos(a);
    for (float y : {-1.0f, 1.0f}) {
      m.Vertex(x, y, z, qlColor(1, 1, 1, 1), float(i) * 0.25f, y > 0 ? 1.0f : 0.0f);
      // Replaces the normal that Vertex has just added; swapping the two lines would change the
      // previous vertex instead.
      m.normals.back() = mlVector4D(std::sin(a), 0.0f, -std::cos(a), 0.0f);
    }
  }
  m.Close();
  g_lightState.cameraDirection = mlVector4D(0.6f, 0.0f, -0.8f, 0.0f);
  g_lightState.lightColour = qlColor(1.0f, 0.75f, 0.5f, 1.0f);
  g_lightState.renderValue5 = 0.5f;
  g_lightState.renderValue6 = 0.5f;
  g_materialState = qlColor(1.0f, 1.0f, 0.5f, 1.0f);
  // Normals are compiled in and vertex colours left out: the lighting stage reads the normals from
  // the colour slots and writes its colours over them.
  const std::vector<uint32_t> px =
      Draw(m, {"DefaultLighting", "DefaultTransformClip"}, false, At(0, 0, 8), 4, true, false);
  ExpectGolden("vu1_strip_lit", px);
  // The colour slots of the batch against the formula: intensity = n . L
  // + ambient, times light colour x 128 x material, truncated.
  for (int k = 0; k < 2 * columns; ++k) {
    const mlVector4D& n = m.normals[size_t(k)];
    // Read after Draw, because the test itself sets only cameraDirection.
    const mlVector4D& l = g_lightState.modelDirection;
    // The 0.5 is multiplied into the direction first, and below the light into the material,
    // because truncation can turn a rounding difference into a whole unit. With unit vectors the
    // intensity stays between 0 and 1.
    const float intensity = n.x * (l.x * 0.5f) + n.y * (l.y * 0.5f) + n.z * (l.z * 0.5f) + 0.5f;
    SCOPED_TRACE(k);
    // The batch starts at quadword 180 with its header, then three quadwords a vertex with the
    // colour second. Vertex 0 has its colour at 182 and vertex 19 at 239. This needs all 20
    // vertices in the first batch.
    const uint32_t slot = 180 + 2 + 3 * uint32_t(k);
    EXPECT_EQ(uint32_t(int32_t(intensity * (128.0f * 1.0f))), vu1GetWord(slot, 0));
    EXPECT_EQ(uint32_t(int32_t(intensity * (96.0f * 1.0f))), vu1GetWord(slot, 1));
    EXPECT_EQ(uint32_t(int32_t(intensity * (64.0f * 0.5f))), vu1GetWord(slot, 2));
  }
}

TEST_F(Vu1GoldenTest, ConstantMaterial) {
  // The ribbon still carries its own gradient, so a picture in this single colour shows that the
  // material stage replaced it.
  g_materialState = qlColor(0.25f, 0.75f, 0.5f, 1.0f);
  const Mesh m = Mesh::Ribbon(8, -2.0f, 2.0f, 1.5f, 2.0f, 0.0f);
  ExpectGolden("vu1_constant_material",
               Draw(m, {"ShaderConstantMaterial", "DefaultTransformClip"}, false, At(0, 0, 6)));
}

// Points as sprites: slot 0 x is the size (the first texture coordinate).
Mesh SpritePoints() {
  Mesh m;
  for (int i = 0; i < 9; ++i) {
    // A 3 by 3 grid with x and y at -2, 0 and 2. Point 4 is the centre, with z = 2 and size 1;
    // later points lie deeper and are larger.
    const float x = float(i % 3) - 1.0f, y = float(i / 3) - 1.0f;
    m.Vertex(x * 2.0f, y * 2.0f, float(i) * 0.5f, qlColor(0.5f + 0.05f * float(i), 1.0f - 0.1f * float(i), 0.6f, 1.0f),
             0.5f + 0.125f * float(i), 0.0f);
  }
  m.Close();
  return m;
}

TEST_F(Vu1GoldenTest, SpritesAndSmudgeSprites) {
  const Mesh m = SpritePoints();
  g_spriteContext.size = 2.0f;
  ExpectGolden("vu1_sprites", Draw(m, {"ShaderTransformSprite"}, false, At(0, 0, 6), 6));
  g_spriteSmudgeContext.size = 2.0f;
  g_spriteSmudgeContext.jitter = 1.5f;
  g_spriteSmudgeContext.colour = qlColor(0.25f, 1.0f, 0.5f, 1.0f);
  ExpectGolden("vu1_sprites_smudge", Draw(m, {"ShaderTransformSpriteSmudge"}, false, At(0, 0, 6), 6));
  // TearDown does not touch the sprite contexts, so they are put back here.
  g_spriteContext.size = 1.0f;
  g_spriteSmudgeContext = {1.0f, 1.5f, qlColor(1.0f, 1.0f, 1.0f, 1.0f)};
}

TEST_F(Vu1GoldenTest, ParticlesAtTwoTimes) {
  // Start size and age in the texture coordinates, velocity as the normal
  // (direct), start position.
  Mesh m;
  for (int i = 0; i < 12; ++i) {
    // 0.5236 is a twelfth of a turn in radians, so the velocities fan out evenly, and the start
    // ages are spread evenly over one life.
    const float a = float(i) * 0.5236f;
    m.Vertex(0.0f, -2.0f, 0.0f, qlColor(1, 1, 1, 1), 1.0f, float(i) / 12.0f);
    m.normals.back() = mlVector4D(3.0f * std::cos(a), 4.0f + std::sin(a), 2.0f * std::sin(a), 0.0f);
  }
  m.Close();
  // Has to precede Draw, as it steers the compiler. The particle stage takes each velocity from
  // its vertex's own slot, whereas lighting reads normals transposed in groups of four.
  g_qlInternal_compilingVertexSetAttributes = 0x20000;  // direct normals
  g_spriteContext.size = 1.0f;
  g_particlePhysicsContext = {};
  g_particlePhysicsContext.p[1] = 2.0f;   // drag time
  g_particlePhysicsContext.p[5] = -5.0f;  // gravity
  g_particlePhysicsContext.p[8] = 3.0f;
  for (float t : {0.2f, 0.6f}) {
    // Only the time changes between the two pictures; mesh and physics stay the same.
    g_particlePhysicsContext.p[0] = t;
    const std::string name = t < 0.5f ? "vu1_particles_t02" : "vu1_particles_t06";
    ExpectGolden(name.c_str(), Draw(m, {"ShaderParticlePhysics", "ShaderTransformSprite"}, false, At(0, 0, 6), 6,
                                    true, false));
  }
  g_particlePhysicsContext = {};
}

TEST_F(Vu1GoldenTest, TwoBoneEnvelope) {
  const Mesh m = Mesh::Ribbon(10, -2.5f, 2.5f, 0.75f, 0.0f, 0.0f);
  // Bone 0 holds the left end; bone 1 lifts and turns the right end.
  std::vector<uint32_t> patch = {2, 7, 9, 0, 0, 0, 0, 0, 0, uint32_t(m.positions.size())};
  for (size_t v = 0; v < m.positions.size(); ++v) {
    // The weight of the second bone grows from 0 at x = -2.5 to 1 at x = 2.5, and the two weights
    // add up to 1.
    const float w1 = (m.positions[v].x + 2.5f) / 5.0f;
    const float w[8] = {1.0f - w1, w1, 0, 0, 0, 0, 0, 0};
    for (float f : w) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      patch.push_back(bits);
    }
    patch.push_back(uint32_t(v));
  }
  // The patch lists bone 7 first and the palette lists it second, so the mapping has to be used.
  // Bone 7 leads to entry 1, the identity, and keeps the left end still; bone 9 leads to entry 0
  // and moves the right end.
  const int mapping[2] = {9, 7};  // bone 7 second: its matrix is palette entry 1
  // Taken once the patch is complete, since a further push_back could move its storage.
  g_quenvarInternal_currentMeshEnvelopeBeingCompiled = patch.data();
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = mapping;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount = 2;
  const mlMatrix3x4 b0 = mlMatrix3x4Identity;
  const float c = std::cos(0.6f), s = std::sin(0.6f);
  const mlMatrix3x4 b1(mlVector3D(c, s, 0), mlVector3D(-s, c, 0), mlVector3D(0, 0, 1), mlVector3D(0.5f, -0.5f, 1.0f));
  // Palette order, matching the mapping: b1 belongs to bone 9 and b0 to bone 7. Swapped, the left
  // end would move instead.
  const mlMatrix3x4* bones[2] = {&b1, &b0};
  qlShader_MeshEnvelope::LoadMatrixArray(bones, 2);
  g_materialState = qlColor(0.9f, 0.6f, 0.2f, 1.0f);
  const std::vector<uint32_t> px =
      Draw(m, {"ShaderMeshEnvelope", "ShaderConstantMaterial", "DefaultTransformClip"}, false, At(0, 0, 6));
  // The globals point at locals of this test and would also affect later compiles, so they are
  // cleared as soon as the drawing is done.
  g_quenvarInternal_currentMeshEnvelopeBeingCompiled = nullptr;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = nullptr;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount = 0;
  ExpectGolden("vu1_envelope", px);
}

TEST_F(Vu1GoldenTest, DualTexture) {
  Mesh m = Mesh::Ribbon(8, -2.0f, 2.0f, 1.5f, 0.0f, 0.0f);
  // Two coordinate sets per vertex: the first as made, the second turned.
  std::vector<mlVector2D> two;
  for (const mlVector2D& t : m.tex) {
    two.push_back(t);
    // Vertex i owns entries 2i and 2i + 1. A first coordinate of (0.75, 1) gets (2, 0.75) as its
    // second.
    two.emplace_back(t.y * 2.0f, t.x);
  }
  m.tex = two;
  g_dualTextureColorMultiplier = qlColor(0.5f, 1.0f, 0.5f, 0.5f);
  ExpectGolden("vu1_dual_texture",
               Draw(m, {"ShaderDualTexture", "DefaultTransformClip"}, false, At(0, 0, 6), 4, false, true, 2));
  g_dualTextureColorMultiplier = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
}

TEST_F(Vu1GoldenTest, DualTransformDrawsBothFields) {
  // The second field sees the strip moved: odd and even lines differ.
  const Mesh m = Mesh::Ribbon(8, -2.0f, 2.0f, 1.0f, 0.0f, 0.0f);
  // Same depth as the first matrix, moved 0.75 right and 0.5 up.
  const mlMatrix4x4 second = At(0.75f, 0.5f, 6.0f);
  const std::vector<uint32_t> plain =
      Draw(m, {"ShaderDualTransform", "DefaultTransformClip"}, false, At(0, 0, 6), 4, false, true, 1, &second);
  ExpectGolden("vu1_dual_transform", plain);
  // The clipping path must give the same pixels with two fields as well.
  EXPECT_EQ(plain, Draw(m, {"ShaderDualTransform", "DefaultTransformClip"}, true, At(0, 0, 6), 4, false, true, 1,
                        &second));
}

TEST_F(Vu1GoldenTest, DualTextureDualTransformDrawsFourPasses) {
  Mesh m = Mesh::Ribbon(6, -2.0f, 2.0f, 1.0f, 0.0f, 0.0f);
  std::vector<mlVector2D> two;
  for (const mlVector2D& t : m.tex) {
    two.push_back(t);
    two.emplace_back(t.y * 2.0f, t.x);
  }
  m.tex = two;
  g_dualTextureColorMultiplier = qlColor(1.0f, 0.5f, 0.5f, 0.5f);
  const mlMatrix4x4 second = At(0.5f, 0.5f, 6.0f);
  const std::vector<const char*> chain = {"ShaderDualTextureDualTransform", "DefaultTransformClip"};
  const std::vector<uint32_t> plain = Draw(m, chain, false, At(0, 0, 6), 4, false, true, 2, &second);
  EXPECT_EQ(plain, Draw(m, chain, true, At(0, 0, 6), 4, false, true, 2, &second));
  // Without the second texture pass the picture differs.
  EXPECT_NE(plain, Draw(m, {"ShaderDualTransform", "DefaultTransformClip"}, false, At(0, 0, 6), 4, false, true, 2,
                        &second));
  g_dualTextureColorMultiplier = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
}

TEST_F(Vu1GoldenTest, LineClip) {
  // A zig-zag whose middle runs off the top of the view.
  Mesh m;
  for (int i = 0; i < 10; ++i) {
    const float x = -2.5f + 5.0f * float(i) / 9.0f;
    // Points 4 and 5 go to y = -4.5 and 4.5, the others to -1.5 or 1.5, so the line leaves the
    // band in both directions.
    const float y = (i % 2 ? 1.0f : -1.0f) * (i >= 4 && i <= 5 ? 4.5f : 1.5f);
    m.Vertex(x, y, 0.0f, qlColor(1.0f, 0.2f + 0.08f * float(i), 0.3f, 1.0f), 0, 0);
  }
  m.Close();
  ExpectGolden("vu1_line_clip", Draw(m, {"ShaderLineClip"}, false, At(0, 0, 6), 1, false, true));
}

TEST_F(Vu1GoldenTest, ThreeInstances) {
  const Mesh m = Mesh::Ribbon(4, -0.75f, 0.75f, 0.75f, 0.0f, 0.0f);
  std::memset(&g_instanceGroupContextCache, 0, sizeof g_instanceGroupContextCache);
  const uint32_t count = 3;
  // The context is raw bytes: the instance count in the first four, and the positions from byte
  // 96, 16 bytes each, so three of them end at byte 144.
  std::memcpy(g_instanceGroupContextCache.bytes, &count, 4);
  const float positions[3][4] = {{-2.0f, -1.5f, 0, 1}, {0.0f, 1.0f, 1.0f, 1}, {2.0f, -0.5f, -1.0f, 1}};
  std::memcpy(g_instanceGroupContextCache.bytes + 96, positions, sizeof positions);
  g_materialState = qlColor(0.4f, 0.7f, 1.0f, 1.0f);
  ExpectGolden("vu1_instances",
               Draw(m, {"ShaderInstanceGroup", "ShaderConstantMaterial", "DefaultTransformClip"}, true, At(0, 0, 6)));
  // Clears the count and positions so that no later drawing finds them.
  std::memset(&g_instanceGroupContextCache, 0, sizeof g_instanceGroupContextCache);
}

TEST_F(Vu1GoldenTest, TweenHalfway) {
  // Base shape a flat square, target a diamond; the compiler writes the
  // differences 60 quadwords after the vertices.
  const float base[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
  const float target[4][2] = {{0, -2.5f}, {-2.5f, 0}, {2.5f, 0}, {0, 2.5f}};
  Mesh m;
  std::vector<mlVector3D> from, to, noNormals(4, mlVector3D(0, 0, -1));
  for (int k = 0; k < 4; ++k) {
    m.Vertex(base[k][0], base[k][1], 0.0f, qlColor(1.0f, float(64 + 16 * k) / 128.0f, 0.25f, 1.0f),
             base[k][0] * 0.25f, base[k][1] * 0.25f);
    from.emplace_back(base[k][0], base[k][1], 0.0f);
    to.emplace_back(target[k][0], target[k][1], 0.0f);
  }
  m.Close();
  // The arrays the client is given are not what it draws: the keys are.
  for (mlVector4D& p : m.positions) p = mlVector4D(9.0f, 9.0f, 9.0f, 1.0f);
  // Both keys share the same normals, so only positions change between them.
  const qlMeshVertexTweenDeviceInfo tween = {from.data(), noNormals.data(), to.data(), noNormals.data(), 4};
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = &tween;
  qlShader_MeshVertexTween::SetTweenAlpha(0.5f);
  const std::vector<uint32_t> half = Draw(m, {"ShaderMeshVertexTween", "DefaultTransformClip"}, false, At(0, 0, 6));
  // Each Draw compiles anew, so the tween pointer has to stay set for this second one as well.
  qlShader_MeshVertexTween::SetTweenAlpha(0.0f);
  const std::vector<uint32_t> start = Draw(m, {"ShaderMeshVertexTween", "DefaultTransformClip"}, false, At(0, 0, 6));
  // Must happen before the plain drawing below, which would otherwise be compiled with the keys
  // too.
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = nullptr;
  ExpectGolden("vu1_tween_half", half);
  // At 0 the base square is drawn as it stands.
  for (int k = 0; k < 4; ++k) m.positions[size_t(k)] = mlVector4D(base[k][0], base[k][1], 0.0f, 1.0f);
  EXPECT_EQ(start, Draw(m, {"DefaultTransformClip"}, false, At(0, 0, 6)));
}

}  // namespace

#include "z8_run.h"

namespace {

TEST(Vu1PacketDrawTest, Z8toolDrawsTheStripDescription) {
  const std::string input = std::string(Z8_TEST_DIR) + "/data/strip30.txt";
  const std::string out = std::string(Z8_BINARY_DIR) + "/vu1_packet_draw_test.png";
  std::string printed;
  // An assertion, because everything after it needs the picture the tool writes. The quotes keep
  // paths with spaces whole in the shell.
  ASSERT_EQ(0, z8RunTool("vu1-packet '" + input + "' --draw '" + out + "' --clip --at -7,-0.5,4", &printed))
      << printed;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead(out.c_str(), &px, &w, &h));
  ExpectGolden("vu1_tool_strip30", px);
  // Removed so that the later read cannot pick up this picture if the second drawing writes none.
  std::remove(out.c_str());
  // Exit code 2 stands for a bad command line, here a missing file name and then a size of 4; an
  // unknown shader name gives 1 and a message.
  EXPECT_EQ(2, z8RunTool("vu1-packet '" + input + "' --draw", &printed));
  EXPECT_EQ(2, z8RunTool("vu1-packet '" + input + "' --draw x.png --size 4", &printed));
  EXPECT_EQ(1, z8RunTool("vu1-packet '" + input + "' --draw x.png --chain NoSuchShader", &printed));
  EXPECT_NE(std::string::npos, printed.find("no shader named NoSuchShader"));
  // The race's stages are named too: the constant colour (white) replaces
  // the strip's colours.
  ASSERT_EQ(0, z8RunTool("vu1-packet '" + input + "' --draw '" + out +
                             "' --clip --at -7,-0.5,4 --chain ShaderConstantColor,DefaultTransformClip",
                         &printed))
      << printed;
  std::vector<uint32_t> white;
  ASSERT_TRUE(gsPngRead(out.c_str(), &white, &w, &h));
  // Both runs use the same position and clipping, so the chain alone accounts for the difference.
  EXPECT_NE(px, white);
  std::remove(out.c_str());
}

}  // namespace

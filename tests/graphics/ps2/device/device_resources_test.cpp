// Transforms, viewport and guard band, depth layers, light and material,
// texture selection, render surfaces and shaders of the console device.
#include <cmath>

#include "device_test_util.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/ps2/QL_AnimationDeviceExtension.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_TextureRegion.h"

namespace {

// A device that is not started: no list is open, so nothing is sent.
class DeviceState : public ::testing::Test {
 protected:
  // The manager has to run before SetUp creates the device.
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    device = new qlRenderDevice_PlayStation2;
    // Viewport and depth layers live in globals, so this call also clears what an earlier test
    // left there.
    device->InitialiseViewportAndDepthLayers();
  }
  void TearDown() override { delete device; }
  qlRenderDevice_PlayStation2* device = nullptr;
};

using DeviceResources = StartedDeviceTest;

qlDeviceViewport Viewport(int x, int y, int w, int h) {
  qlDeviceViewport vp;
  vp.x = x;
  vp.y = y;
  vp.width = w;
  vp.height = h;
  return vp;
}

// Each argument lands on the diagonal of its own row, which leaves the scale factors of a product
// easy to read in the tests.
mlMatrix4x4 Diagonal(float a, float b, float c, float d) {
  return mlMatrix4x4(mlVector4D(a, 0, 0, 0), mlVector4D(0, b, 0, 0), mlVector4D(0, 0, c, 0), mlVector4D(0, 0, 0, d));
}

}  // namespace

TEST_F(DeviceState, ViewportAndGuardBand) {
  struct Case {
    qlDeviceViewport vp;
    float scaleX, scaleY, offsetX, offsetY, guardX, guardY;
  };
  // Scales are half the size times 1.004. Offsets put the screen centre at 2048: the quarter
  // viewport is centred at (160, 112) instead of (320, 224), which gives 2048 - 160 = 1888 and
  // 2048 - 112 = 1936. The guard scale divides by the distance to the nearer edge of the 0 to 4095
  // range: 2047 for the full screen, 1888 for the quarter, as the other side has 2207.
  const Case cases[] = {
      {Viewport(0, 0, 640, 448), 320 * 1.004f, 224 * 1.004f, 2048, 2048, 321.28f / 2047, 224.896f / 2047},
      // A quarter viewport at the top left: its centre moves left and up.
      {Viewport(0, 0, 320, 224), 160 * 1.004f, 112 * 1.004f, 1888, 1936, 160.64f / 1888, 112.448f / 1936},
  };
  for (const Case& c : cases) {
    device->SetViewport(c.vp);
    EXPECT_FLOAT_EQ(c.scaleX, g_ps2ProjectionToDevice_ScaleX);
    EXPECT_FLOAT_EQ(c.scaleY, g_ps2ProjectionToDevice_ScaleY);
    EXPECT_FLOAT_EQ(c.offsetX, g_ps2ProjectionToDevice_OffsetX);
    EXPECT_FLOAT_EQ(c.offsetY, g_ps2ProjectionToDevice_OffsetY);
    EXPECT_FLOAT_EQ(c.guardX, g_clipSpaceToGuardbandClipSpaceScale[0]);
    EXPECT_FLOAT_EQ(c.guardY, g_clipSpaceToGuardbandClipSpaceScale[1]);
    EXPECT_FLOAT_EQ(c.vp.width / 2.0f, g_projectionToScreen[0][0]);
    // Negative because y points up in projection space and down on the screen.
    EXPECT_FLOAT_EQ(-c.vp.height / 2.0f, g_projectionToScreen[1][1]);
    EXPECT_FLOAT_EQ(c.offsetX, g_projectionToScreen[3][0]);
    qlDeviceViewport back;
    device->GetViewport(back);
    EXPECT_EQ(c.vp.width, back.width);
  }
  // The rectangle holds corners, not sizes: 10 + 30 = 40 and 20 + 40 = 60.
  const qlDeviceRect r = ConvertDeviceViewportToRect(Viewport(10, 20, 30, 40));
  EXPECT_EQ(40.0f, r.x1);
  EXPECT_EQ(60.0f, r.y1);
}

TEST_F(DeviceState, AnUnchangedViewportChangesNothing) {
  device->SetViewport(Viewport(0, 0, 640, 448));
  // A planted value that no real viewport gives. If it survives the next call, the recomputation
  // was skipped; if it is replaced, it ran.
  g_ps2ProjectionToDevice_ScaleX = 1.0f;  // would be recomputed by a real change
  device->SetViewport(Viewport(0, 0, 640, 448));
  EXPECT_EQ(1.0f, g_ps2ProjectionToDevice_ScaleX);
  // With the optimisation off, even an equal viewport is applied again, so the planted value gives
  // way to 321.28.
  g_qlEnableSetViewportOptimisation = false;
  device->SetViewport(Viewport(0, 0, 640, 448));
  EXPECT_FLOAT_EQ(320 * 1.004f, g_ps2ProjectionToDevice_ScaleX);
  // The switch is global and not part of the fixture, so it has to be put back for later tests.
  g_qlEnableSetViewportOptimisation = true;
}

TEST_F(DeviceState, DepthLayersShareTheRangeByWeight) {
  // At first layer 0 has the whole 24-bit range, 0 to 2^24 - 1, and larger values are nearer.
  EXPECT_EQ(16777215, g_depthLayerArray[0].highest);
  EXPECT_EQ(0, g_depthLayerArray[0].lowest);
  // A fraction from 0 to 1 is scaled to the depth range: 1 gives the nearest value and 0 the
  // farthest.
  qlPS2Internal_SetImmediateDepthConstant(1.0f);
  EXPECT_EQ(16777215, g_depthConstant);
  qlPS2Internal_SetImmediateDepthConstant(0.0f);
  EXPECT_EQ(0, g_depthConstant);

  // Setting any layer shares out the range anew by weight over the total, here 1/4 and 3/4.
  device->SetDepthLayer(0, qlDeviceDepthLayer{true, 1.0f});
  device->SetDepthLayer(1, qlDeviceDepthLayer{true, 3.0f});
  // A quarter on top for layer 0, three quarters below for layer 1.
  EXPECT_EQ(16777215, g_depthLayerArray[0].highest);
  // Shares are cut to whole numbers: 16777215 / 4 gives 4194303 and three quarters give 12582911.
  // Together they are one short of the range, so layer 1 ends at 1 instead of 0.
  EXPECT_EQ(16777215 - 4194303, g_depthLayerArray[0].lowest);
  EXPECT_EQ(g_depthLayerArray[0].lowest, g_depthLayerArray[1].highest);
  EXPECT_EQ(g_depthLayerArray[1].highest - 12582911, g_depthLayerArray[1].lowest);
  EXPECT_TRUE(g_depthLayersChanged);
  // Valid layers are 0 to 7; an index past the array stops the program instead of writing beyond
  // it.
  EXPECT_FATAL(device->SetDepthLayer(8, qlDeviceDepthLayer{true, 1.0f}), "layer 8 out of range");
}

TEST_F(DeviceState, TransformsAndTheDepthMapping) {
  // The projection used below carries no clip distances, so the depth mapping takes them from
  // these globals, which must be set before the transform.
  g_ps2CurrentNearClip = 1.0f;
  g_ps2CurrentFarClip = 101.0f;
  device->SetViewport(Viewport(0, 0, 640, 448));
  const mlMatrix4x4 projection = Diagonal(2, 3, 1, 0);
  device->SetTransform(static_cast<qlRenderTransformState>(2), projection);
  mlMatrix4x4 out;
  device->GetTransform(static_cast<qlRenderTransformState>(2), &out);
  // Camera to screen, not the matrix given: projection x then the viewport.
  EXPECT_FLOAT_EQ(2 * 320.0f, out[0][0]);
  EXPECT_FLOAT_EQ(3 * -224.0f, out[1][1]);
  // The near plane maps to the largest depth, the far plane to the smallest.
  const float a = g_cameraToProjection[2][2], b = g_cameraToProjection[3][2];
  // Depth is (a * z + b) / z, the division by w included. The tolerance of 2 allows for float
  // rounding, since neighbouring floats just below 2^24 are already 1 apart.
  EXPECT_NEAR(c_hardwareDepthMax, (a * 1.0f + b) / 1.0f, 2.0f);
  EXPECT_NEAR(c_hardwareDepthMin, (a * 101.0f + b) / 101.0f, 2.0f);

  const mlMatrix4x4 world = Diagonal(1, 1, -1, 1);
  device->SetTransform(static_cast<qlRenderTransformState>(1), world);
  device->GetTransform(static_cast<qlRenderTransformState>(1), &out);
  EXPECT_EQ(-1.0f, out[2][2]);
  // Filled with 9 so that any write by GetTransform would show.
  mlMatrix4x4 untouched = Diagonal(9, 9, 9, 9);
  device->GetTransform(static_cast<qlRenderTransformState>(3), &untouched);
  EXPECT_EQ(9.0f, untouched[0][0]) << "other states leave the output alone";

  // The light's camera-space direction follows the world-to-camera matrix, negated.
  qlDeviceLight light;
  light.direction = mlVector3D(0, 0, 1);
  light.colour = qlColor(1, 0.5f, 0.25f, 1);
  device->SetLight(3, light);  // the index is ignored
  device->SetTransform(static_cast<qlRenderTransformState>(1), world);
  // The matrix turns (0, 0, 1) into (0, 0, -1), and the negation makes it (0, 0, 1) again. Without
  // either step the sign would be wrong.
  EXPECT_EQ(1.0f, g_lightState.cameraDirection.z);
  EXPECT_EQ(0.5f, g_lightState.lightColour.g);
  // A w of 0 marks a direction, which the translation of a matrix must not move.
  EXPECT_EQ(0.0f, g_lightState.worldDirection.w);

  // Model to camera: the 3 x 4 entry point; an unchanged matrix changes nothing.
  mlMatrix3x4 model(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(5, 6, 7, 1));
  device->SetTransformModelToCamera(model, 0);
  EXPECT_EQ(7.0f, g_modelToCamera[3][2]);
  // Raised by hand to stand for an up-to-date cached product. The setter has to keep it for an
  // equal matrix and clear it for a different one, or drawing would use a stale transform.
  g_modelToDeviceClipSpaceValid = true;
  device->SetTransformModelToCamera(model, 0);
  EXPECT_TRUE(g_modelToDeviceClipSpaceValid);
  // A single changed element, the x translation going from 5 to 8, must be enough to count as a
  // new matrix.
  model[3].x = 8;
  device->SetTransformModelToCamera(model, 0);
  EXPECT_FALSE(g_modelToDeviceClipSpaceValid);
}

TEST_F(DeviceState, MaterialAndLightingDefaults) {
  device->InitialiseLightingState();
  EXPECT_EQ(qlColorGrey.r, g_lightState.ambient.r);
  EXPECT_EQ(0.5f, g_lightState.renderValue5);
  // The material is a temporary that is gone after this statement, so the device has to copy the
  // colour into g_materialState.
  device->SetMaterial(qlMaterial(qlColor(0.1f, 0.2f, 0.3f, 0.4f), 0));
  EXPECT_EQ(0.4f, g_materialState.a);
  EXPECT_EQ(0.2f, g_materialState.g);
  // No material object is remembered, even right after SetMaterial; code that needs the colour has
  // to read the material state.
  EXPECT_EQ(nullptr, device->GetMaterial());
}

TEST_F(DeviceState, UnsupportedOperationsAreFatal) {
  EXPECT_FATAL(device->GetClipPlane(0), "qlRenderDevice_PlayStation2::GetClipPlane not supported yet");
  EXPECT_FATAL(device->CreateRenderSurface(8, 8, 32, static_cast<qlRenderSurfaceType>(3), nullptr),
               "Unsupported render surface type 3");
}

TEST_F(DeviceResources, TexturesSubstituteTheNullAndInvalidTextures) {
  qlTextureNative_Playstation2 unloaded(8, 8, 32);
  // Makes sure the texture counts as not loaded, the condition that selects the substitute.
  unloaded.Unload();
  struct Case {
    const qlTexture* given;
    qlTexture* expected;
  };
  // An unloaded texture is replaced by the invalid one, whereas null stays null and leaves the
  // stage without a texture.
  const Case cases[] = {{&unloaded, device->GetInvalidTexture()}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    device->SetTexture(0, c.given);
    EXPECT_EQ(c.expected, device->GetTexture(0));
  }
  // A texture the current region cannot hold is drawn as the invalid one.
  qlTextureNative_Playstation2 big(256, 256, 32);
  big.Load();
  // Checked first because an unloaded texture would also come out as the invalid one, and the
  // region test below would then pass for the wrong reason.
  ASSERT_TRUE(big.IsLoaded());
  // The texture needs 256 x 256 x 4 = 262144 bytes of video memory, far beyond this range of 256.
  qlRoundRobinTextureRegion small(qlVideoMemoryRange{0, 256});
  device->SetTextureRegion(&small);
  EXPECT_EQ(&small, device->GetTextureRegion());
  device->SetTexture(1, &big);
  EXPECT_EQ(device->GetInvalidTexture(), device->GetTexture(1));
  // The region is a local object, so it has to be deselected before it goes out of scope and
  // leaves the device with a dangling pointer.
  device->SetTextureRegion(nullptr);
  EXPECT_EQ(nullptr, device->GetTextureRegion()) << "null selects the default region";
  device->SetTexture(1, nullptr);
  EXPECT_EQ(nullptr, device->GetTexture(1));
  EXPECT_EQ(nullptr, device->CreateTextureStats());
}

TEST_F(DeviceResources, TexturesLoadIntoTheDefaultRegionFromStartUp) {
  // The cast gives access to the slot count, which the test needs to see that an upload took
  // place.
  qlRoundRobinTextureRegion* region = static_cast<qlRoundRobinTextureRegion*>(device->DefaultTextureRegion());
  ASSERT_NE(nullptr, region);
  // Null here means that no region was chosen explicitly; textures then go to the default region.
  EXPECT_EQ(nullptr, device->GetTextureRegion());
  qlTextureNative_Playstation2 texture(32, 32, 32);
  // Loading comes before selection, as an unloaded texture would be replaced and would take no
  // slot itself.
  texture.Load();
  // Compared relative to this value because starting the device may already have filled some
  // slots.
  const int before = region->GetSlotsUsed();
  device->SetTexture(0, &texture);
  EXPECT_EQ(&texture, device->GetTexture(0));
  EXPECT_EQ(before + 1, region->GetSlotsUsed());
  // The texture is local, so the stage must let go of it before it is destroyed.
  device->SetTexture(0, nullptr);
}

TEST_F(DeviceResources, ShadersByStandardName) {
  // An unknown name is an ordinary failure reported as null, not a fatal error.
  EXPECT_EQ(nullptr, device->CreateShader("NoSuchShader"));
  qlShader* light = device->CreateShader("DefaultLighting");
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(g_defaultLightShader, light);
  // Standard shaders are shared, so the count read here already includes the reference taken by
  // CreateShader. DeleteShader gives back just that one, and the shader itself lives on.
  const int count = light->m_referenceCount;
  device->DeleteShader(light);
  EXPECT_EQ(count - 1, light->m_referenceCount);
  device->SetShader(0, g_defaultTransformClipShader);
  EXPECT_EQ(g_defaultTransformClipShader, device->GetShader(0));
  device->SetShader(0, nullptr);
}

// Geometry sets and the fast cars select their blocks through the manager;
// the device must not take its own last choice for the one still active
// (a sky drawn after the cars came out through the car lighting stage).
TEST_F(DeviceResources, ABlockIsSelectedAgainAfterTheManagerChoseAnother) {
  // Sets stages 0 and 1 and returns the block that stands for the pair. The blocks are gathered
  // this way because their values are not fixed.
  const auto block = [&](qlShader* first, qlShader* second) {
    device->SetShader(0, first);
    device->SetShader(1, second);
    return device->GetShaderBlock();
  };
  const uint32_t plain = block(g_defaultTransformClipShader, nullptr);
  const uint32_t lit = block(g_defaultLightShader, g_defaultTransformClipShader);
  // Equal blocks would make the rest of the test meaningless, as selecting one could not be told
  // from selecting the other.
  ASSERT_NE(plain, lit);
  device->SetShaderBlock(plain);
  ASSERT_EQ(plain, device->GetShaderBlock());
  // This goes past the device, whose own last choice is still plain. A device that compared the
  // next request with that memory would skip it and leave lit active.
  qlShaderManager::SetShaderBlock(lit);
  device->SetShaderBlock(plain);
  EXPECT_EQ(plain, device->GetShaderBlock());
  // Selecting a block also brings back the shaders of its stages, including the empty stage 1.
  EXPECT_EQ(g_defaultTransformClipShader, device->GetShader(0));
  EXPECT_EQ(nullptr, device->GetShader(1));
  // The same after the active shaders were set one by one.
  block(g_defaultLightShader, g_defaultTransformClipShader);
  // Here the block was left behind by setting single shaders instead of by the manager, and the
  // request for plain must again take effect.
  device->SetShaderBlock(plain);
  EXPECT_EQ(plain, device->GetShaderBlock());
  // The stages are emptied so that the shared shaders are no longer selected when the device shuts
  // down.
  device->SetShader(0, nullptr);
  device->SetShader(1, nullptr);
}

TEST_F(DeviceResources, TextureGroupRegionsTakeTheirContext) {
  // Placement at the end hands out memory from the top of the partition, so the region ends at 4
  // MB and its 8192 bytes start at 4186112.
  const qlVideoObjectAllocationContext top(g_videoMemoryUserPartition, qlVideoMemoryPlacement_End, 0);
  // A copy, because the call takes a pointer to a context it may change while top is constant.
  qlVideoObjectAllocationContext ctx = top;
  qlTextureGroupRegion* r = device->CreateTextureGroupRegion(8192, &ctx);
  EXPECT_EQ(4 * 1024 * 1024, r->GetMemoryRange().end);
  EXPECT_EQ(8192, r->GetSize());
  device->DeleteTextureGroupRegion(r);
}

namespace {

// The least that makes a geometry set which can be created; the tests need only its active shader
// block and its address.
struct PlainSet : qlGeometrySet {
  void GetDescription(qlGeometryDescription&) override {}
};

// Records what the extension hands the device and what it published then.
class CompilingDevice : public qlRenderDevice_PlayStation2 {
 public:
  // The globals are read during the call because the extension clears two of them afterwards, so a
  // check after it returns would come too late.
  qlGeometrySet* CreateGeometrySet(qlVertexSet&, qlFaceSet&, const qlGeometrySetInfo&) override {
    seenEnvelope = g_quenvarInternal_currentMeshEnvelopeBeingCompiled;
    seenBones = g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping;
    seenTween = g_quenvarInternal_currentMeshVertexTweenBeingCompiled;
    return new PlainSet;
  }
  void RenderGeometrySet(qlGeometrySet& set, void* block) override {
    rendered = &set;
    renderedBlock = block;
  }
  const void* seenEnvelope = nullptr;
  const int* seenBones = nullptr;
  const void* seenTween = nullptr;
  qlGeometrySet* rendered = nullptr;
  // Starts as a non-null value so that the null passed by the extension can be told from a render
  // call that never came.
  void* renderedBlock = reinterpret_cast<void*>(1);
};

}  // namespace

TEST(AnimationExtension, CompilesWithTheMeshPublishedAndItsShaderBlock) {
  // This test has no fixture to start the memory manager, so it does so itself before creating the
  // device.
  zorMemoryManager_Startup();
  CompilingDevice device;
  EXPECT_EQ(nullptr, device.CreateExtension("NoSuchExtension"));
  qlRenderDeviceExtension* e = device.CreateExtension("AnimationExtension");
  qlAnimationDeviceExtension* animation = dynamic_cast<qlAnimationDeviceExtension*>(e);
  ASSERT_NE(nullptr, animation);
  // Two different marker values, so that a mix-up between the skinned and the tweened block would
  // be noticed.
  g_shadersForMeshEnvelopePNT = 0x1234;
  g_shadersForMeshVertexTweenPNT = 0x5678;
  const int bones[3] = {4, 5, 6};
  static qlMeshEnvelopePatchInfo patch;
  const int tween = 0;
  // The device double never looks at the sets: stand-ins will do.
  alignas(16) static unsigned char storage[3][64];
  // Only addresses are formed from the raw storage. Using these references as real sets would be
  // invalid, so the double must keep ignoring them.
  qlVertexSet& vertices = reinterpret_cast<qlVertexSet&>(storage[0]);
  qlFaceSet& faces = reinterpret_cast<qlFaceSet&>(storage[1]);
  const qlGeometrySetInfo& info = reinterpret_cast<const qlGeometrySetInfo&>(storage[2]);
  qlGeometrySet* skinned = animation->CreateEnvelopeGeometry(vertices, faces, info,
                                                             patch,
                                                             bones, 3);
  EXPECT_EQ(&patch.boneCount, device.seenEnvelope) << "the compiler reads the patch from its bone count on";
  EXPECT_EQ(bones, device.seenBones);
  EXPECT_EQ(nullptr, g_quenvarInternal_currentMeshEnvelopeBeingCompiled) << "cleared after compiling";
  // Unlike the patch pointer, the count is not reset, so it must not be taken as a sign that a
  // compilation is under way.
  EXPECT_EQ(3, g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount) << "the bone count stays";
  EXPECT_EQ(0x1234u, skinned->GetActiveShaderBlock());
  // Follows the same course as the envelope: publish the tween, compile, clear the pointer, then
  // give the new set its own shader block.
  qlGeometrySet* morphing = animation->CreateVertexTweenGeometry(
      vertices, faces, info, reinterpret_cast<const qlMeshVertexTweenDeviceInfo&>(tween));
  EXPECT_EQ(&tween, device.seenTween);
  EXPECT_EQ(nullptr, g_quenvarInternal_currentMeshVertexTweenBeingCompiled);
  EXPECT_EQ(0x5678u, morphing->GetActiveShaderBlock());
  // Rendering passes the set on with a null block, which leaves the choice to the active block
  // given to the set when it was made.
  animation->RenderVertexTweenGeometry(morphing, 0.25f);
  EXPECT_EQ(morphing, device.rendered);
  EXPECT_EQ(nullptr, device.renderedBlock);
  // The caller owns the sets that the extension creates, and deletes them while the device still
  // exists.
  delete skinned;
  delete morphing;
  device.DeleteExtension(e);
  // The block globals outlive this test, so the markers must not stay in them.
  g_shadersForMeshEnvelopePNT = g_shadersForMeshVertexTweenPNT = 0;
}

TEST_F(DeviceResources, MemoryFreedDuringAFrameIsFreedWhenItsParityComesRound) {
  device->BeginFrame();
  // Read after BeginFrame, so that it belongs to the frame in which the memory is freed.
  const int parity = int(FrameCount & 1);
  // Freeing inside a frame only queues the block under the current parity, so the count rises to
  // 1.
  device->FreeDMAMem(device->AllocDMAMemWords(16, qlPS2_DMAMemAlign_64), qlPS2_DMAMemAlign_64);
  EXPECT_EQ(1, device->GetDeferredCount(parity, false));
  device->EndFrame();
  Frame();  // the other parity: the block may still be read by the list in flight
  EXPECT_EQ(1, device->GetDeferredCount(parity, false));
  // If the block was freed in frame N, N + 1 has the other parity and keeps it, and N + 2 has the
  // same parity again and releases it. Every block thus outlives the frame after the one that
  // freed it.
  Frame();
  EXPECT_EQ(0, device->GetDeferredCount(parity, false));
}

namespace {
// A 16-bit target without a depth buffer, drawn at twice its pixel size.
struct ScaledTarget : qlFrameBuffer {
  // The viewport is given at full size, 640 x 448. The device applies the scale when the target is
  // selected: 640 / 2 = 320 and 448 / 2 = 224.
  ScaledTarget() : qlFrameBuffer(640, 448, 16) {
    SetPixelScale(mlVector2D(2.0f, 2.0f));
    SetDeviceViewport(Viewport(0, 0, 640, 448));
  }
  // Pure rendering target with no texture to sample, as the base class asks for an answer.
  qlTexture* GetTexture() override { return nullptr; }
};
}  // namespace

TEST_F(DeviceState, ARenderTargetSetsDepthDitherAndItsViewport) {
  // A list to write into that is never sent.
  const uint32_t bytes = 64 * 1024;
  // Selecting a target writes registers, which needs an open list, and this fixture starts none.
  // The test lends its own memory for the list and frees it at the end.
  uint32_t* list = static_cast<uint32_t*>(zorInternal_OperatorNew(bytes));
  qlPS2Internal_OpenDisplayList(list, bytes);
  ScaledTarget surface;
  qlRenderSurface* target = &surface;
  device->SetRenderTarget(target);
  EXPECT_EQ(target, device->GetRenderTarget());
  // The target has no depth buffer, so selecting it must switch depth off; otherwise drawing would
  // test against memory that is not its own.
  EXPECT_FALSE(qlPS2Internal_RenderStateRegisterTable::depthBufferEnabled);
  EXPECT_EQ(0x2424242460606060ull, qlPS2Internal_RenderStateRegisterTable::ditherRegisterArray[0])
      << "a 16-bit target dithers by default";
  qlDeviceViewport vp;
  device->GetViewport(vp);
  EXPECT_EQ(320, vp.width) << "divided by the pixel scale";
  EXPECT_EQ(224, vp.height);
  EXPECT_EQ(0u, qlRenderDevice_PlayStation2::GetGSRegister(qlGS_TEXFLUSH));
  EXPECT_EQ(0, qlPS2RenderDeviceInternalState::s_currentTextureStage) << "the stage selected before";
  // The table is static and outlives the device, so depth is switched on again for later tests.
  qlPS2Internal_RenderStateRegisterTable::SetDepthBufferEnabled(true);
  // The order matters: the target is deselected while the list is still open to take the writes,
  // then the list is closed, and only then is its memory freed. The surface is local, so the
  // device must also let go of it before the test ends.
  device->SetRenderTarget(nullptr);
  qlPS2Internal_OpenDisplayList(nullptr, 0);
  zorInternal_OperatorDelete(list);
}

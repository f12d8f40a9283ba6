// The console device's geometry sets: compiling an element, the stored
// "GeometrySet" block and the checks its packet must pass, and drawing with
// the two cameras' guard-band test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/ps2_test_util.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "platform/pf_le.h"

// Compiles a cube into a console geometry set through the scene optimiser, then reads its packet
// as raw DMA and VIF words. One test walks the tags, one sends the set through text and binary
// streams and back, one alters single words and expects the packet checker or the reader to refuse
// them, and one draws under two camera matrices. The fixture owns the cube, and the geometry set
// is borrowed from its element, so the set must not be used after TearDown. The drawing test also
// writes the global matrices and the guard-band scale declared here.
extern float g_clipSpaceToGuardbandClipSpaceScale[4];

namespace {

class GeometrySetDeviceTest : public PS2DeviceTest {
 protected:
  // A compiled cube with normals and texture coordinates.
  qlPS2GeometrySet* Cube() {
    // Kept in the fixture so that TearDown can delete it; call Cube() once per test, as a second
    // call would overwrite the pointer.
    cube = qlxMeshPrimitives::CreateCube(1.0f, 0x45);
    qlSceneOptimiser::Optimise(cube, 0x2, nullptr);
    return dynamic_cast<qlPS2GeometrySet*>(cube->GetElement(0).GetGeometrySet());
  }
  void TearDown() override {
    // The mesh goes before the base fixture is torn down, so its geometry set is let go while the
    // device is still there. A test that never called Cube() deletes null, which does nothing.
    delete cube;
    PS2DeviceTest::TearDown();
  }
  std::string Write(qlGeometrySet* set, bool binary) {
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        // The inner scope destroys the serialiser before the bytes are taken, so whatever it does
        // on destruction is already in the stream.
        bqSerialiser s(out);
        set->Serialise(s);
      }
      return out.Bytes();
    }
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      set->Serialise(s);
    }
    return out.Text();
  }
  static qlGeometrySet* Read(const std::string& bytes, bool binary) {
    bqBinaryMemoryInputStream bin(bytes.data(), int(bytes.size()));
    bqTextMemoryInputStream txt(bytes.data(), int(bytes.size()));
    // Both streams view the same bytes and one is picked; the casts give the two branches the
    // common type that the conditional needs.
    bqSerialiser s(binary ? static_cast<bqStream&>(bin) : static_cast<bqStream&>(txt));
    return qlInternal_CreateGeometrySetFromSerialiser(s);
  }
  qlMeshSurface* cube = nullptr;
};

TEST_F(GeometrySetDeviceTest, AnElementCompilesIntoACheckedPacketWithItsBox) {
  qlPS2GeometrySet* set = Cube();
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(2, set->m_referenceCount);
  EXPECT_EQ(6, int(set->GetVertexFormat()));
  EXPECT_EQ(0x45u, set->GetVertexAttributeMask());
  qlGeometryDescription d;
  set->GetDescription(d);
  EXPECT_EQ(36, d.vertexCount);  // twelve strips of three
  EXPECT_EQ(mlVector3D(-1, -1, -1), set->GetBoundingBox()[0]);
  // The second entry is a size, not a corner: -1 + 2 puts the far side at 1.
  EXPECT_EQ(mlVector3D(2, 2, 2), set->GetBoundingBox()[1]);
  zorString why;
  EXPECT_TRUE(qlPS2Internal_CheckGeometryPacket(set->GetPacket(), set->GetPacketSizeBytes() / 4, &why)) << why.c_str();
  // The packet's tags are cnt tags and a last ret tag.
  const uint32_t* p = set->GetPacket();
  const int words = set->GetPacketSizeBytes() / 4;
  int q = 0, last = 0;
  while (4 * q < words) {
    last = q;
    // A tag fills one quadword and its low 16 bits count the quadwords after it. With a count of 3
    // at q = 0 the next tag is at q = 4, which is word 16.
    q += 1 + int(p[4 * q] & 0xFFFF);
    if (4 * q < words) {
      EXPECT_EQ(0x10000000u, p[4 * last] & 0x70000000u);
    }
  }
  // Ending exactly on the size shows that the counts cover the packet with no gap or overrun.
  EXPECT_EQ(words, 4 * q);
  EXPECT_EQ(0x60000000u, p[4 * last] & 0x70000000u);
  // Texture coordinates without the attribute are refused.
  qlFaceSet faces(qlFaceSet::TriangleList, std::vector<uint16_t>{0, 1, 2}.data(), 3);
  // A console set with coordinates whose attributes do not say so.
  struct Sneaky : qlVertexSet_Playstation2 {
    // The base is built with 0x41, then 0x40 is cleared to leave 0x01, so the set was made with
    // coordinates that its mask now denies.
    Sneaky() : qlVertexSet_Playstation2(3, 0x41, nullptr) { m_attributes &= ~0x40u; }
  };
  EXPECT_FATAL(
      {
        Sneaky wrong;
        device->CreateGeometrySet(wrong, faces, qlGeometrySetInfo());
      },
      "Looks like it has texture coords!");
}

TEST_F(GeometrySetDeviceTest, StoredSetsRoundTripInBothForms) {
  qlPS2GeometrySet* set = Cube();
  for (bool binary : {false, true}) {
    const std::string bytes = Write(set, binary);
    qlGeometrySet* read = Read(bytes, binary);
    qlPS2GeometrySet* r = dynamic_cast<qlPS2GeometrySet*>(read);
    ASSERT_NE(nullptr, r);
    // The one reference belongs to the caller and is dropped by Release() below.
    EXPECT_EQ(1, r->m_referenceCount);
    ASSERT_EQ(set->GetPacketSizeBytes(), r->GetPacketSizeBytes());
    EXPECT_EQ(0, std::memcmp(set->GetPacket(), r->GetPacket(), size_t(set->GetPacketSizeBytes())));
    EXPECT_NE(set->GetPacket(), r->GetPacket());
    EXPECT_EQ(set->GetBoundingBox()[1], r->GetBoundingBox()[1]);
    EXPECT_EQ(set->GetVertexFormat(), r->GetVertexFormat());
    // Writing the copy again must give identical bytes, which also covers stored fields not
    // compared one by one above.
    EXPECT_EQ(bytes, Write(r, binary));
    r->Release();
  }
}

TEST_F(GeometrySetDeviceTest, PacketsOutsideTheCompilersFormAreRefused) {
  qlPS2GeometrySet* set = Cube();
  const std::vector<uint32_t> good(set->GetPacket(), set->GetPacket() + set->GetPacketSizeBytes() / 4);
  const int lastTag = [&] {
    int q = 0, last = 0;
    while (4 * q < int(good.size())) {
      last = q;
      q += 1 + int(good[size_t(4 * q)] & 0xFFFF);
    }
    return 4 * last;
  }();
  // The first batch's ITOP sits after the first tag's GIF-tag upload.
  size_t unpack = 0;
  // Starts at 4 to step over the first tag's quadword, which also leaves 0 free to mean "not
  // found".
  for (size_t i = 4; i < good.size(); ++i)
    if ((good[i] & 0xFF000000u) == 0x6C000000u) {
      unpack = i;
      break;
    }
  ASSERT_NE(0u, unpack);
  // Each case replaces one word. In a tag's quadword, word 0 holds the count and the tag id, word
  // 1 the address, and words 2 and 3 VIF codes. The ref, call and "no ret" cases keep the low 16
  // bits, so the walk still lands on the same tags and just the id is wrong.
  struct Case {
    const char* what;
    size_t word;
    uint32_t value;
    const char* reason;
  } cases[] = {
      {"a ref tag", 0, (good[0] & 0x0000FFFFu) | 0x30000000u, "a DMA tag other than cnt or ret"},
      {"a call tag", 0, (good[0] & 0x0000FFFFu) | 0x50000000u, "a DMA tag other than cnt or ret"},
      {"an address", 1, 0x1000u, "a DMA tag with an address"},
      {"an MPG code", 2, 0x4A000000u, "a VIF code outside the compiler's set"},
      {"an MSCAL code", 3, 0x14000000u, "a VIF code outside the compiler's set"},
      {"an unpack past memory", unpack, (good[unpack] & 0xFFFFFC00u) | 0x3FFu, "an unpack past VU1 data memory"},
      {"no ret", size_t(lastTag), (good[size_t(lastTag)] & 0x0000FFFFu) | 0x10000000u, "no ret tag at the end"},
      {"a count past the end", size_t(lastTag), 0x60000000u | 0xFFFFu, "a DMA tag running past the packet"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> bad = good;
    bad[c.word] = c.value;
    zorString why;
    EXPECT_FALSE(qlPS2Internal_CheckGeometryPacket(bad.data(), int(bad.size()), &why)) << c.what;
    // The reason is compared too, so a packet refused on some other ground fails the case.
    EXPECT_NE(std::string::npos, std::string(why.c_str()).find(c.reason)) << c.what << ": " << why.c_str();
  }
  // Through the reader: the file's packet with a call tag, a wrong type, a size past the bytes.
  const std::string bytes = Write(set, true);
  uint8_t first[16];
  for (int k = 0; k < 4; ++k) pfPutLe32(first + 4 * k, good[size_t(k)]);
  // The packet is found by its first 16 bytes, so the test needs no knowledge of what the file
  // stores ahead of it.
  const size_t at = bytes.find(std::string(reinterpret_cast<char*>(first), 16));
  ASSERT_NE(std::string::npos, at);
  std::string call = bytes;
  pfPutLe32(&call[at], (good[0] & 0xFFFFu) | 0x50000000u);
  EXPECT_FATAL(Read(call, true), "refused packet in \\*\\*\\*MEMORY STREAM\\*\\*\\*: a DMA tag other than cnt or ret");
  std::string type = bytes;
  // The word straight after the packet is the primitive type, and the word straight before it is
  // the size in bytes.
  pfPutLe32(&type[at + size_t(set->GetPacketSizeBytes())], 7);
  EXPECT_FATAL(Read(type, true), "primitive type 7 in");
  std::string size = bytes;
  pfPutLe32(&size[at - 4], uint32_t(set->GetPacketSizeBytes() + 4096));
  EXPECT_FATAL(Read(size, true), "does not fit the");
}

TEST_F(GeometrySetDeviceTest, DrawingTestsTheBoxAgainstBothCamerasGuardBands) {
  qlPS2GeometrySet* set = Cube();
  qlShaderManagerState::g_isShaderJumpTableValid = true;
  // With a scale of 1 the guard band is the clip volume itself, so the offsets below can be read
  // directly against -1 and 1.
  for (float& f : g_clipSpaceToGuardbandClipSpaceScale) f = 1.0f;
  auto at = [](float dx) {
    mlMatrix4x4 m = mlMatrix4x4Identity;
    // Moves the cube along x with w left at 1, so it spans dx - 1 to dx + 1: 0.5 gives -0.5 to
    // 1.5, across the plane at 1, and 5 gives 4 to 6, wholly beyond it.
    m[3] = mlVector4D(dx, 0.0f, 0.0f, 1.0f);
    return m;
  };
  struct Case {
    float camera1, camera2;
    bool drawn, clipped;
  } cases[] = {
      {0.0f, 0.0f, true, false},  // inside both
      {0.0f, 0.5f, true, true},   // inside the first, partly outside the second
      {0.5f, 0.0f, true, true},   // partly outside the first
      {5.0f, 0.0f, false, false}, // outside one plane of the first: the second's view does not matter
      {0.0f, 5.0f, true, true},   // outside only the second: drawn, clipped
  };
  for (const Case& c : cases) {
    g_modelToDeviceClipSpace = at(c.camera1);
    g_modelToDeviceClipSpaceViaCamera2 = at(c.camera2);
    g_modelToDeviceClipSpaceValid = true;
    // Cleared for each case so that the calls and words checked below come from this draw alone.
    sources.clipNeeded = false;
    sources.calls.clear();
    g_shaderSourceChanges = 0;
    Mark();
    device->RenderGeometrySet(*set, nullptr);
    const std::vector<uint32_t> words = Words();
    if (c.drawn) {
      // A DMA call tag with the packet's address, whose last ret tag comes back here, then the VIF
      // codes MSCAL and FLUSH.
      ASSERT_EQ(4u, words.size()) << c.camera1 << " " << c.camera2;
      EXPECT_EQ(0x50000000u, words[0]);
      EXPECT_EQ(GetAddressForDMA(set->GetPacket()), words[1]);
      EXPECT_EQ(0x14000000u, words[2]);
      EXPECT_EQ(0x11000000u, words[3]);
    } else {
      EXPECT_TRUE(words.empty());
    }
    // Clipping is switched on for the draw and back off after it.
    const std::vector<std::string> expected =
        c.clipped ? std::vector<std::string>{"clip1", "clip0"} : std::vector<std::string>();
    EXPECT_EQ(expected, sources.calls)
        << c.camera1 << " " << c.camera2;
  }
  // The matrices set here must not pass for valid ones in a later test.
  g_modelToDeviceClipSpaceValid = false;
}

}  // namespace

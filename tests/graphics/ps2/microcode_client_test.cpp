// The strip compiler: estimate, batches, carry-over, colour packing and
// texture-coordinate offsets, read back by walking the packet's VIF codes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/assets/QL_MeshAnimationInfo.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_MicrocodeClientDescription.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "shader_test_util.h"

namespace {

// One UNPACK: its VIF code and the data words that followed it.
struct Unpacked {
  uint32_t code;
  std::vector<uint32_t> data;
};
// One input buffer's worth of vertices. The base is the address the ITOP code set, and the count
// is the raw first word unpacked, with its flag in bit 15.
struct Batch {
  uint32_t base, count;
  std::vector<Unpacked> unpacks;
};
// The tag is the first word of the DMA tag: the kind of tag in the top four bits, the length in
// quadwords in the low sixteen.
struct Packet {
  uint32_t tag;
  std::vector<Batch> batches;
};

// Works out how many data words follow an UNPACK code. The fields give components less one and a
// size of 32, 16 or 8 bits, except size 3, which is the packed 16-bit colour. Four V3-32 vectors
// take 4 * 12 bytes, 12 words; three V4-5 colours take 6 bytes, rounded up to 2 words.
uint32_t UnpackWords(uint32_t code) {
  const uint32_t cmd = code >> 24 & 0x7F, vn = cmd >> 2 & 3, vl = cmd & 3;
  uint32_t num = code >> 16 & 0xFF;
  // The field has eight bits, and zero stands for 256.
  if (num == 0) num = 256;
  const uint32_t bytes = vl == 3 ? 2 : (vn + 1) * (32u >> vl) / 8;
  return (num * bytes + 3) / 4;
}

// Splits the words into DMA packets and their batches (from ITOP to MSCNT).
std::vector<Packet> Walk(const uint32_t* w, size_t size) {
  std::vector<Packet> out;
  size_t pos = 0;
  while (pos < size) {
    Packet p;
    p.tag = w[pos];
    // The tag's own quadword isn't part of its length, so a length of 3 ends 4 + 12 words further
    // on.
    const size_t end = pos + 4 + 4 * (p.tag & 0xFFFF);
    EXPECT_LE(end, size);
    // The tag's last two words carry VIF codes as well, so reading starts there and not after the
    // quadword.
    size_t i = pos + 2;
    Batch* current = nullptr;
    while (i < end && i < size) {
      const uint32_t code = w[i++];
      const uint32_t cmd = code >> 24 & 0x7F;
      // All codes from 0x60 up are UNPACKs. Bit 7 was masked off because it only asks for an
      // interrupt.
      if (cmd >= 0x60) {
        Unpacked u{code, std::vector<uint32_t>(w + i, w + i + UnpackWords(code))};
        i += UnpackWords(code);
        // Unpacks outside a batch, such as the GIF tag sent ahead of the vertices, are stepped
        // over and not kept.
        if (current) current->unpacks.push_back(u);
        // Clearing bit 4 ignores the write-mask flag, so this matches a plain or masked S-32. In a
        // batch's first unpack that word is the vertex count.
        if (current && (cmd & 0x6F) == 0x60 && current->unpacks.size() == 1) current->count = u.data[0];
      } else if (cmd == 0x04) {
        p.batches.push_back(Batch{code & 0x3FF, 0, {}});
        // Adding a batch can move the vector's storage, so the pointer is taken afresh after each
        // addition.
        current = &p.batches.back();
      } else if (cmd == 0x30) {
        // STROW is followed by its four row values. They must be skipped, or they would be read as
        // codes.
        i += 4;
      } else if (cmd == 0x20) {
        // STMASK is followed by one word, the mask.
        i += 1;
      } else if (cmd == 0x50) {
        // DIRECT gives its length in quadwords in the low sixteen bits.
        i += 4 * (code & 0xFFFF);
      } else if (cmd == 0x17) {
        // MSCNT starts the program on the batch, so whatever is unpacked after it belongs to no
        // batch until the next ITOP.
        current = nullptr;
      }
    }
    out.push_back(p);
    pos = end;
  }
  return out;
}

class CompilerTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    device = new qlRenderDevice_PlayStation2;
    // Permanent clients take their packet memory from this device, so the pointer is set before a
    // test compiles anything and cleared before the device is deleted.
    qlMicrocodeClient::ms_DMAMemAllocator = device;
    for (int i = 0; i < 64; ++i) {
      // x equals the vertex index, so the x of an unpacked position tells which vertex it came
      // from.
      positions[i] = mlVector4D(float(i), float(2 * i), float(3 * i), 1.0f);
      colours[i] = qlColor(0.5f, 0.25f, 1.0f, 1.0f);
      normals[i] = mlVector4D(float(i), 0.5f, 0.25f, 0.0f);
      // s alternates between 10.2 and 12.6, far enough from zero that the compiler has to recentre
      // it.
      tex[i] = mlVector2D(10.2f + float(i % 2) * 2.4f, 0.5f);
    }
  }
  void TearDown() override {
    qlMicrocodeClient::ms_DMAMemAllocator = nullptr;
    delete device;
    // Tests change these globals freely; resetting them here keeps one test's settings out of the
    // next, even when an ASSERT cuts a test short.
    g_qlInternal_compilingVertexSetAttributes = 0;
    g_ps2VertexColorNukesNormals = false;
    g_ps2Use32BitVertexColour = false;
    ShaderTest::TearDown();
  }
  // A strip list gives the length first and then the indices, so Strip(3) is 3, 0, 1, 2.
  std::vector<uint16_t> Strip(int length) {
    std::vector<uint16_t> s{uint16_t(length)};
    for (int i = 0; i < length; ++i) s.push_back(uint16_t(i));
    return s;
  }
  std::vector<Packet> Compile(int type, const std::vector<uint16_t>& strips, bool normalsOn = false,
                              bool coloursOn = true, bool texOn = true) {
    qlMicrocodeClientPermanent c(type, texOn, normalsOn, coloursOn, false, strips.data(), int(strips.size()), 64, 1,
                                 positions, colours, normals, tex, nullptr);
    packetBytes = c.GetPacketSizeBytes();
    // Walk copies the words out of the packet, so the result outlives the client that is destroyed
    // on return.
    return Walk(c.GetDataPacket(), size_t(packetBytes / 4));
  }
  qlRenderDevice_PlayStation2* device = nullptr;
  mlVector4D positions[64];
  qlColor colours[64];
  mlVector4D normals[64];
  mlVector2D tex[64];
  int packetBytes = 0;
};

TEST_F(CompilerTest, EstimateCountsVerticesAndBatches) {
  qlMicrocodeClientTemp client(4, true, false);
  const std::vector<uint16_t> strip = Strip(30);
  // The count passed is that of the list, 31 entries with the leading length.
  EXPECT_EQ(1144, client.GetDataPacketSizeEstimateWords(30, int(strip.size()), strip.data()));
  // Without a strip list the sum is 64 bytes for each of 30 vertices, 144 for each of two batches
  // and 16 more: 2224 bytes, or 556 words.
  EXPECT_EQ((30 * 64 + 2 * 144 + 16) / 4, client.GetDataPacketSizeEstimateWords(30, 0, strip.data()));
}

TEST_F(CompilerTest, BatchesCarryVerticesOverAndRotateInputBuffers) {
  struct Case {
    int type;
    uint32_t attributes;
    std::vector<int> strips;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> firstIndexOfSecond;  // x of the second batch's first two positions
  };
  // A batch holds 28 vertices here, or 17 for sprites. A triangle strip of 29 sends 28, then
  // repeats 26 and 27 before vertex 28, so the second batch has 3. The fan of 30 sends 0 and 27
  // again before 28 and 29, which makes 4. In the last case each strip has a batch of its own and
  // nothing is carried between strips.
  const Case cases[] = {
      {4, 0, {28}, {28}, {}},
      {4, 0, {29}, {28, 3}, {26, 27}},
      {4, 0x10000, {18}, {17, 1}, {17}},         // sprites: batch 17, nothing carried
      {5, 0, {30}, {28, 4}, {0, 27}},            // a fan keeps its first vertex
      {2, 0, {30}, {28, 3}, {27, 28}},           // line strip carries one
      {4, 0, {5, 6, 7, 8}, {5, 6, 7, 8}, {0, 1}},
  };
  for (const Case& k : cases) {
    g_qlInternal_compilingVertexSetAttributes = k.attributes;
    std::vector<uint16_t> strips;
    for (int length : k.strips) {
      const std::vector<uint16_t> s = Strip(length);
      // Strips are laid end to end, each behind its own length.
      strips.insert(strips.end(), s.begin(), s.end());
    }
    const std::vector<Packet> p = Compile(k.type, strips);
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ(0x60000000u, p[0].tag & 0xF0000000u);  // a permanent packet returns
    std::vector<uint32_t> counts;
    for (const Batch& b : p[0].batches) {
      counts.push_back(b.count);
      EXPECT_EQ(0x8000u, b.count & 0x8000u);
    }
    // Bit 15 was checked above and is removed so that plain counts are compared.
    for (uint32_t& c : counts) c &= 0x7FFF;
    EXPECT_EQ(k.counts, counts) << k.type;
    // Three input buffers, 272 quadwords apart, are used in turn: 180, 452, 724, and the fourth
    // batch is back at 180.
    for (size_t i = 0; i < p[0].batches.size(); ++i) EXPECT_EQ(180u + 272u * (i % 3), p[0].batches[i].base);
    if (!k.firstIndexOfSecond.empty()) {
      const Unpacked& pos = p[0].batches[1].unpacks[1];
      // Positions are unpacked as three words each, so vertex i's x is at 3 * i.
      for (size_t i = 0; i < k.firstIndexOfSecond.size(); ++i) EXPECT_EQ(float(k.firstIndexOfSecond[i]), F(pos.data[3 * i])) << k.type;
    }
  }
}

TEST_F(CompilerTest, BatchUnpacksFollowTheVertexLayout) {
  const std::vector<Packet> p = Compile(4, Strip(4));
  const Batch& b = p[0].batches[0];
  ASSERT_EQ(4u, b.unpacks.size());
  // The code's low ten bits are the address and bits 16 to 23 the number of vectors: 0x600100B4
  // puts one word at 0xB4, which is 180. Texture coordinates, colours and positions lie one
  // quadword apart within a vertex.
  EXPECT_EQ(0x600100B4u, b.unpacks[0].code);  // S-32 count at 180
  EXPECT_EQ(0x680400B7u, b.unpacks[1].code);  // V3-32 positions at b + 3
  EXPECT_EQ(0x6F0440B6u, b.unpacks[2].code);  // V4-5 unsigned colours at b + 2
  EXPECT_EQ(0x740400B5u, b.unpacks[3].code);  // masked V2-32 texture coordinates at b + 1
  // 0.5, 0.25, 1.0, 1.0 -> 64, 32, 128 (top five bits) and alpha's top bit.
  const uint16_t c16 = uint16_t(8 | 4 << 5 | 16 << 10 | 1 << 15);
  // Two 16-bit colours share a word, so the equal colours of vertices 0 and 1 give the same half
  // twice, and four colours fit in two words. The channels 64, 32 and 128 lose their low three
  // bits and become 8, 4 and 16.
  EXPECT_EQ(uint32_t(c16) | uint32_t(c16) << 16, b.unpacks[2].data[0]);
  EXPECT_EQ(2u, b.unpacks[2].data.size());
  EXPECT_EQ(-11.0f + 10.2f, F(b.unpacks[3].data[0]));
}

TEST_F(CompilerTest, TextureCoordinatesAreRecentredByWholeNumbers) {
  struct Case {
    float s0, s1;
    float offset;
  };
  // The offset is the whole number near the middle of the range, negated. For 10.2 and 12.6 the
  // middle is 11.4, so -11 is added and they become -0.8 and 1.6. A whole-number shift leaves a
  // repeating texture looking the same. A range already round zero isn't moved.
  for (const Case& k : {Case{10.2f, 12.6f, -11.0f}, Case{-12.6f, -10.2f, 11.0f}, Case{0.2f, 0.4f, 0.0f}}) {
    tex[0].x = k.s0;
    tex[1].x = k.s1;
    const std::vector<Packet> p = Compile(4, Strip(2));
    const std::vector<uint32_t>& t = p[0].batches[0].unpacks[3].data;
    EXPECT_FLOAT_EQ(k.s0 + k.offset, F(t[0]));
    // Coordinates are unpacked in pairs, so t[2] is the second vertex's s.
    EXPECT_FLOAT_EQ(k.s1 + k.offset, F(t[2]));
    EXPECT_FLOAT_EQ(0.5f, F(t[1]));
  }
}

TEST_F(CompilerTest, NormalsOrColoursShareTheSlot) {
  g_ps2VertexColorNukesNormals = false;
  std::vector<Packet> p = Compile(4, Strip(5), true, true);
  const Unpacked& n = p[0].batches[0].unpacks[2];
  // Normals are sent in groups of four, turned on their side: a quadword of x values, then y, z
  // and w. Five vertices need two groups, hence 8 quadwords. Words 0 to 3 are x for vertices 0 to
  // 3, and the second group starts at word 16 with vertex 4.
  EXPECT_EQ(0x6C0800B6u, n.code);  // twiddled: 8 quadwords for 5 vertices
  EXPECT_EQ(0.0f, F(n.data[0]));
  EXPECT_EQ(3.0f, F(n.data[3]));
  EXPECT_EQ(0.5f, F(n.data[4]));
  // The w row is 1 although the source normals hold 0 there, so it is filled in by the compiler.
  EXPECT_EQ(1.0f, F(n.data[12]));
  EXPECT_EQ(4.0f, F(n.data[16]));
  EXPECT_EQ(0.0f, F(n.data[17]));  // missing vertices use vertex 0
  g_ps2VertexColorNukesNormals = true;
  p = Compile(4, Strip(5), true, true);
  // With the flag set, the same call sends five packed colours to the same address, 0xB6, and no
  // normals.
  EXPECT_EQ(0x6F0540B6u, p[0].batches[0].unpacks[2].code);
}

TEST_F(CompilerTest, RecordColoursAreHalvedWithRedAndBlueSwapped) {
  g_ps2Use32BitVertexColour = true;
  qlMicrocodeClientTemp client(4, true, false);
  qlPrimitiveVertex v[3] = {{0, 0, 0, 0xFF204060u, 0, 0}, {1, 0, 0, 0xFF204060u, 0, 0}, {0, 1, 0, 0xFF204060u, 0, 0}};
  client.SetPrimitiveVertices(v, 3);
  // Takes whatever the set-up wrote, so that the next call returns the words of the render alone.
  Words();
  client.RenderPrimitive();
  std::vector<uint32_t> w = Words();
  ASSERT_GT(w.size(), 4u);
  // An empty continue tag whose spare words carry two VIF codes: MSCAL, which starts the renderer
  // program, and FLUSH, which waits for it. The vertex packet follows, so the walk below begins at
  // word 4.
  EXPECT_EQ((std::vector<uint32_t>{0x10000000u, 0, 0x14000000u | uint32_t(rendererMicrocode), 0x11000000u}),
            std::vector<uint32_t>(w.begin(), w.begin() + 4));
  const std::vector<Packet> p = Walk(w.data() + 4, w.size() - 4);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(0x10000000u, p[0].tag & 0xF0000000u);  // the frame's packet goes on
  const Unpacked& c = p[0].batches[0].unpacks[2];
  EXPECT_EQ(0x6E0340B6u, c.code);
  // 0xFF204060 has red 0x20, green 0x40 and blue 0x60. Halved they are 0x10, 0x20 and 0x30, alpha
  // 0xFF becomes 0x7F, and red ends in the low byte: 0x7F302010.
  EXPECT_EQ(0x7F302010u, c.data[0]);
}

TEST_F(CompilerTest, TemporaryStripsCollectIndicesAndFlatColours) {
  qlMicrocodeClientTemp client(4, false, true);
  client.StartPrimitive();
  for (int i = 0; i < 3; ++i) {
    // The first vertex is white and the others black, so a colour taken from the wrong vertex
    // shows up.
    const qlPrimitiveVertex v = {float(i), 0, 0, i == 0 ? 0xFFFFFFFFu : 0xFF000000u, 0, 0};
    client.AddVertex(&v);
  }
  client.EndPrimitive();
  Words();
  client.PostRender();
  const std::vector<uint32_t> w = Words();
  const std::vector<Packet> p = Walk(w.data(), w.size());
  ASSERT_EQ(1u, p[0].batches.size());
  EXPECT_EQ(0x8003u, p[0].batches[0].count);
  const Unpacked& c = p[0].batches[0].unpacks[2];
  // With two colours to a word, the low halves are vertices 0 and 2. Vertex 2 was added black, so
  // they match only if it took the first vertex's colour.
  EXPECT_EQ(c.data[0] & 0xFFFF, c.data[1] & 0xFFFF);  // all three take the first vertex's white
  EXPECT_EQ(0x680300B5u, p[0].batches[0].unpacks[3].code);  // fixed texture values
  EXPECT_FATAL(
      {
        qlMicrocodeClientTemp t(3, false, false);
        const qlPrimitiveVertex v = {};
        for (int i = 0; i < 1024; ++i) t.AddVertex(&v);
      },
      "Early Error! index count exceeds max");
}

TEST_F(CompilerTest, OverrunsStopBeforeWriting) {
  // The buffer holds 64 words, too few for ten vertices. The message names 65, the first word that
  // would not fit, so the stop comes before the write past the end.
  EXPECT_FATAL(
      {
        qlMicrocodeClientTemp c(4, true, false);
        std::vector<uint16_t> s = Strip(10);
        uint32_t* buffer = static_cast<uint32_t*>(zorInternal_OperatorNew(64 * 4));
        c.SetSourceVertexCount(64);
        c.AddStripVerts(buffer, 64, s.data(), int(s.size()), 1, nullptr, positions, colours, nullptr, tex, nullptr,
                        false);
      },
      "ERROR - Estimate DrawListSize too small! \\(65 > 64");
  // The list is one strip of three, and its last index, 70, lies outside the 64 vertices the set
  // is said to have.
  const std::vector<uint16_t> bad = {3, 0, 1, 70};
  EXPECT_FATAL(
      {
        qlMicrocodeClientPermanent c(4, true, false, true, false, bad.data(), 4, 64, 1, positions, colours, nullptr,
                                     tex, nullptr);
      },
      "index 70 of a set of 64 vertices");
}

TEST_F(CompilerTest, RenderCallsTheCompiledPacket) {
  const std::vector<uint16_t> s = Strip(3);
  // The list length is 4: the strip's leading count and its three indices.
  qlMicrocodeClientPermanent c(4, true, false, true, false, s.data(), 4, 64, 1, positions, colours, nullptr, tex,
                               nullptr);
  uint8_t record[32];
  c.WriteRecord(record);
  EXPECT_EQ(4, record[0]);
  EXPECT_EQ(28, record[8]);
  EXPECT_EQ(0, record[28]);
  Words();
  c.Render();
  const std::vector<uint32_t> w = Words();
  // A call tag holds the compiled packet's address and doesn't copy its contents, and the return
  // tag at the packet's head leads back here. The client must therefore live as long as the list
  // that calls it.
  EXPECT_EQ((std::vector<uint32_t>{0x50000000u, GetAddressForDMA(c.GetDataPacket()),
                                   0x14000000u | uint32_t(rendererMicrocode), 0x11000000u}),
            w);
}

}  // namespace

namespace {

TEST(MicrocodeDescriptionTest, DescriptionsAreReadOrRefusedByLine) {
  qlMicrocodeClientDescription d;
  zorString error;
  const char good[] = "# two\ntype 2\nflags colours\nvertex 0 0 0\nvertex 1 2 3 0.5 0.5 0.5 1 0.25 0.75\nstrip 0 1\n";
  // sizeof counts the literal's closing zero, which is not part of the text.
  ASSERT_TRUE(qlParseMicrocodeClientDescription(good, sizeof(good) - 1, &d, &error)) << error.c_str();
  EXPECT_EQ(2, d.type);
  EXPECT_TRUE(d.colours);
  // The parsed strips have the form the compiler takes, with the length 2 ahead of the indices 0
  // and 1.
  EXPECT_EQ((std::vector<uint16_t>{2, 0, 1}), d.strips);
  // A vertex line takes a position, then four colour values, then two texture coordinates; the
  // last number is vertex 1's t.
  EXPECT_EQ(0.75f, d.texCoordArray[1].y);
  struct Case {
    const char* text;
    const char* error;
  };
  const Case refused[] = {{"type 7\n", "line 1: type takes one number 0-6"},
                          {"vertex 0 0\n", "line 1: vertex takes 3, 7 or 9 numbers"},
                          {"\nflags shiny\n", "line 2: flags are texcoords, colours and normals"},
                          {"vertex 0 0 0\nstrip 0 1\n", "strip index 1 names no vertex (1 vertices)"},
                          {"vertex 0 0 0\n", "no strip"},
                          {"normal 0 0 1\n", "line 1: a normal before any vertex"},
                          {"draw\n", "line 1: unknown statement"},
                          {"vertex 0 0 0 1 1 2.3e26 1\n", "line 1: a vertex colour value is not from 0 to 1"}};
  for (const Case& c : refused) {
    EXPECT_FALSE(qlParseMicrocodeClientDescription(c.text, std::strlen(c.text), &d, &error)) << c.text;
    EXPECT_STREQ(c.error, error.c_str());
  }
}

TEST(MicrocodeDescriptionTest, Z8toolPrintsTheThirtyVertexStripAsTwoBatches) {
  const std::string tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
  // Checked first so that a missing tool gives a clear message and not an empty output that fails
  // every search.
  if (access(tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  const std::string input = std::string(Z8_TEST_DIR) + "/data/strip30.txt";
  FILE* p = popen((tool + " vu1-packet " + input).c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // pclose returns the wait status, and zero means the tool exited normally with code 0.
  EXPECT_EQ(0, pclose(p));
  EXPECT_NE(std::string::npos, out.find("dma ret qwc"));
  EXPECT_NE(std::string::npos, out.find("  batch 1: input buffer 180\n"));
  // The second batch uses the next buffer, 180 + 272 = 452. It holds vertices 26 and 27 again and
  // then 28 and 29, four in all.
  EXPECT_NE(std::string::npos, out.find("  batch 2: input buffer 452\n"));
  EXPECT_NE(std::string::npos, out.find("      vertices 28 end 1\n"));
  EXPECT_NE(std::string::npos, out.find("      vertices 4 end 1\n"));
  EXPECT_NE(std::string::npos, out.find("UNPACK V4-5 unsigned num 28 addr 182"));
  // Register descriptors are read from the low digit up: 2 is the texture coordinate, 1 the colour
  // and 4 the position, three registers for each vertex.
  EXPECT_NE(std::string::npos, out.find("giftag nloop 5 eop 1 pre 1 prim 0x05d nreg 3 regs 0x412"));
  EXPECT_NE(std::string::npos, out.find("2 batches,"));
  EXPECT_NE(std::string::npos, out.find("estimate 1144 words"));
  // The status keeps the exit code in bits 8 to 15, so 2 << 8 means code 2, for a missing
  // argument, and the next line expects code 1 for a file that can't be opened.
  EXPECT_EQ(2 << 8, std::system((tool + " vu1-packet 2>/dev/null").c_str()));
  EXPECT_EQ(1 << 8, std::system((tool + " vu1-packet /nonexistent/strip.txt 2>/dev/null").c_str()));
}

}  // namespace

namespace {

// The device's part: the start-set operations.
struct ImmediatePrimitive : qlMicrocodePrimitive {
  // The base class leaves it to the device to say which primitive a set holds; 6 and 4 are the
  // same type numbers the compiler takes for sprites and triangle strips.
  void PrimitiveStartSpriteSet() override { PrimitiveStart(6); }
  void PrimitiveStartTriStripSet() override { PrimitiveStart(4); }
};

TEST_F(CompilerTest, ImmediateStripsAndSpritesFillBatchesOfTheirGroups) {
  ImmediatePrimitive p;
  Words();
  p.PrimitiveStartTriStripSet();
  p.PrimitiveStartTriStrip();
  // Thirty vertices are two more than a batch holds, so the strip has to be split while it is
  // being added.
  for (int i = 0; i < 30; ++i) p.PrimitiveAddTriStripVertex(float(i), 0, 0, 0xFF204060u, 0.5f, 0.25f);
  p.PrimitiveStartTriStrip();  // an empty strip adds no batch
  p.PrimitiveEndTriStripSet();
  std::vector<uint32_t> w = Words();
  std::vector<Packet> packets = Walk(w.data(), w.size());
  ASSERT_EQ(2u, packets.size());  // the strips, then SCANMSK back to 0
  // After the tag's first two words come the program start, the flush, an unpack cycle of one to
  // one, a filler word, and the unpack of the GIF tag to address 1022. In the tag's second word
  // 0x5C << 15 joins bit 15 of the constant to make primitive 0x5D, the value the tool prints.
  EXPECT_EQ((std::vector<uint32_t>{0x14000000u | uint32_t(rendererMicrocode), 0x11000000u, 0x01000101u, 0,
                                   0x6C0203FEu, 0x8005u, 0x5Cu << 15 | 0x3000C000u}),
            std::vector<uint32_t>(w.begin() + 2, w.begin() + 9));
  const std::vector<Batch>& b = packets[0].batches;
  ASSERT_EQ(2u, b.size());
  EXPECT_EQ(0x801Cu, b[0].count);
  EXPECT_EQ(0x8004u, b[1].count);
  EXPECT_EQ(452u, b[1].base);
  // Immediate vertices are written in groups of four, each group with its own position, colour and
  // texture unpacks. That is why unpack 4 is already the next group's positions, at 0xB7 + 4 * 3 =
  // 0xC3.
  EXPECT_EQ(0x680400B7u, b[0].unpacks[1].code);  // group 1 positions at b + 3
  EXPECT_EQ(0x6E0440B6u, b[0].unpacks[2].code);
  EXPECT_EQ(0x7F302010u, b[0].unpacks[2].data[0]);
  EXPECT_EQ(0x740400B5u, b[0].unpacks[3].code);
  EXPECT_EQ(0x680400C3u, b[0].unpacks[4].code);  // group 2, twelve quadwords on
  EXPECT_EQ(26.0f, F(b[1].unpacks[1].data[0]));  // carried: 26, 27, then 28, 29
  // Word 9 is the x of the batch's fourth vertex, 29.
  EXPECT_EQ(29.0f, F(b[1].unpacks[1].data[9]));

  p.PrimitiveStartSpriteSet();
  // Sprites go in groups of eight, and two groups fill a batch. The seventeenth sprite therefore
  // starts a second batch, with nothing carried over.
  for (int i = 0; i < 17; ++i) p.PrimitiveAddSpriteVertex(float(i), 1, 2, 0xFFFFFFFFu, 4.0f);
  p.PrimitiveEndSpriteSet();
  w = Words();
  packets = Walk(w.data(), w.size());
  ASSERT_EQ(1u, packets.size());
  ASSERT_EQ(2u, packets[0].batches.size());
  EXPECT_EQ(0x8010u, packets[0].batches[0].count);
  EXPECT_EQ(0x8001u, packets[0].batches[1].count);
  EXPECT_EQ(0x700800B5u, packets[0].batches[0].unpacks[3].code);  // masked S-32 sizes
  // Eight vertices of three quadwords put the second group at 0xB7 + 24 = 0xCF.
  EXPECT_EQ(0x680800CFu, packets[0].batches[0].unpacks[4].code);  // second group, 24 quadwords on
  EXPECT_EQ(16.0f, F(packets[0].batches[1].unpacks[1].data[0]));
}

}  // namespace

namespace {

TEST_F(CompilerTest, SkinnedBatchesCarryBoneSlotsAndWeights) {
  // Two bones (global 9 and 4), records for vertices 1 and 0.
  uint32_t patch[10 + 18] = {2, 9, 4, 0, 0, 0, 0, 0, 0, 2};
  // Word 0 of the patch is the number of bones and word 9 the number of records. A record is nine
  // words, eight weights and then the vertex they belong to, so the two records start at words 10
  // and 19.
  const float w1[8] = {0.25f, 0.75f}, w0[8] = {1.0f, 0.0f};
  std::memcpy(patch + 10, w1, 32);
  patch[18] = 1;
  std::memcpy(patch + 19, w0, 32);
  patch[27] = 0;
  // The position in this table is the local slot: global bone 9 is in slot 2 and global bone 4 in
  // slot 0.
  const int mapping[3] = {4, 7, 9};
  g_quenvarInternal_currentMeshEnvelopeBeingCompiled = patch;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = mapping;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount = 3;
  const std::vector<Packet> p = Compile(4, Strip(3), true, false);
  // The globals point at local arrays, so they are cleared before the first check can leave the
  // test.
  g_quenvarInternal_currentMeshEnvelopeBeingCompiled = nullptr;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = nullptr;
  const Batch& b = p[0].batches[0];
  const Unpacked& weights = b.unpacks.back();
  EXPECT_EQ(0x6C0800B4u + 3 * 3 + 10, weights.code);  // 2n + 2 quadwords at b + 3n + 10
  // The header is the number of bones and then each bone's slot times four: bone 9 in slot 2 gives
  // 8, and bone 4 in slot 0 gives 0.
  EXPECT_EQ((std::vector<uint32_t>{2, 8, 0, 0, 0, 0, 0, 0}), std::vector<uint32_t>(weights.data.begin(), weights.data.begin() + 8));
  // After two quadwords of header each vertex has two quadwords of weights, in batch order. Vertex
  // 0 is therefore at word 8 and vertex 1 at word 16, although the patch lists them the other way
  // round.
  EXPECT_EQ(1.0f, F(weights.data[8]));   // vertex 0
  EXPECT_EQ(0.25f, F(weights.data[16]));  // vertex 1
  EXPECT_EQ(0.75f, F(weights.data[17]));
  EXPECT_EQ(0u, weights.data[24]);  // vertex 2 has no record
}


TEST_F(CompilerTest, TweenBatchesCarryTargetMinusBase) {
  // Key shapes differ from the client's own arrays: the keys are what is sent.
  std::vector<mlVector3D> from(64), to(64), nFrom(64), nTo(64);
  for (int i = 0; i < 64; ++i) {
    // x again names the vertex, and the differences are the same for all vertices: (0.5, 2, -1)
    // for positions and (0, 1, -1) for normals.
    from[size_t(i)] = mlVector3D(float(i), 1.0f, 0.0f);
    to[size_t(i)] = mlVector3D(float(i) + 0.5f, 3.0f, -1.0f);
    nFrom[size_t(i)] = mlVector3D(0.0f, 0.0f, 1.0f);
    nTo[size_t(i)] = mlVector3D(0.0f, 1.0f, 0.0f);
  }
  const qlMeshVertexTweenDeviceInfo tween = {from.data(), nFrom.data(), to.data(), nTo.data(), 64};
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = &tween;
  const std::vector<Packet> withNormals = Compile(4, Strip(22), true, false);
  const std::vector<Packet> withColours = Compile(4, Strip(3), false, true);
  // Bit 0x20000 marks direct normals, which are sent as plain vectors and not turned on their
  // side.
  g_qlInternal_compilingVertexSetAttributes = 0x20000;
  const std::vector<Packet> direct = Compile(4, Strip(3), true, false);
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = nullptr;

  ASSERT_EQ(2u, withNormals[0].batches.size());  // 20 a batch, then 2 carried + 2
  EXPECT_EQ(0x8014u, withNormals[0].batches[0].count);
  EXPECT_EQ(0x8004u, withNormals[0].batches[1].count);
  const Batch& b = withNormals[0].batches[0];
  // Header, base positions at b + 3, differences at b + 63, normals at b + 2
  // and b + 62 (transposed, w 1 and 0), texture coordinates.
  ASSERT_EQ(6u, b.unpacks.size());
  EXPECT_EQ(0x681400B7u, b.unpacks[1].code);
  // The differences mirror the base layout 60 quadwords further on, the room that 20 vertices of
  // three quadwords take. That smaller batch is why 22 vertices already need two.
  EXPECT_EQ(0x681400B4u + 63, b.unpacks[2].code);
  EXPECT_EQ(0x6C1400B6u, b.unpacks[3].code);
  EXPECT_EQ(0x6C1400B4u + 62, b.unpacks[4].code);
  EXPECT_EQ(5.0f, F(b.unpacks[1].data[15]));   // vertex 5's x
  EXPECT_EQ(0.5f, F(b.unpacks[2].data[15]));   // and its difference
  EXPECT_EQ(2.0f, F(b.unpacks[2].data[16]));
  EXPECT_EQ(-1.0f, F(b.unpacks[2].data[17]));
  EXPECT_EQ(1.0f, F(b.unpacks[3].data[8]));    // z row of the first four normals
  EXPECT_EQ(1.0f, F(b.unpacks[3].data[12]));   // w row
  EXPECT_EQ(1.0f, F(b.unpacks[4].data[4]));    // y difference
  EXPECT_EQ(-1.0f, F(b.unpacks[4].data[8]));   // z difference
  EXPECT_EQ(0.0f, F(b.unpacks[4].data[12]));   // w row of the differences
  EXPECT_EQ(18.0f, F(withNormals[0].batches[1].unpacks[1].data[0]));  // 18 and 19 carried

  // Colours share the slot the program blends: their differences are zero.
  const Batch& c = withColours[0].batches[0];
  ASSERT_EQ(6u, c.unpacks.size());
  EXPECT_EQ(0x6F0340B6u, c.unpacks[3].code);
  EXPECT_EQ(0x6F0340B4u + 62, c.unpacks[4].code);
  // Three 16-bit colours fill two words, and both have to be zero so that blending leaves the
  // colours alone.
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), c.unpacks[4].data);

  const Batch& d = direct[0].batches[0];
  EXPECT_EQ(0x680300B6u, d.unpacks[3].code);
  EXPECT_EQ(0x680300B4u + 62, d.unpacks[4].code);
  // Sent directly, vertex 0's difference (0, 1, -1) lies in words 0 to 2, so word 1 is its y.
  EXPECT_EQ(1.0f, F(d.unpacks[4].data[1]));
}

TEST_F(CompilerTest, TweenKeysShorterThanTheSetAreFatal) {
  std::vector<mlVector3D> k(4);
  const qlMeshVertexTweenDeviceInfo tween = {k.data(), k.data(), k.data(), k.data(), 4};
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = &tween;
  // The strip uses just vertices 0 to 2, which the four keys would cover. It is still refused,
  // because the key count is compared with the set's 64 vertices and not with the indices in use.
  EXPECT_FATAL(Compile(4, Strip(3), true, false), "tween keys of 4 vertices for a set of 64");
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = nullptr;
}

}  // namespace

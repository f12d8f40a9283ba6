// z8tool vu1-packet: compiles a hand-written strip description
// (QL_MicrocodeClientDescription.h gives the form) with the permanent
// microcode client and prints the packet decoded: DMA tags, VIF codes,
// unpack formats and VU1 addresses, GIF tags and batch boundaries. With
// --draw it runs the packet through the VU1 programs and the host GS and
// writes the picture instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_MicrocodeClientDescription.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "platform/gs/gs_png.h"
#include "environment/RE_Rain.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "racerender/RE_Shaders.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Gives the microcode client its packet memory from the engine's heap. The alignment type is
// ignored, which does for a packet that is only read back and printed. The object must outlive
// each client that allocates through it.
class HeapDMAMemory : public qlPS2_DMAMemAllocator {
public:
  uint32_t *AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    // Asks for at least one word, so a count of zero or less still gives a real block. Words are 4
    // bytes.
    return static_cast<uint32_t *>(
        zorInternal_OperatorNew(size_t(words > 0 ? words : 1) * 4));
  }
  void FreeDMAMem(uint32_t *p, qlPS2_DMAMemAlignType) override {
    zorInternal_OperatorDelete(p);
  }
};

// The caller passes the top four bits of the tag. The highest is the interrupt flag, so only the
// lower three choose the name: 0x7 and 0xF both print "end".
const char *TagName(uint32_t id) {
  static const char *const c_names[8] = {"refe", "cnt",  "next", "ref",
                                         "refs", "call", "ret",  "end"};
  return c_names[id & 7];
}

// The low four bits are the format: two for the number of components, two for their width. 0x6C
// gives index 12, V4-32. Combinations that are no format print as "?".
const char *UnpackFormat(uint32_t cmd) {
  static const char *const c_names[16] = {
      "S-32",  "S-16",  "S-8",  "?", "V2-32", "V2-16", "V2-8", "?",
      "V3-32", "V3-16", "V3-8", "?", "V4-32", "V4-16", "V4-8", "V4-5"};
  return c_names[cmd & 0xF];
}

// Length of the data behind an UNPACK code, in words. A num of 0 stands for 256 vectors. V3-16
// takes 3 * 16 / 8 = 6 bytes a vector, so three of them are 18 bytes, rounded up to 5 words. Width
// code 3 is the packed 16-bit colour, 2 bytes in all.
uint32_t UnpackWords(uint32_t code) {
  const uint32_t cmd = code >> 24 & 0x7F, vn = cmd >> 2 & 3, vl = cmd & 3;
  uint32_t num = code >> 16 & 0xFF;
  if (num == 0)
    num = 256;
  const uint32_t bytes = vl == 3 ? 2 : (vn + 1) * (32u >> vl) / 8;
  return (num * bytes + 3) / 4;
}

// `q` points to the four words of a tag. The fields are printed raw, so nreg 0 means sixteen
// registers, and only q[2], the first eight register descriptors, is shown.
void PrintGifTag(const uint32_t *q) {
  const uint64_t lo = uint64_t(q[0]) | uint64_t(q[1]) << 32;
  std::printf(
      "      giftag nloop %u eop %u pre %u prim 0x%03x nreg %u regs 0x%x\n",
      unsigned(lo & 0x7FFF), unsigned(lo >> 15 & 1), unsigned(lo >> 46 & 1),
      unsigned(lo >> 47 & 0x7FF), unsigned(lo >> 60 & 0xF), q[2]);
}

// One DMA packet's VIF codes from word `i` to `end`.
void PrintCodes(const uint32_t *w, size_t i, size_t end, int *batch) {
  // `i` steps over each code together with its data; a wrong length would make data words print as
  // codes. `batch` is the caller's counter, so the numbers run on from one DMA packet to the next.
  while (i < end) {
    const uint32_t code = w[i++];
    // The mask drops bit 31, the interrupt flag, which would otherwise hide the command.
    const uint32_t cmd = code >> 24 & 0x7F;
    if (cmd >= 0x60) {
      const uint32_t n = code >> 16 & 0xFF, addr = code & 0x3FF;
      std::printf("    UNPACK %s%s%s num %u addr %u%s\n", UnpackFormat(cmd),
                  cmd & 0x10 ? " masked" : "", code & 0x4000 ? " unsigned" : "",
                  n, addr, code & 0x8000 ? " +TOPS" : "");
      const uint32_t words = UnpackWords(code);
      // Checked before any data is read, so the lines below stay within the packet.
      if (i + words > end) {
        std::printf("    (unpack data runs past the packet)\n");
        return;
      }
      // V4-32 data sent to address 1020 or above, the last four quadwords of VU1 memory, is shown
      // as GIF tags, four words each.
      if ((cmd & 0xF) == 0xC && addr >= 1020)
        for (uint32_t k = 0; k < n; ++k)
          PrintGifTag(w + i + 4 * k);
      // A single unmasked S-32 word is read as the batch's vertex count with an end flag in bit
      // 15: 0x8018 prints vertices 24 end 1.
      if ((cmd & 0x1F) == 0 && n == 1)
        std::printf("      vertices %u end %u\n", w[i] & 0x7FFF,
                    w[i] >> 15 & 1);
      i += words;
      continue;
    }
    switch (cmd) {
    case 0x00:
      std::printf("    NOP\n");
      break;
    case 0x01:
      std::printf("    STCYCL cl %u wl %u\n", code & 0xFF, code >> 8 & 0xFF);
      break;
    case 0x04:
      // An ITOP code is taken as the start of a batch, so the counter goes up here and the first
      // batch is number 1.
      std::printf("  batch %d: input buffer %u\n", ++*batch, code & 0x3FF);
      std::printf("    ITOP %u\n", code & 0x3FF);
      break;
    case 0x10:
      std::printf("    FLUSHE\n");
      break;
    case 0x11:
      std::printf("    FLUSH\n");
      break;
    case 0x13:
      std::printf("    FLUSHA\n");
      break;
    case 0x14:
      std::printf("    MSCAL %u\n", code & 0xFFFF);
      break;
    case 0x17:
      std::printf("    MSCNT\n");
      break;
    case 0x20:
      // The mask is the word after the code, which must be stepped over too. At the end of the
      // packet 0 is printed in its place.
      std::printf("    STMASK 0x%08x\n", i < end ? w[i] : 0);
      i += 1;
      break;
    case 0x30:
      std::printf("    STROW\n");
      // Skips the four row values that follow the code.
      i += 4;
      break;
    case 0x50: {
      const uint32_t qw = code & 0xFFFF;
      std::printf("    DIRECT %u\n", qw);
      // Only the tag at the head of the data is printed, and only if all its four words are there;
      // the rest is skipped by quadword count.
      if (qw && i + 4 <= end)
        PrintGifTag(w + i);
      i += 4 * qw;
      break;
    }
    default:
      std::printf("    code 0x%08x\n", code);
      break;
    }
  }
}

struct DrawOptions {
  const char *out = nullptr;
  // These pointers borrow from the strings in the caller's `names`, which must stay unchanged
  // until the drawing is done.
  std::vector<const char *> chain;
  bool clip = false;
  int size = 64;
  float at[3] = {0, 0, 0};
  // --rain-patch X,Y,Z,DX,DY,DZ: a streak from (X, Y, Z) moved by D, drawn
  // with the description as the rain's point cloud.
  std::vector<mlVector4D> rainFrom, rainTo;
  // No option sets this, so each streak is drawn with 128.
  float rainAlpha = 128.0f;
};

// "A,B,C" into pieces (the string is kept by the caller).
std::vector<std::string> Split(const char *s) {
  // Starts with one empty piece, so an empty string gives one piece and "a,,b" gives three.
  // Callers refuse empty pieces where they want numbers.
  std::vector<std::string> out(1);
  for (; *s; ++s) {
    if (*s == ',')
      out.emplace_back();
    else
      out.back() += *s;
  }
  return out;
}

// Reads the words after the file name. An option that needs a value but stands last falls through
// to the final else and is refused like an unknown one.
bool ParseOptions(int argc, char **argv, DrawOptions *o,
                  std::vector<std::string> *names) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--draw" && more) {
      o->out = argv[++i];
    } else if (a == "--chain" && more) {
      *names = Split(argv[++i]);
    } else if (a == "--clip") {
      o->clip = true;
    } else if (a == "--size" && more) {
      char *end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 8 || v > 256)
        return false;
      o->size = int(v);
    } else if (a == "--rain-patch" && more) {
      const std::vector<std::string> p = Split(argv[++i]);
      float v[6];
      // The option may be repeated, and each use adds one streak, up to 64.
      if (p.size() != 6 || o->rainFrom.size() >= 64)
        return false;
      for (int k = 0; k < 6; ++k) {
        char *end = nullptr;
        v[k] = std::strtof(p[size_t(k)].c_str(), &end);
        // An empty piece has to be tested on its own, because strtof leaves `end` at its
        // terminator and it would pass as 0.
        if (*end || p[size_t(k)].empty())
          return false;
      }
      o->rainFrom.emplace_back(v[0], v[1], v[2], 1.0f);
      // The last three numbers are a movement, not a point: 1,2,3,0,-5,0 runs from (1, 2, 3) to
      // (1, -3, 3).
      o->rainTo.emplace_back(v[0] + v[3], v[1] + v[4], v[2] + v[5], 1.0f);
    } else if (a == "--at" && more) {
      const std::vector<std::string> p = Split(argv[++i]);
      if (p.size() != 3)
        return false;
      for (int k = 0; k < 3; ++k) {
        char *end = nullptr;
        o->at[k] = std::strtof(p[size_t(k)].c_str(), &end);
        if (*end || p[size_t(k)].empty())
          return false;
      }
    } else {
      return false;
    }
  }
  if (names->empty())
    names->push_back("DefaultTransformClip");
  if (names->size() > 4)
    return false;
  // Taken only now that the list is complete, since adding a name could move the strings and leave
  // the pointers dangling.
  for (const std::string &n : *names)
    o->chain.push_back(n.c_str());
  // The other options only make sense for a picture, so without --draw nothing but the file name
  // is accepted.
  return o->out != nullptr || argc == 2;
}

int Draw(const qlMicrocodeClientDescription &d, const DrawOptions &o) {
  int status = 0;
  {
    qlVU1Preview preview(o.size);
    reRegisterRaceShaders();  // the chain may name the race's stages too
    reRegisterRainShader();
    // All the names are looked up before the chain is set, so an unknown one ends in a message.
    // This comes after the race and rain shaders are registered, or theirs would not be found.
    for (const char *name : o.chain)
      if (!qlxMicrocodeShaderManager::FindShaderByStandardName(name)) {
        std::fprintf(stderr, "vu1-packet: no shader named %s\n", name);
        return 1;
      }
    mlMatrix4x4 model = mlMatrix4x4Identity;
    // The offset goes in the fourth row, where this matrix form keeps its translation.
    model[3] = mlVector4D(o.at[0], o.at[1], o.at[2], 1.0f);
    preview.SetChain(o.chain, o.clip, model);
    // A global that the client is compiled under. It must be set before the client is built, and
    // it goes back to 0 after the block has destroyed the client.
    g_qlInternal_compilingVertexSetAttributes = d.attributes;
    {
      qlMicrocodeClientPermanent client(
          d.type, d.texCoords, d.normals, d.colours, false, d.strips.data(),
          int(d.strips.size()), int(d.positions.size()), 1,
          d.positions.data(), d.colourArray.data(), d.normalArray.data(),
          d.texCoordArray.data(), nullptr);
      if (o.rainFrom.empty()) {
        preview.Draw(client);
      } else {
        // The streaks' last frame seen as this one: the previous matrix is
        // the current one.
        mlMatrix4x4 modelToClip;
        mlMatrixMultiply(modelToClip, g_ps2TransformState[4], g_model2ToCamera2);
        // Every entry gets the same matrix, so the streaks' length comes from D alone and not from
        // a moving camera.
        for (mlMatrix4x4 &m : reShader_Rain::s_modelToClipViaCamera2list)
          m = modelToClip;
        reShader_Rain::RenderRainPatches(1, int(o.rainFrom.size()), o.rainFrom.data(), o.rainTo.data(), &client,
                                         reRainStreaks::s_fadeDistance, o.rainAlpha);
      }
      const std::vector<uint32_t> px = preview.Finish();
      if (!gsPngWrite(o.out, px.data(), o.size, o.size)) {
        std::fprintf(stderr, "vu1-packet: cannot write %s\n", o.out);
        status = 1;
      }
    }
    g_qlInternal_compilingVertexSetAttributes = 0;
  }
  return status;
}

int runVu1Packet(int argc, char **argv) {
  DrawOptions options;
  std::vector<std::string> names;
  if (argc < 2 || !ParseOptions(argc, argv, &options, &names))
    return z8ToolUsage("vu1-packet");
  std::FILE *f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "vu1-packet: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0 &&
         text.size() < (1u << 20))
    text.append(buffer, n);
  std::fclose(f);
  qlMicrocodeClientDescription d;
  zorString error;
  if (!qlParseMicrocodeClientDescription(text.data(), text.size(), &d,
                                         &error)) {
    std::fprintf(stderr, "vu1-packet: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Comes before both paths because each of them builds a client.
  zorMemoryManager_Startup();
  if (options.out)
    return Draw(d, options);
  HeapDMAMemory memory;
  // `memory` is declared outside the client's block, so it is still there when the client is
  // destroyed. The pointer is cleared afterwards because `memory` ends with this function.
  qlMicrocodeClient::ms_DMAMemAllocator = &memory;
  g_qlInternal_compilingVertexSetAttributes = d.attributes;
  const int vertices = int(d.positions.size());
  {
    qlMicrocodeClientPermanent client(
        d.type, d.texCoords, d.normals, d.colours, false, d.strips.data(),
        int(d.strips.size()), vertices, 1, d.positions.data(),
        d.colourArray.data(), d.normalArray.data(), d.texCoordArray.data(),
        nullptr);
    // Printed beside the real size at the end, so that the two can be compared.
    const int estimate = client.GetDataPacketSizeEstimateWords(
        vertices, int(d.strips.size()), d.strips.data());
    const uint32_t *w = client.GetDataPacket();
    const size_t words = size_t(client.GetPacketSizeBytes()) / 4;
    std::printf("type %d, batch size %d, %d vertices, %zu strip words\n",
                d.type, client.GetBatchSize(), vertices, d.strips.size());
    int batch = 0;
    // Walks the packet straight through, taking each tag's data to lie right behind it. A qwc of 3
    // makes a step of 4 + 4 * 3 = 16 words.
    for (size_t pos = 0; pos < words;) {
      const uint32_t qwc = w[pos] & 0xFFFF;
      std::printf("dma %s qwc %u\n", TagName(w[pos] >> 28), qwc);
      const size_t end = pos + 4 + 4 * size_t(qwc);
      // The DMA tag fills only the first two words of its quadword; the other two are already VIF
      // codes, hence pos + 2. The end is cut to the packet so a bad count cannot read past it.
      PrintCodes(w, pos + 2, end < words ? end : words, &batch);
      pos = end;
    }
    std::printf("%d batches, %zu words, estimate %d words\n", batch, words,
                estimate);
  }
  qlMicrocodeClient::ms_DMAMemAllocator = nullptr;
  g_qlInternal_compilingVertexSetAttributes = 0;
  return 0;
}

const z8ToolCommand s_vu1Packet(
    "vu1-packet",
    "vu1-packet FILE [--draw OUT.png [--chain NAME,...] [--clip] [--size N] "
    "[--at X,Y,Z] [--rain-patch X,Y,Z,DX,DY,DZ ...]]",
    "compiles a strip description into a VU1 packet and prints it decoded; "
    "--draw runs it through the VU1 programs (chain of standard shader "
    "names, DefaultTransformClip by default) and the GS into a picture; "
    "with --rain-patch (and --chain RainShader) the description is the rain's "
    "point cloud, drawn once for each streak given (from X,Y,Z moved by D)",
    &runVu1Packet);

} // namespace

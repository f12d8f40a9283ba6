// z8tool render: the graphics library and the console device started as the
// game starts them, on the headless GS and the virtual field clock, with the
// device-information overlay on; N frames drawn by the content kinds asked
// for (z8_render.h) and the picture of each, as the read circuits show it,
// written as DIR/frame000.png, frame001.png ...
//
// A frame's display list runs at the next BeginFrame and its picture is shown
// from the one after, so the command runs two more frames, drawn by no
// content, to show the last ones.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/host/pf_options.h"
#include "platform/hostfs/pf_hostfs.h"
#include "tools/z8tool/z8_render.h"
#include "tools/z8tool/z8tool.h"

// Runs the render command from its argument list to its exit code. Content kinds link themselves
// into one static list as they are constructed; Render walks it to parse options and to load the
// kinds that are wanted, then updates and draws those per frame. The context it fills (device,
// scheme, textures, archive, sizes) is what content receives in Load, Update, Draw and Unload.
// Start order matters: memory manager, clock, disc, scene system, fonts, device, then content,
// which is unloaded before the system goes down.
z8RenderContent* z8RenderContent::s_first = nullptr;

// The walk holds the address of a link rather than a node, so an empty list needs no case of its
// own. s_first is constant-initialised, so it is already null when static objects in other
// translation units register.
z8RenderContent::z8RenderContent() : m_next(nullptr) {
  // Appended, so kinds load and draw in registration order.
  z8RenderContent** at = &s_first;
  while (*at) at = &(*at)->m_next;
  *at = this;
}

// Null until the context has a device and the device has a render scheme, so callers must check
// the result.
qlFrameBuffer* z8RenderContext::BackBuffer() const {
  qlRenderScheme* s = device ? device->GetRenderScheme() : nullptr;
  return s ? s->GetFrameBuffer(qlFrameBufferStatus_Back) : nullptr;
}

namespace {

// Positions matter here as well as values: Render passes the index of the matching entry, not the
// size itself, to EncodeDisplayMode. 640x448 gives 4 and 7.
const int c_widths[] = {256, 320, 384, 512, 640};
const int c_heights[] = {224, 240, 256, 320, 352, 384, 416, 448, 480, 512};

int IndexOf(const int* table, int count, int value) {
  for (int i = 0; i < count; ++i)
    if (table[i] == value) return i;
  return -1;
}

// The whole text must be a number within min and max. Empty text is refused separately because
// strtol then leaves end on the terminator, as after a good number. A value too large for long is
// clamped by strtol and fails the range test. *v changes only on success, so defaults survive a
// refusal.
bool ParseRenderInt(const char* text, int min, int max, int* v) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (!*text || *end || n < min || n > max) return false;
  *v = int(n);
  return true;
}

bool ParseSize(const char* text, int* w, int* h) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  // "640x448" splits into "640" and "448"; a second 'x' is left in the height part and refused
  // there as trailing text.
  const std::string a(text, size_t(x - text));
  return ParseRenderInt(a.c_str(), 1, 4096, w) && ParseRenderInt(x + 1, 1, 4096, h);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// build/disc beside build/tools/z8tool, where the build lays out the disc.
std::string DiscBesideTool() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the string is built from the returned length.
  std::string dir(exe, size_t(n));
  // Two cuts remove the file name and its folder: /w/build/tools/z8tool becomes /w/build, and the
  // result is /w/build/disc.
  for (int up = 0; up < 2; ++up) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return std::string();
    dir.erase(slash);
  }
  return dir + "/disc";
}

std::string UsageLine() {
  std::string u = "render [--frames N] [--out DIR] [--size WxH] [--pal] [--disc DIR]";
  // Built when asked for, since the kinds are known only after their static objects have
  // registered.
  for (z8RenderContent* c = z8RenderContent::s_first; c; c = c->m_next) {
    u += ' ';
    u += c->Usage();
  }
  return u + " [host options]";
}

int Usage() {
  std::fprintf(stderr, "usage: z8tool %s\n", UsageLine().c_str());
  return 2;
}

// The command's own options, each content kind's, then the host options.
int Help() {
  std::printf("usage: z8tool render [--frames N] [--out DIR] [--size WxH] [--pal] [--disc DIR] [content options] "
              "[host options]\n\ncontent options (a kind draws when its options are given):\n");
  for (z8RenderContent* c = z8RenderContent::s_first; c; c = c->m_next)
    std::printf("  %-40s %s\n", c->Usage(), c->Help());
  std::printf("\nhost options:\n");
  hostOptionsPrintList(stdout);
  return 0;
}

// The disc as the game sees it: the data root, its game folder and, when
// built, the data archive in it.
bqZipArchive* OpenDisc(const std::string& root) {
  // A null result is not an error: the run goes on without an archive, and deleting the null
  // pointer at the end does nothing.
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  if (!IsDirectory(root + "/Z8_DEMO")) return nullptr;
  bqDirectory::SetRoot(zorString("\\Z8_DEMO\\"));
  struct stat st;
  if (stat((root + "/Z8_DEMO/Z8Data.zip").c_str(), &st) != 0) return nullptr;
  bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  bqZipArchive* archive = new bqZipArchive(zorString("Z8Data.zip"), zorString());
  if (archive->IsArchiveOpen()) return archive;
  delete archive;
  return nullptr;
}

// The picture the read circuits show now; false when it cannot be written.
bool WriteShownPicture(const std::string& dir, int index) {
  // Kept between calls so a long run allocates the 1024 * 1024 pixels once; the compose call is
  // given that capacity.
  static std::vector<uint32_t> px(size_t(1024 * 1024));
  int w = 0, h = 0;
  gsFlush();
  if (!gsComposePicture(px.data(), uint32_t(px.size()), &w, &h)) return false;
  char name[32];
  // Three digits is a minimum: index 7 gives frame007.png and index 1000 gives frame1000.png.
  std::snprintf(name, sizeof name, "/frame%03d.png", index);
  const std::string path = dir + name;
  if (!gsPngWrite(path.c_str(), px.data(), w, h)) {
    std::fprintf(stderr, "render: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

int Render(int argc, char** argv) {
  z8RenderContext c;
  c.out = "render-frames";
  std::string disc;
  bool dataRootGiven = false;
  // Host options are collected behind the program name, so hostOptionsParse receives an ordinary
  // argument vector.
  std::vector<char*> host(1, argv[0]);
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An option that needs a value but stands last matches none of the branches below and falls
    // through to the content kinds and the host parser.
    const bool value = i + 1 < argc;
    if (!std::strcmp(a, "--help")) {
      return Help();
    } else if (!std::strcmp(a, "--frames") && value) {
      if (!ParseRenderInt(argv[++i], 1, 100000, &c.frames)) return Usage();
    } else if (!std::strcmp(a, "--out") && value) {
      c.out = argv[++i];
    } else if (!std::strcmp(a, "--size") && value) {
      if (!ParseSize(argv[++i], &c.width, &c.height)) return Usage();
    } else if (!std::strcmp(a, "--pal")) {
      c.pal = true;
    } else if (!std::strcmp(a, "--disc") && value) {
      disc = argv[++i];
    } else {
      // ParseOption answers with the number of arguments it used, 0 for an option that is not its
      // own, or a negative number for a bad one. The first kind to give a nonzero answer ends the
      // search.
      int took = 0;
      for (z8RenderContent* k = z8RenderContent::s_first; k && took == 0; k = k->m_next)
        took = k->ParseOption(argc, argv, i);
      if (took < 0) return Usage();
      if (took > 0) {
        // The loop adds one itself: an option with one value at i = 3 returns 2, i becomes 4 and
        // the next pass reads 5.
        i += took - 1;
        continue;
      }
      // Only the first 11 characters are compared, so a form with the value attached counts too.
      // The argument still goes to the host parser; the flag just stops the folder beside the tool
      // from taking precedence.
      if (!std::strncmp(a, "--data-root", 11)) dataRootGiven = true;
      host.push_back(argv[i]);
    }
  }
  const char* rest[4];
  int restCount = 0;
  switch (hostOptionsParse(int(host.size()), host.data(), rest, 4, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return Usage();
    case HOST_OPTIONS_OK: break;
  }
  if (restCount != 0) return Usage();
  const int wi = IndexOf(c_widths, 5, c.width), hi = IndexOf(c_heights, 10, c.height);
  if (wi < 0 || hi < 0) {
    std::fprintf(stderr, "render: no display mode of %dx%d (widths 256 320 384 512 640, heights 224 to 512)\n",
                 c.width, c.height);
    return 2;
  }
  if (disc.empty()) {
    const std::string beside = DiscBesideTool();
    // Reached only without --disc. The folder beside the tool wins if it exists and no data root
    // was given; otherwise the host's data root is used.
    disc = !dataRootGiven && IsDirectory(beside) ? beside : pfDataRoot();
  }
  if (!IsDirectory(disc)) {
    std::fprintf(stderr, "render: no disc folder %s\n", disc.c_str());
    return 1;
  }
  c.disc = disc;
  // The result is ignored because mkdir also fails when the folder exists; the test below decides.
  // Only the last path component is made, so parents must exist.
  mkdir(c.out.c_str(), 0777);
  if (!IsDirectory(c.out)) {
    std::fprintf(stderr, "render: cannot make %s\n", c.out.c_str());
    return 1;
  }

  zorMemoryManager_Startup();
  zorMemoryManager::SetPartitionSize(1, 256 * 1024);
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeFieldClockStartup();
  c.archive = OpenDisc(c.disc);

  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  c.textures = new qlTextureArchiveSimple;
  qlxFontManager::Startup("/fonts", true);
  c.device = new qlRenderDevice_PlayStation2;
  // Field modes for the half-height pictures.
  c.device->SetDisplayMode(EncodeDisplayMode(wi, hi, c.pal ? 1 : 0, c.height < 320 ? 1 : 0));
  c.device->Startup();
  c.device->SetTextureRegion(nullptr);  // textures load into the default region
  c.scheme = c.device->GetRenderScheme();
  c.consoleText = c.device->GetConsoleText();
  qlPerformanceManager::SetSwitch(qlPerformanceSwitch_TimingTextRender, true);

  // Holds only kinds whose Load succeeded, so a kind that failed is never unloaded here, while
  // those loaded before it are.
  std::vector<z8RenderContent*> loaded;
  int status = 0;
  for (z8RenderContent* k = z8RenderContent::s_first; k; k = k->m_next) {
    if (!k->Wanted()) continue;
    if (!k->Load(c)) {
      status = 1;
      break;
    }
    loaded.push_back(k);
  }
  // The limit is read afresh on each pass, so lowering c.frames below shortens the run and still
  // leaves the two closing frames.
  for (int frame = 0; status == 0 && frame < c.frames + 2; ++frame) {
    const bool drawn = frame < c.frames;
    if (drawn)
      for (z8RenderContent* k : loaded) k->Update(c, frame);
    c.device->BeginFrame();
    // With --frames 1 the loop runs frames 0, 1 and 2, and frame000.png is written on frame 2.
    if (frame >= 2 && !WriteShownPicture(c.out, frame - 2)) status = 1;
    if (drawn)
      for (z8RenderContent* k : loaded) k->Draw(c, frame);
    c.device->EndFrame();
    // A kind can end the run early: with 100 frames asked for, finishing on frame 9 sets the count
    // to 10, frames 10 and 11 follow undrawn, and ten pictures are written.
    for (z8RenderContent* k : loaded)
      if (drawn && k->Finished()) c.frames = frame + 1;
  }
  // The first nonzero status in load order is kept; it becomes the exit code only if loading and
  // writing succeeded.
  int asked = 0;
  for (z8RenderContent* k : loaded)
    if (!asked) asked = k->Status();
  // Reverse of the load order, and while the device, fonts and textures still exist.
  for (auto k = loaded.rbegin(); k != loaded.rend(); ++k) (*k)->Unload(c);

  qlxFontManager::Shutdown();
  qlSystem::Shutdown();  // shuts the device down and deletes it
  c.device = nullptr;
  delete c.textures;
  delete c.archive;
  if (status == 0) std::printf("render: %d frames of %dx%d in %s\n", c.frames, c.width, c.height, c.out.c_str());
  return status ? status : asked;
}

const z8ToolCommand s_render("render",
                             "render [--frames N] [--out DIR] [--size WxH] [--pal] [--disc DIR] [content options] "
                             "[host options]",
                             "starts the graphics library and the console device on the headless GS with the "
                             "virtual clock and the device overlay on, draws N frames (default 6) of the content "
                             "asked for and writes the picture of each as DIR/frameNNN.png (default "
                             "render-frames); the display mode is WxH (default 640x448), PAL with --pal; the disc "
                             "is DIR, default build/disc beside the tool or --data-root",
                             &Render);

}  // namespace

#pragma once
// z8tool render draws frames on the console device over the host backends
// (virtual field clock, headless GS) and writes each displayed picture as a
// PNG. What it draws comes from content kinds: each is one static
// z8RenderContent in its own tools/z8tool/render_<kind>.cpp, with its own
// options, so a new kind needs no edit of the command itself.
//
// Order of a run: every argument the command does not know is offered to the
// content kinds (then to the host options); the library and the device start;
// each wanted kind is loaded in registration order; for every frame each kind
// updates, the device begins the frame, each kind draws, the device ends it;
// then the kinds unload in reverse order and the device and library stop.
// Everything happens on the main thread and repeats bit for bit.
#include <string>

class bqZipArchive;
class qlFrameBuffer;
class qlRenderDevice_PlayStation2;
class qlRenderScheme;
class qlTextureArchive;
class qlxConsoleText;

struct z8RenderContext {
  qlRenderDevice_PlayStation2* device = nullptr;  // started, the current device
  qlRenderScheme* scheme = nullptr;               // the device's default scheme
  qlTextureArchive* textures = nullptr;           // the current texture archive
  // The font manager is static (qlxFontManager): started on "/fonts", binary.
  qlxConsoleText* consoleText = nullptr;  // the device's own; may draw nothing without "CONSOLE"
  int width = 640, height = 448;          // the display mode's picture
  bool pal = false;
  int frames = 6;
  std::string disc;           // host folder of the data root
  std::string out;            // host folder the frames go to
  bqZipArchive* archive = nullptr;  // the disc's data archive, null for a loose folder

  // The frame buffer being drawn this frame (changes every frame).
  qlFrameBuffer* BackBuffer() const;
};

class z8RenderContent {
 public:
  z8RenderContent();  // registers itself, in static-initialisation order
  virtual ~z8RenderContent() {}

  // Its options for the usage line, e.g. "[--text STRING]".
  virtual const char* Usage() const = 0;
  // What it draws, one line for "render --help".
  virtual const char* Help() const = 0;
  // Offered every argument the command does not know: how many arguments it
  // took at argv[i] (0: not its own), or -1 for a bad option (usage error).
  virtual int ParseOption(int argc, char** argv, int i) = 0;
  // Asked for on this command line.
  virtual bool Wanted() const = 0;
  // After the device started; false refuses the run (exit status 1), with
  // the reason already printed on stderr.
  virtual bool Load(z8RenderContext& c) = 0;
  // Before the frame begins (animation, input).
  virtual void Update(z8RenderContext& c, int frame) {}
  // Between the device's BeginFrame and EndFrame.
  virtual void Draw(z8RenderContext& c, int frame) = 0;
  virtual void Unload(z8RenderContext& c) {}
  // True once it has nothing more to draw: the run stops after this frame.
  virtual bool Finished() const { return false; }
  // The command's exit status it asks for when the frames went well.
  virtual int Status() const { return 0; }

  z8RenderContent* m_next;
  static z8RenderContent* s_first;
};

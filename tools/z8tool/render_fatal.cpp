// z8tool render --fatal-at FRAME MESSAGE: raises a fatal error with MESSAGE
// ("\n" starts a new line) while FRAME is drawn, so the fatal-error screen
// runs on the started device. With --fatal-screen-fields N (a host option)
// it is shown for N fields, which --video png writes as pictures; then the
// program ends with status 1 as every fatal error does. Frames drawn before
// it are written as usual.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ZOR_Debug.h"
#include "tools/z8tool/z8_render.h"

namespace {

class FatalError : public z8RenderContent {
 public:
  const char* Usage() const override { return "[--fatal-at FRAME MESSAGE]"; }
  const char* Help() const override {
    return "a fatal error with MESSAGE while FRAME is drawn, its screen on the started device (shown for "
           "--fatal-screen-fields N); status 1";
  }

  int ParseOption(int argc, char** argv, int i) override {
    if (std::strcmp(argv[i], "--fatal-at")) return 0;
    if (i + 2 >= argc) return -1;
    char* end = nullptr;
    const long n = std::strtol(argv[i + 1], &end, 10);
    if (!*argv[i + 1] || *end || n < 0 || n > 100000) return -1;
    m_frame = int(n);
    m_message.clear();
    for (const char* p = argv[i + 2]; *p; ++p) {
      if (p[0] == '\\' && p[1] == 'n') {
        m_message += '\n';
        ++p;
      } else {
        m_message += *p;
      }
    }
    return 3;
  }

  bool Wanted() const override { return m_frame >= 0; }
  bool Load(z8RenderContext&) override { return true; }

  void Draw(z8RenderContext&, int frame) override {
    if (frame == m_frame) zorFATAL("%s", m_message.c_str());
  }

 private:
  int m_frame = -1;
  std::string m_message;
};

FatalError s_fatalError;

}  // namespace

// The rear lights' light type: build-data's step "coronas" turns
// data/src/coronas/BrakeLight.def (KEY VALUE lines) into
// "effects/lighttypes/BrakeLight.txt", written by the light type's own
// serialise routine and read back by it before it goes on the disc;
// "z8tool coronas FILE" prints a light-type file as the game reads it.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "environment/RE_Corona.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Eight digits are the most that fit 32 bits. A "0x" prefix is accepted but counts towards the
// eight, so "0xFF8000" passes and "0xFFFF8000" does not. Empty text is refused first, since
// strtoul would stop at its terminator and look successful. On failure *out is left alone.
bool CorParseHex(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (*end) return false;
  *out = uint32_t(v);
  return true;
}

bool CorParseFloat(const std::string& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // The range is tested as a negated "inside" so that NaN, for which every comparison is false, is
  // refused along with infinities. Both limits are exclusive, and *end rejects trailing characters
  // such as the "m" in "0.5m".
  if (text.empty() || *end || !(v > -1e6f && v < 1e6f)) return false;
  *out = v;
  return true;
}

// The source's fields into a definition; false after saying why.
bool CorReadSource(const std::string& path, const std::string& text, reCoronaDefinition* d) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // A key given twice keeps its last value, and one left out leaves its field as the definition's
  // constructor set it.
  while (std::getline(lines, line)) {
    ++number;
    // The comment is cut after the line has been counted, so error messages still give the
    // source's own line numbers.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key, value, extra;
    // Nothing is left on a blank or comment-only line, so it is skipped and not reported as an
    // unknown key.
    if (!(words >> key)) continue;
    words >> value;
    // Exactly one value must follow the key: "Radius" alone and "Radius 0.5 0.6" both fail.
    bool ok = !value.empty() && !(words >> extra);
    const struct {
      const char* key;
      float* value;
    } floats[] = {{"ReflectionHeight", &d->m_reflectionHeight}, {"Radius", &d->m_radius},
                  {"MinRadius", &d->m_minRadius},               {"MaxRadius", &d->m_maxRadius},
                  {"ShiftForward", &d->m_shiftForward},         {"MaxDistance", &d->m_maxDistance},
                  {"FullBrightness", &d->m_fullBrightness}};
    bool known = false;
    // The loop goes by the table above, so another float field needs only a new row there. The
    // value is not parsed if the word count was already wrong.
    for (const auto& f : floats)
      if (key == f.key) {
        known = true;
        ok = ok && CorParseFloat(value, f.value);
      }
    if (key == "SetType") {
      known = true;
      ok = ok && (value == "Sprite" || value == "Brake");
      // Assigned even when the word was refused; that does no harm, as the function then returns
      // false and its caller drops the definition.
      d->m_setType = reCoronaDefinition::SetTypeFromWord(zorString(value.c_str()));
    } else if (key == "Colour") {
      known = true;
      ok = ok && CorParseHex(value, &d->m_colour);
    } else if (key == "ReflectionColour") {
      known = true;
      ok = ok && CorParseHex(value, &d->m_reflectionColour);
    } else if (key == "Texture") {
      known = true;
      // No check is made on the name itself, but words are split at white space, so it cannot
      // contain a space.
      d->m_textureName = zorString(value.c_str());
    }
    if (!known || !ok) {
      std::fprintf(stderr, "build-data: coronas: %s:%d: %s\n", path.c_str(), number,
                   known ? "bad value" : "unknown key");
      return false;
    }
  }
  return true;
}

// Takes a non-const reference because the same Serialise member also reads a definition back, as
// CorBuildData does.
std::string CorWrite(reCoronaDefinition& d) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    d.Serialise(s);
  }
  return out.Text();
}

// Floats are compared exactly, so the written text must carry enough digits to restore each one. A
// field added to the source format needs a line here too, or its loss in the round trip would go
// unnoticed.
bool CorSame(const reCoronaDefinition& a, const reCoronaDefinition& b) {
  return a.m_setType == b.m_setType && a.m_colour == b.m_colour && a.m_reflectionColour == b.m_reflectionColour &&
         a.m_reflectionHeight == b.m_reflectionHeight && a.m_radius == b.m_radius && a.m_minRadius == b.m_minRadius &&
         a.m_maxRadius == b.m_maxRadius && a.m_shiftForward == b.m_shiftForward &&
         a.m_maxDistance == b.m_maxDistance && a.m_fullBrightness == b.m_fullBrightness &&
         a.m_textureName == b.m_textureName;
}

bool CorBuildData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string path = std::string(sourceDir) + "/src/coronas/BrakeLight.def";
  struct stat st;
  // A missing source counts as success and adds nothing to the output; one that exists but cannot
  // be read fails the step.
  if (stat(path.c_str(), &st) != 0) return true;
  std::string text;
  if (!z8ReadHostFile(path.c_str(), &text)) {
    std::fprintf(stderr, "build-data: coronas: cannot read %s\n", path.c_str());
    return false;
  }
  reCoronaDefinition d;
  if (!CorReadSource(path, text, &d)) return false;
  const std::string file = CorWrite(d);
  // What goes on the disc must read back as the game reads it.
  reCoronaDefinition back;
  bqTextMemoryInputStream in(file.data(), int(file.size()));
  {
    bqSerialiser s(in);
    back.Serialise(s);
  }
  // Both tests come before AddArchived, so a file whose version was not recognised, or whose
  // fields changed on the way, is not added.
  if (!back.m_versionRead || !CorSame(d, back)) {
    std::fprintf(stderr, "build-data: coronas: %s does not read back as written\n", path.c_str());
    return false;
  }
  return out.AddArchived("effects/lighttypes/BrakeLight.txt", file);
}

int CorPrint(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("coronas");
  zorString name;
  // Has to come before the stream is opened, because it supplies the name under which the stream
  // finds the host file.
  if (!z8FilesUseHostFile(argv[1], &name)) {
    std::fprintf(stderr, "coronas: no folder for %s\n", argv[1]);
    return 1;
  }
  bqTextFileInputStream in(name);
  if (!in.Good()) {
    std::fprintf(stderr, "coronas: cannot read %s\n", argv[1]);
    return 1;
  }
  reCoronaDefinition d;
  {
    bqSerialiser s(in);
    d.Serialise(s);
  }
  // An unrecognised version is reported but is not an error: the remaining fields are still listed
  // and the command returns 0.
  std::printf("version %s\n", d.m_versionRead ? "13" : "not 13: every field zero");
  std::printf("name \"%s\"\n", d.m_name.c_str());
  std::printf("set-type %d %s\n", d.m_setType, reCoronaDefinition::SetTypeWord(d.m_setType));
  std::printf("colour %08X\n", d.m_colour);
  std::printf("reflection-colour %08X\n", d.m_reflectionColour);
  std::printf("reflection-height %.4f\n", double(d.m_reflectionHeight));
  std::printf("radius %.4f\n", double(d.m_radius));
  std::printf("min-radius %.4f\n", double(d.m_minRadius));
  std::printf("max-radius %.4f\n", double(d.m_maxRadius));
  std::printf("shift-forward %.4f\n", double(d.m_shiftForward));
  std::printf("max-distance %.4f\n", double(d.m_maxDistance));
  std::printf("full-brightness %.4f\n", double(d.m_fullBrightness));
  std::printf("runtime %d\n", d.m_runtime);
  // The platform name is worked out only when the version was read; otherwise the line ends in
  // "none".
  std::printf("texture \"%s\" -> %s\n", d.m_textureName.c_str(),
              d.m_versionRead ? reCoronaDefinition::PlatformTextureName(d.m_textureName).c_str() : "none");
  return 0;
}

const z8ToolCommand s_corPrint("coronas", "coronas FILE",
                               "prints a light-type file (effects/lighttypes/BrakeLight.txt) as the game reads it, "
                               "field by field, with the platform texture its texture name gives",
                               &CorPrint);
// The build step and the command share the word "coronas" but are registered separately: this one
// runs CorBuildData, the other CorPrint.
const z8BuildDataStep s_corStep("coronas", &CorBuildData);

}  // namespace

// z8tool config-dump, config-prefs-write, config-prefs-dump, region-dump and
// region-write: the development configuration, its preference file and the
// region file as the game reads them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_RegionAndBroadcast.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Host bytes as the game's text mode delivers them (every CR dropped).
bool ReadConfigFile(const char* path, bool textMode, std::string* out) {
  // Opened as binary so that a CR reaches the loop as stored and textMode alone decides whether it
  // is kept.
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // The filter works byte by byte, so a lone CR goes as well as one before a line feed
    // ("a\r\nb\rc" becomes "a\nbc"), and a pair split between two buffers needs no special care.
    for (size_t i = 0; i < n; ++i)
      if (!textMode || buffer[i] != '\r') out->push_back(buffer[i]);
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it has to be asked before fclose. After a failure here, out holds whatever was read up to that
  // point.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

const char* KindName(shGameConfigKeyKind kind) {
  switch (kind) {
    case shGameConfigKey_Bool: return "bool";
    case shGameConfigKey_Int: return "int";
    case shGameConfigKey_Float: return "float";
    case shGameConfigKey_String: return "string";
  }
  return "?";
}

// The address is untyped, and the kind looked up for the same index picks the cast, so a key's
// declared kind must match its member's real type. Floats print with %g's six significant digits.
// Strings are quoted, which keeps an empty string ("") distinct from a null pointer, printed as
// (null).
std::string ValueText(const shGameConfigSetting& s, int index) {
  const void* p = s.GetMemberAddress(index);
  char text[64];
  switch (shGameConfigSetting::GetKeyInfo(index).kind) {
    case shGameConfigKey_Bool: return *static_cast<const bool*>(p) ? "1" : "0";
    case shGameConfigKey_Int:
      std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t*>(p));
      return text;
    case shGameConfigKey_Float:
      std::snprintf(text, sizeof text, "%g", double(*static_cast<const float*>(p)));
      return text;
    case shGameConfigKey_String: {
      const char* v = *static_cast<const char* const*>(p);
      return v ? "\"" + std::string(v) + "\"" : "(null)";
    }
  }
  return "?";
}

// Tests only that a number begins the value: strtof and strtoll leave end at value when nothing
// converts. "12abc" therefore passes and "abc" does not. Bool keys take the integer branch too, so
// "true" fails, while base 0 lets "0x1F" through.
bool StartsWithNumber(shGameConfigKeyKind kind, const char* value) {
  char* end = nullptr;
  if (kind == shGameConfigKey_Float)
    std::strtof(value, &end);
  else
    std::strtoll(value, &end, 0);
  return end != value;
}

// What OnLine gathers over one or more ParseSection calls. origins is indexed by key and must be
// sized to c_keyCount before parsing; section is a borrowed pointer that has to be set before each
// call, because OnLine copies it into every position it records.
struct DumpContext {
  const char* section;
  std::vector<std::string> origins;
  std::vector<std::string> notes;
};

// Callback for ParseSection. It stores no setting itself; it records where each accepted value
// came from, or why a line had no effect. The order of the tests matters: a negative keyIndex must
// be gone before it is used as an index, and a null value before it is read as text.
void OnLine(void* context, const char* key, const char* value, int keyIndex, int line) {
  DumpContext* c = static_cast<DumpContext*>(context);
  char where[320];
  std::snprintf(where, sizeof where, "[%s] line %d", c->section, line);
  if (keyIndex < 0) {
    c->notes.push_back(std::string("ignored: ") + where + ": \"" + key + "\" matches no key");
    return;
  }
  if (!value) {
    c->notes.push_back(std::string("ignored: ") + where + ": " + key + " has no value");
    return;
  }
  const shGameConfigKeyKind kind = shGameConfigSetting::GetKeyInfo(keyIndex).kind;
  // String keys skip the test because any text is a valid value for them.
  if (kind != shGameConfigKey_String && !StartsWithNumber(kind, value)) {
    c->notes.push_back(std::string("ignored: ") + where + ": " + key + " value \"" + value +
                       "\" is not a number; the member keeps its value");
    return;
  }
  c->origins[size_t(keyIndex)] = where;
}

int ConfigDump(int argc, char** argv) {
  if (argc < 2 || argc > 3) return z8ToolUsage("config-dump");
  const char* path = argv[1];
  const char* section = argc == 3 ? argv[2] : nullptr;
  std::string bytes;
  if (!ReadConfigFile(path, true, &bytes)) {
    // What the game says when it cannot read its configuration.
    std::fprintf(stderr, "%s: Failed to load z8.ini -- this file is required.\n", path);
    return 1;
  }
  const char* slash = std::strrchr(path, '/');
  // The page is named after the last path component, so "/a/b/z8.ini" gives "z8.ini" and a path
  // with no slash is used whole.
  shGameConfigPage* page = shGameConfigPage::CreateFromText(slash ? slash + 1 : path, bytes.data(),
                                                            int32_t(bytes.size()));
  int status = 0;
  std::printf("page %s: %d section(s):", page->GetPageName(), int(page->GetNumberOfSections()));
  for (int32_t i = 0; i < page->GetNumberOfSections(); ++i)
    std::printf(" [%s]", page->GetSectionName(i));
  std::printf("\n");

  // Without a section argument found starts true and the loop condition stops at once, so
  // strcasecmp is not reached with a null section. Names match without regard to case.
  bool found = section == nullptr;
  for (int32_t i = 0; section && i < page->GetNumberOfSections(); ++i)
    if (!strcasecmp(page->GetSectionName(i), section)) found = true;
  if (!found) {
    std::fprintf(stderr, "config-dump: no section [%s] in %s\n", section, path);
    status = 1;
  } else {
    // Both passes fill the same setting object, [Common] first, so that values from the named
    // section replace the common ones. Reversing them would let [Common] win.
    DumpContext context;
    context.origins.assign(size_t(shGameConfigSetting::c_keyCount), "default");
    shGameConfigSetting setting;
    context.section = "Common";
    page->ParseSection(&setting, "Common", OnLine, &context);
    if (section) {
      context.section = section;
      page->ParseSection(&setting, section, OnLine, &context);
      std::printf("setting: [Common], then [%s] (a committed section: the active setting)\n",
                  section);
    } else {
      std::printf("setting: [Common] (the common setting; the game reads only m_useHalfFrameRate"
                  " from it)\n");
    }
    for (int i = 0; i < shGameConfigSetting::c_keyCount; ++i) {
      const shGameConfigKeyInfo& k = shGameConfigSetting::GetKeyInfo(i);
      std::printf("%-36s %-6s %-24s %s\n", k.name, KindName(k.kind), ValueText(setting, i).c_str(),
                  context.origins[size_t(i)].c_str());
    }
    // Notes follow the table in the order the lines were parsed, those from [Common] ahead of
    // those from the named section.
    for (const std::string& note : context.notes) std::printf("%s\n", note.c_str());
  }
  // Both branches arrive here, which is why a missing section sets status instead of returning
  // early: the page is still deleted.
  delete page;
  return status;
}

int RegionDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("region-dump");
  const char* path = argv[1];
  std::string bytes;
  if (!ReadConfigFile(path, false, &bytes)) {
    std::fprintf(stderr, "Problem loading region code file, <%s>\n", path);
    return 1;
  }
  // A file shorter than four bytes simply compares unequal, so it, like an empty one, is handled
  // as text.
  const bool binary = bytes.compare(0, 4, "BREM") == 0;
  // The first read kept every byte because a 0x0D in the binary form is data. Only once the file
  // is known to be text is it read again with the CRs dropped.
  if (!binary) ReadConfigFile(path, true, &bytes);
  reRegionCode* code = reRegionCode::CreateWithCode(0);
  bool good;
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    code->Serialise(s);
    // The stream lives only inside this branch, so its state is saved here, after Serialise has
    // had the chance to fail.
    good = in.Good();
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    code->Serialise(s);
    good = in.Good();
  }
  std::printf("file %s (%s form)\n", path, binary ? "binary" : "text");
  // Only a warning: the dump carries on with the code now held, and the command still returns 0.
  if (!good)
    std::printf("warning: the file does not hold the block RegionInfo with RegionCode as read;"
                " the game goes on with the code below\n");
  std::printf("RegionCode %d\n", int(code->GetCode()));

  utRegionAndBroadcast region(code);
  // Each pass initialises the same object again, so its values must be printed before the next
  // factor replaces them.
  for (float factor : {0.5f, 1.0f}) {
    region.Initialise(factor, false);
    std::printf("factor %.1f: region %d, broadcast %s, %.5f frames/s, frame time %.6f s, "
                "%.0f field(s) a frame\n",
                double(factor), int(region.m_region), region.m_broadcast == 1 ? "PAL" : "NTSC",
                double(region.m_frameRate), double(region.m_frameTime),
                double(region.m_inverseFrameRateFactor));
  }
  // The loop leaves the object set up for factor 1.0; this returns it to 0.5 before the modes and
  // offsets are printed.
  region.Initialise(0.5f, false);
  const reDisplayModeCatalogue& modes = reGetDisplayModeCatalogue();
  std::printf("modes: high %d (%d lines), low %d (%d lines); offsets high (%g, %g), low (%g, %g)\n",
              int(region.m_highResDisplayMode), int(modes.heightOfMode(region.m_highResDisplayMode)),
              int(region.m_lowResDisplayMode), int(modes.heightOfMode(region.m_lowResDisplayMode)),
              double(region.m_highResScreenOffset.x), double(region.m_highResScreenOffset.y),
              double(region.m_lowResScreenOffset.x), double(region.m_lowResScreenOffset.y));
  // The same values are printed before and after this call, so any difference between the two
  // lines is the configuration's doing.
  region.ReadConfiguration();  // every key at its default, as in a normal run
  std::printf("after the configuration: high %d (%d lines), low %d (%d lines); offsets high (%g, %g),"
              " low (%g, %g)\n",
              int(region.m_highResDisplayMode), int(modes.heightOfMode(region.m_highResDisplayMode)),
              int(region.m_lowResDisplayMode), int(modes.heightOfMode(region.m_lowResDisplayMode)),
              double(region.m_highResScreenOffset.x), double(region.m_highResScreenOffset.y),
              double(region.m_lowResScreenOffset.x), double(region.m_lowResScreenOffset.y));
  return 0;
}

int RegionWrite(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("region-write");
  long value = 0;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would make a
  // good number look bad.
  errno = 0;
  value = std::strtol(argv[1], &end, 0);
  // Refuses overflow of long, text with no digits, trailing characters ("1x") and values outside
  // 32 bits: 3000000000 fits a 64-bit long but not int32_t. The lower limit is written as a
  // subtraction because 2147483648 does not fit a 32-bit long. Codes other than 0, 1 and 2 are
  // accepted.
  if (errno || end == argv[1] || *end || value < -2147483647L - 1 || value > 2147483647L) {
    std::fprintf(stderr, "region-write: bad region code %s\n", argv[1]);
    return 2;
  }
  // The stream is declared outside the block so that it outlives the serialiser, and its text is
  // taken only once the serialiser has been destroyed.
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    s.Comment("Sales region of the disc: 0 NTSC (America), 1 PAL (Europe), 2 NTSC (Japan).");
    reRegionCode* code = reRegionCode::CreateWithCode(int32_t(value));
    code->Serialise(s);
    delete code;
  }
  FILE* f = std::fopen(argv[2], "wb");
  if (!f) {
    std::fprintf(stderr, "region-write: cannot write %s\n", argv[2]);
    return 1;
  }
  const std::string& text = out.Text();
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that it runs even after a short write. Its result counts too, since
  // buffered data may fail to reach the disk only at this point.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "region-write: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// The binary preference file "\z8_mem.ini": the remembered page name in bytes
// 0-255 and section name in bytes 256-511, each zero-terminated and padded.
constexpr size_t c_prefsNameBytes = 256;

int ConfigPrefsWrite(int argc, char** argv) {
  if (argc != 4) return z8ToolUsage("config-prefs-write");
  for (int i = 1; i <= 2; ++i) {
    // At most 255 characters leaves room for a terminating zero in each field; a longer page name
    // would run into the section's bytes. Both names are checked before OUT is opened, so a
    // refusal leaves an existing file untouched.
    if (std::strlen(argv[i]) >= c_prefsNameBytes) {
      std::fprintf(stderr, "config-prefs-write: name longer than %d characters: %s\n",
                   int(c_prefsNameBytes - 1), argv[i]);
      return 2;
    }
  }
  // Zero-filling supplies both terminators and the padding, as the copies below leave out the
  // names' own zeros. The file is thus 512 bytes whatever the names' lengths.
  char bytes[2 * c_prefsNameBytes] = {};
  std::memcpy(bytes, argv[1], std::strlen(argv[1]));
  std::memcpy(bytes + c_prefsNameBytes, argv[2], std::strlen(argv[2]));
  FILE* f = std::fopen(argv[3], "wb");
  if (!f) {
    std::fprintf(stderr, "config-prefs-write: cannot write %s\n", argv[3]);
    return 1;
  }
  const bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "config-prefs-write: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

int ConfigPrefsDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("config-prefs-dump");
  std::string bytes;
  if (!ReadConfigFile(argv[1], false, &bytes)) {
    std::fprintf(stderr, "config-prefs-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  // As the game reads it: what is there of each 256 bytes, cut to 255 characters.
  bytes.resize(2 * c_prefsNameBytes, '\0');
  // The resize has made the buffer exactly 512 bytes, so both fields can be read from a short
  // file: one of 100 bytes gives an empty section name. strnlen stops at 255, so a field with no
  // zero in it loses its last byte.
  const std::string page(bytes.c_str(), strnlen(bytes.c_str(), c_prefsNameBytes - 1));
  const char* section = bytes.c_str() + c_prefsNameBytes;
  std::printf("page \"%s\"\nsection \"%s\"\n", page.c_str(),
              std::string(section, strnlen(section, c_prefsNameBytes - 1)).c_str());
  return 0;
}

// These objects are constructed during static initialisation. Each handler passes its own command
// name to z8ToolUsage, so renaming a command means changing both places.
z8ToolCommand s_configPrefsWrite("config-prefs-write", "config-prefs-write PAGE SECTION OUT",
                                 "write the preference file z8_mem.ini that makes SECTION of "
                                 "PAGE the active section at start-up",
                                 ConfigPrefsWrite);
z8ToolCommand s_configPrefsDump("config-prefs-dump", "config-prefs-dump FILE",
                                "the page and section names a preference file holds, as the "
                                "game reads them",
                                ConfigPrefsDump);
z8ToolCommand s_configDump("config-dump", "config-dump FILE [SECTION]",
                           "every configuration key as the game parses FILE: [Common], or "
                           "[Common] then SECTION",
                           ConfigDump);
z8ToolCommand s_regionDump("region-dump", "region-dump FILE",
                           "the region code of a region file and the broadcast settings it gives",
                           RegionDump);
z8ToolCommand s_regionWrite("region-write", "region-write CODE OUT",
                            "write a region file (text form) with the region code CODE",
                            RegionWrite);

}  // namespace

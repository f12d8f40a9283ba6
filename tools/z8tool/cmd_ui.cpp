// z8tool strings-dump and ui-dump: a string table and UI layout databases as
// the game reads them; the "ui" build-data step: the layouts' binary forms
// and the line item's textures.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_uibuild.h"
#include "tools/z8tool/z8_ui.h"
#include "tools/z8tool/z8tool.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_ItemText.h"
#include "ui/UI_System.h"

using nuvesh::stringtable::StringTable;
using nuvesh::stringtable::StringTable_String;

// Two steps can fail, making the host file reachable under a game file name and parsing it, and
// both give the same message. The second is not tried if the first fails.
bool z8UiLoadStrings(const char* hostPath, StringTable& table) {
  zorString name;
  if (!z8FilesUseHostFile(hostPath, &name) || !table.SerialiseFromFilename(name.c_str())) {
    std::fprintf(stderr, "z8tool: cannot read the string table %s\n", hostPath);
    return false;
  }
  return true;
}

// Loads the databases in the order given into the one system and stops at the first failure,
// leaving the screens of earlier ones in place. The dictionaries are dropped on both paths, so
// callers work with the system alone afterwards.
bool z8UiLoadLayouts(zdSystem& system, const std::vector<const char*>& hostPaths) {
  for (const char* path : hostPaths) {
    zorString name;
    if (!z8FilesUseHostFile(path, &name) || !system.LoadTrumelDBFile(name, false)) {
      std::fprintf(stderr, "z8tool: cannot read the layout database %s\n", path);
      tjDictionaryManager::RemoveAllDictionaries();
      return false;
    }
  }
  tjDictionaryManager::RemoveAllDictionaries();
  return true;
}

namespace {

// Answers the display size and nothing more of its own: 640 wide and the given height, whichever
// mode is asked for.
class StandInDevice : public qlRenderDeviceBase {
 public:
  explicit StandInDevice(int height) : m_height(height) {}
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = m_height;
    return info;
  }

 private:
  int m_height;
};

// The quotes keep an empty name or text visible in the output, as "".
std::string UiQuoted(const zorString& text) { return "\"" + std::string(text.c_str()) + "\""; }

// With only a file it prints the whole table; with labels it prints just those. A missing label is
// marked in the output but does not change the exit code, which is 1 only when the table cannot be
// read.
int StringsDump(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("strings-dump");
  StringTable table;
  if (!z8UiLoadStrings(argv[1], table)) return 1;
  if (argc == 2) {
    std::printf("%u entries\n", unsigned(table.Size()));
    for (const auto& entry : table.GetEntries())
      std::printf("%s %s\n", UiQuoted(entry.first).c_str(), UiQuoted(entry.second.m_text).c_str());
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    const zorString label = argv[i];
    // The looked-up text alone does not settle whether the label exists, so Find is asked
    // separately for the "(missing)" mark.
    std::printf("%s = %s%s\n", argv[i], UiQuoted(StringTable_String(label, table)).c_str(),
                table.Find(label) ? "" : " (missing)");
  }
  return 0;
}

// Any value other than Centre or Right prints as left.
const char* Align(int32_t horizontal) {
  return horizontal == zdTextAlign::Centre ? "centre" : horizontal == zdTextAlign::Right ? "right" : "left";
}

// Each word carries a leading space, and so does " none", so the result is never empty and
// DumpItem can skip its first character. Visible and disabled together give " visible disabled",
// printed as "visible disabled".
std::string FlagWords(int flags) {
  std::string s;
  if (flags & zdItem::c_flagVisible) s += " visible";
  if (flags & zdItem::c_flagActive) s += " active";
  if (flags & zdItem::c_flagDisabled) s += " disabled";
  return s.empty() ? " none" : s;
}

// The casts are separate tests, not alternatives: an item that is both a text and an active item
// prints both parts, and one that matches none prints only its first line.
void DumpItem(const zdItem* item, const StringTable& table) {
  std::printf("  item %s %s flags %d (%s)\n", UiQuoted(item->GetName()).c_str(), item->GetType(), item->GetFlags(),
              FlagWords(item->GetFlags()).c_str() + 1);
  if (auto* text = dynamic_cast<const zdItemText*>(item)) {
    std::printf("    rect %g %g %g %g align %s size %g colour 0x%08X font %s\n", text->GetX(), text->GetY(),
                text->GetWidth(), text->GetHeight(), Align(text->GetAlignment().horizontal), text->GetSize(),
                unsigned(qlColorToPacked(text->GetColor())), UiQuoted(text->GetFontFile()).c_str());
    // An empty label means there is nothing to look up, so only a label with characters in it can
    // be reported missing.
    const zorString& label = *text->GetTextLabel();
    std::printf("    label %s%s text %s%s\n", UiQuoted(label).c_str(),
                !label.empty() && !table.Find(label) ? " (missing)" : "", UiQuoted(*text->GetText()).c_str(),
                text->GetStyle().GetType() == qlxText2DStyle::TextStyleType_Wrapped ? " wrapped" : "");
  }
  if (auto* active = dynamic_cast<const zdItemActive*>(item)) {
    static const char* const c_inputs[] = {"up", "down", "left", "right", "select", "cancel"};
    std::string line;
    // Input values start at 1 while the names start at index 0, hence i + 1: "up" is input 1 and
    // "cancel" is input 6. Inputs without a response are left out, and the line is dropped when
    // none has one.
    for (int i = 0; i < 6; ++i)
      if (const char* r = active->GetResponse(zdInput(i + 1))) line += std::string(" ") + c_inputs[i] + " \"" + r + "\"";
    if (!line.empty()) std::printf("   %s\n", line.c_str());
  }
  if (auto* line = dynamic_cast<const uiItemLine*>(item)) {
    std::printf("    from (%g, %g) to (%g, %g) movement %d type %d ease-in %d colours 0x%08X 0x%08X\n",
                line->GetLineStart().x, line->GetLineStart().y, line->GetHead().x, line->GetHead().y,
                line->GetMovement(), line->GetLineType(), line->GetEaseIn(), unsigned(line->GetStartColorPacked()),
                unsigned(line->GetEndColorPacked()));
  }
}

// Arguments that do not start with a dash are databases, loaded in the order given. A --strings at
// the very end has no value, falls through to the dash test and shows the usage.
int UiDump(int argc, char** argv) {
  const char* strings = nullptr;
  bool pal = false;
  std::vector<const char*> databases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--strings") == 0 && i + 1 < argc)
      strings = argv[++i];
    else if (std::strcmp(argv[i], "--pal") == 0)
      pal = true;
    else if (argv[i][0] == '-')
      return z8ToolUsage("ui-dump");
    else
      databases.push_back(argv[i]);
  }
  if (databases.empty()) return z8ToolUsage("ui-dump");
  // Declared ahead of ui and system, so it is destroyed after them: the system holds a pointer to
  // it.
  StandInDevice device(pal ? 512 : 448);
  // Without --strings this stays empty, and every label that is not empty is then reported as
  // missing.
  StringTable table;
  if (strings) {
    if (!z8UiLoadStrings(strings, table)) return 1;
    // Installed before the layouts load, so lookups through the default table can already find the
    // strings then.
    nuvesh::stringtable::SetDefaultStringTable(table);
  }
  uiSystem ui;
  ui.Startup(nullptr);
  // The system builds its items and screens through the factories that ui owns, so ui has to be
  // started first and outlive it.
  zdSystem system(ui.GetItemFactory(), ui.GetScreenFactory());
  system.SetDevice(&device);
  if (!z8UiLoadLayouts(system, databases)) return 1;
  std::printf("display 640 x %d, %u screens\n", pal ? 512 : 448, unsigned(system.GetScreens().size()));
  for (const auto& entry : system.GetScreens()) {
    zdScreen* screen = entry.second;
    std::printf("screen %s %s focus %s in %g out %g, %u items\n", UiQuoted(entry.first).c_str(), screen->GetType(),
                UiQuoted(screen->GetDefaultFocusedItemName()).c_str(), screen->GetTransInSpeed(),
                screen->GetTransOutSpeed(), unsigned(screen->GetRenderOrder().size()));
    for (zdItem* item : screen->GetRenderOrder()) {
      // The line's corners are set when it moves in.
      if (auto* line = dynamic_cast<uiItemLine*>(item)) line->ExecTransition_MoveIn();
      DumpItem(item, table);
    }
  }
  return 0;
}

// The line item's textures: a soft dot, a trail fading along its length and
// a glow, white with alpha.
std::string LineTexture(int kind, std::string* error) {
  // Draws one 32 x 32 picture: kind 0 is the dot, 1 the trail and anything else the glow. An empty
  // result means the writer failed and error holds its reason.
  qlDTFPicture picture;
  picture.width = picture.height = 32;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Measured from pixel centres, so the picture is symmetric: x = 0 gives -0.96875, x = 31
      // gives 0.96875, and no pixel falls exactly on the middle. The corners lie beyond r = 1 and
      // come out clear in the dot and the glow.
      const float dx = (float(x) + 0.5f - 16.0f) / 16.0f, dy = (float(y) + 0.5f - 16.0f) / 16.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      float a;
      if (kind == 0) {
        // Solid out to 0.6 of the radius, then a straight fall to nothing at the edge: r = 0.8
        // gives 0.2 / 0.4, half alpha.
        a = r < 0.6f ? 1.0f : r < 1.0f ? (1.0f - r) / 0.4f : 0.0f;
      } else if (kind == 1) {
        // The band covers the four rows 14 to 17: row 14 lies 1.5 / 16 = 0.094 from the middle,
        // while row 13 lies 2.5 / 16 = 0.156 and is left clear. Along the band, alpha climbs from
        // 0 at x = 0 to 1 at x = 31.
        const float across = std::fabs(dy) < 0.15f ? 1.0f : 0.0f;
        a = across * float(x) / 31.0f;
      } else {
        // Squaring makes the glow fall off faster than a straight ramp: r = 0.5 gives 0.25.
        a = r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
      }
      // Alpha goes in the top byte over white. All three shapes keep a within 0 to 1, so the
      // product fits the byte; the fraction is cut off, so 0.25 gives 63, or 0x3FFFFFFF.
      picture.colours.push_back((uint32_t(a * 255.0f) << 24) | 0xFFFFFFu);
    }
  }
  std::string dtf;
  if (!qlDTFWrite(picture, qlDTF_PS2CT32, false, &dtf, error)) return std::string();
  return dtf;
}

// Our screen descriptions (src/ui/NAME.ui) become "UI/NAME.tdb" and its
// binary form, upper-case as the phase lists name them.
bool BuildUiSources(const char* sourceDir, const std::string& dictionaries, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/ui";
  DIR* dir = opendir(folder.c_str());
  // A source tree without this folder is not an error; it just adds no screens.
  if (!dir) return true;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // The length test leaves out a file named just ".ui", which would have an empty base name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ui") == 0) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, so sorting keeps the order of the outputs, and which failure is
  // reported first, the same on every machine.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string textForm, binaryForm, error;
    if (!in || !z8UiBuildLayout("src/ui/" + name, text.str(), dictionaries, &textForm, &binaryForm, &error)) {
      // An empty error means the builder never ran or gave no reason, and the message falls back
      // to the file not being readable.
      std::fprintf(stderr, "ui: %s\n", error.empty() ? ("cannot read src/ui/" + name).c_str() : error.c_str());
      return false;
    }
    // The extension is cut and the rest put in upper case: "menu.ui" becomes "UI/MENU.tdb" and
    // "UI/MENU.bdb".
    std::string base = name.substr(0, name.size() - 3);
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!out.AddArchived("UI/" + base + ".tdb", textForm) || !out.AddArchived("UI/" + base + ".bdb", binaryForm))
      return false;
  }
  return true;
}

bool BuildUi(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string base = std::string(sourceDir) + "/UI/";
  // A data tree without a UI folder has no layouts to build.
  struct stat st;
  // Returning here also skips the screen descriptions and the line textures, not only the layouts
  // listed below.
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  const struct {
    const char* source;
    const char* target;
  } layouts[] = {{"PREGAME.tmd", "UI/PREGAME.bmd"}, {"SAMPLE.tdb", "UI/SAMPLE.bdb"},
                 {"INTRO.tmd", "UI/INTRO.bmd"},     {"INTRO.tdb", "UI/INTRO.bdb"},
                 {"ingame.tmd", "UI/ingame.bmd"},   {"INGAME.tdb", "UI/INGAME.bdb"}};
  for (const auto& l : layouts) {
    zorString name, message;
    std::string bytes;
    const bool ok = z8FilesUseHostFile((base + l.source).c_str(), &name) && tjWriter::Build(name, true, &bytes, &message);
    // Runs before the result is checked, so the dictionaries go on failure too and each layout is
    // built without those of the one before.
    tjDictionaryManager::RemoveAllDictionaries();
    if (!ok) {
      std::fprintf(stderr, "ui: %s: %s\n", l.source, message.empty() ? "cannot read" : message.c_str());
      return false;
    }
    if (!out.AddArchived(l.target, bytes)) return false;
  }
  // The UI folder is passed on as the place of the dictionaries that the screen descriptions are
  // built against.
  if (!BuildUiSources(sourceDir, base, out)) return false;
  // The order has to match the kinds in LineTexture, dot, trail, glow, because one index picks
  // both the name and the picture.
  const char* const textures[] = {uiItemLine::c_dotTexture, uiItemLine::c_trailTexture, uiItemLine::c_glowTexture};
  for (int i = 0; i < 3; ++i) {
    std::string error;
    const std::string dtf = LineTexture(i, &error);
    if (dtf.empty()) {
      std::fprintf(stderr, "ui: %s: %s\n", textures[i], error.c_str());
      return false;
    }
    // The game names them "ui/...": the archive has one spelling per folder.
    std::string name = std::string(textures[i]) + ".dtf";
    // Only the two letters are replaced and the slash stays: "ui/a.dtf" becomes "UI/a.dtf". A name
    // with another start is left as it is.
    if (name.compare(0, 3, "ui/") == 0) name.replace(0, 2, "UI");
    if (!out.AddArchived(name, dtf)) return false;
  }
  return true;
}

const z8ToolCommand s_stringsDump("strings-dump", "strings-dump FILE [LABEL...]",
                                  "prints a string table as the game reads it, or what each label looks up to",
                                  &StringsDump);
const z8ToolCommand s_uiDump("ui-dump", "ui-dump [--strings FILE] [--pal] DATABASE...",
                             "loads UI layout databases into one system as a phase does and prints its screens "
                             "and their items as loaded, on a 640 x 448 display (512 with --pal)",
                             &UiDump);
const z8BuildDataStep s_uiStep("ui", &BuildUi);

}  // namespace

/*
 * Keeps a cache of fonts by name and counts their users in m_referenceCount. LoadFont adds a
 * reference or reads the file, and ReleaseFont takes references away and deletes the font when
 * none is left. Startup sets the directory and format that LoadFont builds its file names from, so
 * it has to run first.
 */
#include "graphics/ps2/QLX_FontManager.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QLX_Font.h"

std::map<zorString, qlxFont*> qlxFontManager::s_font;
zorString qlxFontManager::s_pathString;
bool qlxFontManager::s_isBinary = true;
bool qlxFontManager::s_convertFontsToLowercase = true;

namespace {
// The id scratch string, made once so that its storage is allocated once.
zorString& FontId() {
  // Built at 71 characters to gain the storage; Startup then clears the text.
  static zorString s_id(71, ' ');
  return s_id;
}
}  // namespace

void qlxFontManager::Startup(const char* directory, bool binary) {
  s_pathString = directory ? directory : "";
  s_isBinary = binary;
  FontId().clear();
}

void qlxFontManager::Shutdown() {
  while (!s_font.empty()) {
    // Copied, because ReleaseFont erases the entry that holds the key.
    const zorString id = s_font.begin()->first;
    ReleaseFont(id.c_str(), true);
  }
  s_font.clear();
}

zorString qlxFontManager::MakeStringLowercase(const zorString& name) {
  return s_convertFontsToLowercase ? zorStringToLowercase(name.c_str()) : name;
}

zorString qlxFontManager::AddExtension(const zorString& name, bool binary) {
  return name + (binary ? ".qbn" : ".qtx");
}

qlxFont* qlxFontManager::LoadFont(const char* name) { return LoadFont(zorString(name ? name : "")); }

qlxFont* qlxFontManager::LoadFont(const zorString& name) {
  zorString& id = FontId();
  id = MakeStringLowercase(name);
  auto found = s_font.find(id);
  if (found != s_font.end()) {
    ++found->second->m_referenceCount;
    return found->second;
  }
  // Uses the name as given, not the id: with directory "fonts", "Menu" opens "fonts\Menu.qbn" in
  // binary mode but is cached as "menu".
  const zorString file = AddExtension(s_pathString + "\\" + name, s_isBinary);
  qlxFont* font = new qlxFont;
  font->m_referenceCount = 1;
  bool read = false;
  if (s_isBinary) {
    bqBinaryFileInputStream stream(file);
    read = qlxFontRead(font, stream, true);
  } else {
    bqTextFileInputStream stream(file);
    read = qlxFontRead(font, stream, false);
  }
  if (!read) {
    // Whatever a damaged file left behind goes: an unreadable font is empty.
    delete font;
    font = new qlxFont;
    font->m_referenceCount = 1;
  }
  // An empty font is stored too, so a missing file is not opened again at each request.
  s_font[id] = font;
  return font;
}

qlxFont* qlxFontManager::GetFont(const char* name) {
  auto found = s_font.find(zorStringToLowercase(name ? name : ""));
  return found == s_font.end() ? nullptr : found->second;
}

void qlxFontManager::ReleaseFont(const char* name, bool all) {
  auto found = s_font.find(zorStringToLowercase(name ? name : ""));
  if (found == s_font.end()) zorFATAL("Font not found on ReleaseFont()\n");
  qlxFont* font = found->second;
  // Zeroing the count sends a forced release down the same deletion path as the last ordinary one.
  if (all)
    font->m_referenceCount = 0;
  else
    --font->m_referenceCount;
  if (font->m_referenceCount <= 0) {
    delete font;
    s_font.erase(found);
  }
}

void qlxFontManager::TraceCachedFonts() {
  int n = 0;
  for (const auto& entry : s_font) n += entry.second ? 1 : 0;
  (void)n;
}

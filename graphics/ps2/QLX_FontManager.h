#pragma once
// qlxFontManager: loads fonts by name from the font directory and shares
// each by reference count. Ids are the names in lower case; the file is the
// directory, "\", the name as given and ".qbn" (binary) or ".qtx" (text),
// opened through the game's file layer (confined to the data root). A file
// that cannot be opened or read gives an empty font, cached all the same.
// Main thread only.
#include <map>

#include "foundation/ZOR_String.h"

class qlxFont;

class qlxFontManager {
 public:
  static void Startup(const char* directory, bool binary);
  // Releases every cached font whatever its references, then empties the cache.
  static void Shutdown();

  // The cached font with one more reference, or a new one with one.
  static qlxFont* LoadFont(const char* name);
  static qlxFont* LoadFont(const zorString& name);
  // The cached font or null; no reference is added.
  static qlxFont* GetFont(const char* name);
  static void UnloadFont(const char* name) { ReleaseFont(name, false); }
  static void UnloadFont(const zorString& name) { ReleaseFont(name.c_str(), false); }
  // One reference, or with `all` every one; at none the font is deleted. A
  // name that is not cached is a fatal error.
  static void ReleaseFont(const char* name, bool all);
  static void TraceCachedFonts();

  static zorString MakeStringLowercase(const zorString& name);
  static zorString AddExtension(const zorString& name, bool binary);
  static int GetCachedFontCount() { return int(s_font.size()); }

  static std::map<zorString, qlxFont*> s_font;
  static zorString s_pathString;
  static bool s_isBinary;
  static bool s_convertFontsToLowercase;
};

/*
 * Holds the base texture's state and the queue behind deferred loading. AddToDeferredList records
 * the current directory with the texture; LoadDeferredTextures sorts the entries, goes back to the
 * recorded directory for each Load and then drops the queue. A texture destroyed in between blanks
 * its entries, so the pass skips them.
 */
#include "graphics/assets/QL_Texture.h"

#include <algorithm>
#include <vector>

#include "foundation/BQ_Directory.h"

qlTextureLoadingMode qlTexture::s_loadingMode = qlTextureLoadingMode_Immediate;

namespace {

struct qlTextureDeferredItem {
  zorString directory;
  qlTexture* texture;  // not owned; cleared when the texture is destroyed
};

std::vector<qlTextureDeferredItem>* s_deferredList = nullptr;

bool DeferredItemPrecedes(const qlTextureDeferredItem& a, const qlTextureDeferredItem& b) {
  const int byDirectory = zorStringCompareNoCase(a.directory.c_str(), b.directory.c_str());
  if (byDirectory != 0) return byDirectory < 0;
  // Entries of destroyed textures sort behind live ones of the same directory, and two blanked
  // entries compare equal, which keeps this a strict weak ordering.
  if (!a.texture || !b.texture) return a.texture != nullptr && b.texture == nullptr;
  return zorStringCompareNoCase(a.texture->GetFileName().c_str(), b.texture->GetFileName().c_str()) < 0;
}

}  // namespace

qlTexture::qlTexture(const char* name, const char* fileName)
    : m_pixelFormat{{0, 0}, {0, 0}, {0, 0}, {0, 0}},
      m_depth(-1),
      m_loaded(false),
      m_name(name ? name : ""),
      m_fileName(fileName ? fileName : ""),
      m_options(0) {}

qlTexture::~qlTexture() {
  if (!s_deferredList) return;
  for (qlTextureDeferredItem& item : *s_deferredList)
    if (item.texture == this) item.texture = nullptr;
}

void qlTexture::SetOption(Option option, bool on) {
  if (on)
    m_options |= option;
  else
    m_options &= ~static_cast<uint32_t>(option);
}

int qlTexture::GetPaletteEntryCount() const {
  if (!HasOption(Indexed)) return 0;
  const int depth = GetDepth();
  // Depth 8 gives 256 and depth 4 gives 16; the unset depth of -1 gives 0, and 31 is refused
  // because the shift would overflow a signed int.
  return depth >= 0 && depth < 31 ? 1 << depth : 0;
}

void qlTexture::GetPaletteEntryArray(uint32_t* entries) const {
  const int count = GetPaletteEntryCount();
  for (int i = 0; i < count; ++i) entries[i] = 0xFFFFFFFFu;
}

void qlTexture::AddToDeferredList(qlTexture* texture) {
  if (!s_deferredList) s_deferredList = new std::vector<qlTextureDeferredItem>;
  s_deferredList->push_back(qlTextureDeferredItem{bqDirectory::Get(), texture});
}

void qlTexture::LoadDeferredTextures() {
  if (!s_deferredList) return;
  std::vector<qlTextureDeferredItem>& items = *s_deferredList;
  std::stable_sort(items.begin(), items.end(), DeferredItemPrecedes);
  // Indexed: a Load may queue further textures and grow the list.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].texture || items[i].texture->IsLoaded()) continue;
    const zorString directory = items[i].directory;
    // Push keeps its stack entry even when the folder cannot be entered.
    const bool pushed = directory != bqDirectory::Get();
    if (pushed) bqDirectory::Push(directory);
    items[i].texture->Load();
    if (pushed) bqDirectory::Pop();
  }
  // Dropped only after the loop, so textures queued by a Load still land in this list and are
  // handled in the same pass, behind the sorted ones.
  delete s_deferredList;
  s_deferredList = nullptr;
}

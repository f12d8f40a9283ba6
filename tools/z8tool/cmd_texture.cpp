// z8tool texture commands: dtf-build turns a PNG into a texture file of any
// format code, dtf-info prints what the game's reader makes of a file,
// dtf-export writes what it decodes back to a PNG. The build-data step
// "textures" makes the disc's textures from data/src/textures/*.png.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include "foundation/BQ_MemoryStream.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_GSTextureLayout.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// These commands and the build step turn PNG pictures into texture files and back, and show how
// textures would lie in video memory. For building, the path is file bytes, then LoadPNG, then a
// qlDTFPicture, then qlDTFWrite; the export path reads with qlxDressilTextureFormat and ends in
// SavePNG. Palette pictures keep their indices and palette on both paths, and colours travel as
// 32-bit words with alpha in the top byte. The layout command instead loads textures into a group
// and captures it in a region, which needs the global device and DMA hooks set first and put back
// afterwards. The build step walks the source folders and hands each finished texture to the
// build-data output.
bool ReadFile(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  out->clear();
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out->append(buffer, n);
  std::fclose(f);
  return true;
}

// A false result can leave a partly written file behind, because the target is opened and cut to
// zero length first.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The write result is stored before closing so that fclose runs even after a short write. The
  // result of fclose counts as well, since buffered bytes may only reach the disk there.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Packs the bytes R, G, B, A into one word as 0xAARRGGBB: 11 22 33 80 in hex becomes 0x80112233.
uint32_t FromRGBA(const png_byte* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
// The inverse of FromRGBA; each cast to png_byte keeps only the low eight bits of the shifted
// word.
void ToRGBA(uint32_t c, png_byte* p) {
  p[0] = png_byte(c >> 16);
  p[1] = png_byte(c >> 8);
  p[2] = png_byte(c);
  p[3] = png_byte(c >> 24);
}

// A palette PNG gives indices and its palette as well as the colours.
bool LoadPNG(const std::string& bytes, qlDTFPicture* picture, std::string* error) {
  png_image image;
  // libpng's simplified interface needs the structure zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *error = image.message;
    return false;
  }
  picture->width = int(image.width);
  picture->height = int(image.height);
  // Checked before the pixel buffers are allocated. The read has begun but won't be finished, so
  // libpng's state must be freed by hand here.
  if (image.width > uint32_t(c_qlDTFMaxSide) || image.height > uint32_t(c_qlDTFMaxSide)) {
    png_image_free(&image);
    *error = "picture larger than 1024 pixels";
    return false;
  }
  const size_t n = size_t(image.width) * image.height;
  // After the begin call the format describes the file itself, so this flag tells a palette PNG
  // from the others. It has to be read before format is overwritten with the wanted output.
  const bool paletted = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  if (paletted) {
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    // Room for the largest palette an 8-bit index can reach: 256 entries of four bytes, 1024 in
    // all.
    std::vector<png_byte> colormap(256 * 4);
    picture->indices.assign(n, 0);
    if (!png_image_finish_read(&image, nullptr, picture->indices.data(), 0, colormap.data())) {
      *error = image.message;
      return false;
    }
    picture->palette.clear();
    // Finishing the read sets colormap_entries to the number really filled, so the palette gets
    // its true size. BuildTextureFolder relies on that size to choose between 4-bit and 8-bit
    // textures.
    for (uint32_t i = 0; i < image.colormap_entries; ++i) picture->palette.push_back(FromRGBA(&colormap[i * 4]));
    // Colours are filled for palette pictures too, by looking up each index. They are appended, so
    // the caller must pass a fresh picture.
    for (uint8_t i : picture->indices) picture->colours.push_back(picture->palette[i]);
    return true;
  }
  // libpng converts grey, RGB and 16-bit pictures to this one layout, giving pixels without alpha
  // the value 255.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(n * 4);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    *error = image.message;
    return false;
  }
  for (size_t i = 0; i < n; ++i) picture->colours.push_back(FromRGBA(&rgba[i * 4]));
  return true;
}

// The palette entry count decides the kind of PNG: above zero it writes indices with the palette,
// otherwise full RGBA pixels. The texture must already have been read successfully.
bool SavePNG(const std::string& path, const qlxDressilTextureFormat& t) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(t.GetWidth());
  image.height = png_uint_32(t.GetHeight());
  const int w = t.GetWidth(), h = t.GetHeight();
  if (t.GetPaletteEntryCount() > 0) {
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = png_uint_32(t.GetPaletteEntryCount());
    // Four bytes per entry, so a 16-entry palette takes 64 bytes.
    std::vector<png_byte> colormap(size_t(t.GetPaletteEntryCount()) * 4);
    for (int i = 0; i < t.GetPaletteEntryCount(); ++i) ToRGBA(t.GetPaletteEntryArray()[i], &colormap[size_t(i) * 4]);
    std::vector<png_byte> indices(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) indices[size_t(x + y * w)] = png_byte(t.GetPixelIndexed(x, y));
    // The row stride of 0 tells libpng that rows are packed without gaps, matching the x + y * w
    // indexing: in a 64-wide picture pixel (3, 2) is byte 131.
    return png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, colormap.data()) != 0;
  }
  image.format = PNG_FORMAT_RGBA;
  // The same packing with four bytes a pixel: at width 64, pixel (3, 2) starts at byte 524.
  std::vector<png_byte> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ToRGBA(t.GetPixel(x, y), &rgba[size_t(x + y * w) * 4]);
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Reads the whole text as hex, so "8b325350" needs no prefix. An empty text, trailing characters
// or a code the format library doesn't know give false and leave *code untouched.
bool ParseCode(const char* text, uint32_t* code) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 16);
  if (!*text || *end || !qlDTFIsKnownFormat(uint32_t(v))) return false;
  *code = uint32_t(v);
  return true;
}

int DtfBuild(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  uint32_t code = 0;
  // haveCode records that a code was given, so the initial 0 in code is never taken for a choice.
  bool haveCode = false, swap = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--swap")) {
      swap = true;
    } else if (!std::strcmp(argv[i], "--format") && i + 1 < argc) {
      // The increment consumes the option's value, so argv[i] in the message below is the rejected
      // code.
      if (!ParseCode(argv[++i], &code)) {
        std::fprintf(stderr, "dtf-build: unknown format code %s\n", argv[i]);
        return 2;
      }
      haveCode = true;
    } else if (!in) {
      in = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      return z8ToolUsage("dtf-build");
    }
  }
  if (!in || !out || !haveCode) return z8ToolUsage("dtf-build");
  std::string png, dtf, error;
  qlDTFPicture picture;
  if (!ReadFile(in, &png)) {
    std::fprintf(stderr, "dtf-build: cannot read %s\n", in);
    return 1;
  }
  // The short circuit means writing is tried only on a decoded picture, and error holds the
  // message of whichever step failed.
  if (!LoadPNG(png, &picture, &error) || !qlDTFWrite(picture, code, swap, &dtf, &error)) {
    std::fprintf(stderr, "dtf-build: %s: %s\n", in, error.c_str());
    return 1;
  }
  if (!WriteFile(out, dtf)) {
    std::fprintf(stderr, "dtf-build: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

// Reads a file as the game's general reader does; false with a message.
bool ReadTexture(const char* command, const char* path, std::string* bytes) {
  if (!ReadFile(path, bytes)) {
    std::fprintf(stderr, "%s: cannot read %s\n", command, path);
    return false;
  }
  return true;
}

int DtfInfo(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("dtf-info");
  std::string bytes;
  if (!ReadTexture("dtf-info", argv[1], &bytes)) return 1;
  // The bytes string is declared before the stream and the reader, so it outlives both of them.
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  qlxDressilTextureFormat t(&in);
  if (!t.Read()) {
    std::fprintf(stderr, "dtf-info: %s: not a texture the game can read\n", argv[1]);
    return 1;
  }
  // Eight hex digits without a prefix, the form that ParseCode takes, so the printed code can be
  // given to dtf-build.
  std::printf("format %08x%s\n", t.GetFormatCode(), qlDTFIsNativeFormat(t.GetFormatCode()) ? " (GS native)" : "");
  std::printf("byte order %s\n", t.IsSwapped() ? "swapped" : "natural");
  std::printf("size %dx%d\ndepth %d\nmipmaps %d\n", t.GetWidth(), t.GetHeight(), t.GetDepth(), t.GetMipMapCount());
  std::printf("flags %x%s%s\n", t.GetFlags(), t.IsOpaque() ? " opaque" : "",
              t.IsAlphaThreshold() ? " alpha-threshold" : "");
  std::printf("palette entries %d\n", t.GetPaletteEntryCount());
  return 0;
}

int DtfExport(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("dtf-export");
  std::string bytes;
  if (!ReadTexture("dtf-export", argv[1], &bytes)) return 1;
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  qlxDressilTextureFormat t(&in);
  // The size, palette and pixel getters used by SavePNG are only meaningful after this read has
  // succeeded.
  if (!t.Read()) {
    std::fprintf(stderr, "dtf-export: %s: not a texture the game can read\n", argv[1]);
    return 1;
  }
  if (!SavePNG(argv[2], t)) {
    std::fprintf(stderr, "dtf-export: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// DMA memory for the textures tex-layout loads, from the host arena.
struct ArenaNotify : qlTextureNative_Playstation2_Notify {
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    // The request is in 32-bit words: 16 words ask the arena for 64 bytes.
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words) * 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override {
    if (p) zorInternal_OperatorDelete(p);
  }
};

// Turns a GS pixel format number into its name for the slot listing; a format outside the list
// prints as "?".
const char* FormatName(int psm) {
  switch (psm) {
    case qlPSMCT32: return "PSMCT32";
    case qlPSMCT24: return "PSMCT24";
    case qlPSMCT16: return "PSMCT16";
    case qlPSMT8: return "PSMT8";
    case qlPSMT4: return "PSMT4";
    case qlPSMT8H: return "PSMT8H";
    case qlPSMT4HL: return "PSMT4HL";
    case qlPSMT4HH: return "PSMT4HH";
    default: return "?";
  }
}

// Loads the given files as one group, captures it in a region and prints the slots. Errors set
// status and break instead of returning, so the clean-up at the end runs for them too.
int TexLayout(int argc, char** argv) {
  if (argc < 2) return z8ToolUsage("tex-layout");
  zorMemoryManager_Startup();
  ArenaNotify notify;
  // The hook must be in place before the first texture is constructed, as their DMA memory comes
  // through it. It points at a local object and so is cleared before returning.
  qlTextureNative_Playstation2::ms_notify = &notify;
  // With immediate loading the file is read during construction, which is why IsLoaded can be
  // asked right after it.
  qlTexture::SetLoadingMode(qlTextureLoadingMode_Immediate);
  qlVideoMemoryPartition* root = new qlVideoMemoryPartition(nullptr);
  qlRenderDeviceBase device;
  device.SetVideoPartition(root);
  // The global device is swapped for a local one and must be restored before that local goes out
  // of scope.
  qlRenderDeviceBase* saved = qlRenderDeviceBase::s_instance;
  qlRenderDeviceBase::s_instance = &device;
  std::vector<qlTextureNative_Playstation2*> textures;
  int status = 0;
  {
    // The region and the group live in this inner block, so both are gone before the textures and
    // the partition are deleted.
    qlTextureGroupRegion region(0, qlVideoObjectAllocationContext(nullptr, 0, 4));
    qlTextureGroup group;
    for (int i = 1; i < argc && status == 0; ++i) {
      std::string path = argv[i];
      zorString name;
      // At least one character must stand before ".dtf", so "a.dtf" is the shortest path accepted.
      // The length test comes first because size() - 4 would wrap round on a shorter string.
      if (path.size() < 5 || path.compare(path.size() - 4, 4, ".dtf") != 0 ||
          !z8FilesUseHostFile(path.substr(0, path.size() - 4).c_str(), &name)) {
        std::fprintf(stderr, "tex-layout: %s is not a .dtf file in a folder\n", argv[i]);
        status = 2;
        break;
      }
      qlTextureNative_Playstation2* t = new qlTextureNative_Playstation2(argv[i], name.c_str());
      // Stored before the loaded check, so a texture that failed to load is deleted with the
      // others.
      textures.push_back(t);
      if (!t->IsLoaded()) {
        std::fprintf(stderr, "tex-layout: %s: not a texture the game can read\n", argv[i]);
        status = 1;
        break;
      }
      group.AddTexture(t);
    }
    if (status == 0 && !region.CaptureTextureGroup(&group)) {
      std::fprintf(stderr, "tex-layout: the group does not fit\n");
      status = 1;
    }
    if (status == 0) {
      const qlTextureGroupCapture* capture = group.GetCapture();
      // A GS block is 256 bytes, so a group of 8192 bytes prints as 32 blocks.
      std::printf("group base %d, %d blocks\n", capture->GetGSBaseAddress(), group.GetMemorySize() / 256);
      for (int i = 0; i < capture->GetSlotsUsed(); ++i) {
        const qlGSMemSlot& s = capture->GetSlot(i);
        // A slot knows only its image, so the owner is found by comparing image pointers across
        // the textures. Palettes come first in a texture's image list: with one palette, image 0
        // prints as "palette" and image 1 as "bitmap".
        for (qlTextureNative_Playstation2* t : textures)
          for (int r = 0; r < t->ImageDataCount(); ++r)
            if (t->ImageData(r) == s.image)
              std::printf("slot %2d  %-24s %s %d  block %5d  %-8s %4d blocks\n", i, t->GetName().c_str(),
                          r < t->GetPaletteCount() ? "palette" : "bitmap ", r, s.address, FormatName(s.format),
                          s.image->gsBlocks);
      }
      std::printf("capture pointer %d\n", region.GetCapturePointer());
    }
  }
  // The textures go while the hook, the device and the partition still exist, because their DMA
  // memory is freed through the hook.
  for (qlTextureNative_Playstation2* t : textures) delete t;
  qlRenderDeviceBase::s_instance = saved;
  qlTextureNative_Playstation2::ms_notify = nullptr;
  delete root;
  return status;
}

// One folder of pictures: palette pictures as GS 4-bit or 8-bit images
// (twiddled where the size allows), the others as GS 32-bit colour, each
// under the target folder by its name.
bool BuildTextureFolder(const std::string& dir, const std::string& target, z8BuildDataOutput& out) {
  DIR* d = opendir(dir.c_str());
  // A folder that can't be opened counts as having no pictures, so a source tree may leave out any
  // of them.
  if (!d) return true;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The length test skips a file called just ".png", which would give a texture with an empty
    // name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
  }
  closedir(d);
  for (const std::string& name : names) {
    std::string png, dtf, error;
    qlDTFPicture picture;
    if (!ReadFile(dir + "/" + name, &png) || !LoadPNG(png, &picture, &error)) {
      // error is still empty when the file itself couldn't be read, hence the substitute text.
      std::fprintf(stderr, "textures: %s: %s\n", name.c_str(), error.empty() ? "cannot read" : error.c_str());
      return false;
    }
    // The choice for pictures without a palette. A palette of 16 colours picks a 4-bit code and
    // one of 17 an 8-bit code, twiddled if qlTwiddleFits accepts the size.
    uint32_t code = qlDTF_PS2CT32;
    if (!picture.palette.empty() && picture.palette.size() <= 16)
      code = qlTwiddleFits(4, picture.width, picture.height) ? qlDTF_PS2T4Twiddled : qlDTF_PS2T4;
    else if (!picture.palette.empty())
      code = qlTwiddleFits(8, picture.width, picture.height) ? qlDTF_PS2T8Twiddled : qlDTF_PS2T8;
    if (!qlDTFWrite(picture, code, false, &dtf, &error)) {
      std::fprintf(stderr, "textures: %s: %s\n", name.c_str(), error.c_str());
      return false;
    }
    // The last four characters are swapped for ".dtf": "road.png" with the target "textures/"
    // becomes "textures/road.dtf".
    if (!out.AddArchived(target + name.substr(0, name.size() - 4) + ".dtf", dtf)) return false;
  }
  return true;
}

// A folder and the folders under it, each under the target by its path.
bool BuildTextureTree(const std::string& dir, const std::string& target, z8BuildDataOutput& out) {
  if (!BuildTextureFolder(dir, target, out)) return false;
  DIR* d = opendir(dir.c_str());
  if (!d) return true;
  std::vector<std::string> folders;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Without this test the walk would enter the same folder again and never end.
    if (name == "." || name == "..") continue;
    // Opening the entry is the test for a folder; a plain file gives null and is left to
    // BuildTextureFolder.
    DIR* sub = opendir((dir + "/" + name).c_str());
    if (sub) {
      closedir(sub);
      folders.push_back(name);
    }
  }
  // Closed before descending, so deep trees don't hold one open handle per level.
  closedir(d);
  // readdir promises no order, so sorting makes the folders follow in the same order on each
  // machine.
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : folders)
    if (!BuildTextureTree(dir + "/" + name, target + name + "/", out)) return false;
  return true;
}

// The disc's textures from data/src/textures: the folder's own under
// "textures/", those of its "ui" folder and the folders under it where the
// interface names them ("ui/...", "ui/pregame/effects/..."; the archive
// spells that folder "UI"), and those of its
// "effects" folder under the console's effects folder, and the HUD's under
// "hud/" (the archive spells it "HUD").
bool BuildTextures(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/textures";
  // Only "ui" is walked with its subfolders. The top folder is read flat, so pictures in "ui",
  // "effects" and "hud" don't also land under "textures/". The first failure stops the rest.
  return BuildTextureFolder(dir, "textures/", out) && BuildTextureTree(dir + "/ui", "UI/", out) &&
         BuildTextureFolder(dir + "/effects", "effects/PS2/", out) && BuildTextureFolder(dir + "/hud", "HUD/", out);
}

const z8ToolCommand s_dtfBuild("dtf-build", "dtf-build IN.png OUT.dtf --format CODE [--swap]",
                               "writes a texture file of a format code (hex, e.g. 8b325350); palette pictures "
                               "for the indexed codes; --swap writes the byte-swapped form",
                               &DtfBuild);
const z8ToolCommand s_dtfInfo("dtf-info", "dtf-info FILE", "what the game's reader makes of a texture file",
                              &DtfInfo);
const z8ToolCommand s_dtfExport("dtf-export", "dtf-export FILE OUT.png",
                                "writes the picture the game's reader decodes from a texture file", &DtfExport);
const z8ToolCommand s_texLayout("tex-layout", "tex-layout FILE...",
                                "lays texture files out as one texture group: slots, formats, GS blocks and "
                                "the capture pointer",
                                &TexLayout);
const z8BuildDataStep s_textures("textures", &BuildTextures);

}  // namespace

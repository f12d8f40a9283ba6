// z8tool icon-build and icon-dump: the save icon that the persistence facade
// preloads ("memcard/slime1.ico") and the save task puts on the card beside
// "icon.sys"; and the build-data step "card" that makes it from
// data/src/card/slime1.obj and slime1.png.
//
// The icon file, in the console's save-icon layout (little-endian; lengths
// and positions in 1/4096 units, signed 16-bit, y pointing down as the card
// browser draws it, so a model's up is stored as -y):
//
//   header, 20 bytes
//     0  u32  0x00010000
//     4  u32  shapes: positions each vertex has (1: the model never morphs)
//     8  u32  texture type: 0x07, one 128 x 128 16-bit texture, uncompressed
//    12  f32  1.0
//    16  u32  vertex count, a multiple of 3 (every three a triangle)
//   vertices, each (8 x shapes + 16) bytes
//         s16 x, y, z, 0      once per shape
//         s16 nx, ny, nz, 0   the normal
//         s16 u, v            texture position, 4096 the far edge, v from the top
//         u8  r, g, b, a      corner colour, 128 = 1.0
//   animation header, 20 bytes
//         u32 1; u32 frame length (1); f32 speed (1.0); u32 play offset (0);
//         u32 frames (1)
//   frames, each 16 bytes + 8 a key
//         u32 shape; u32 keys; u32 0; u32 0; keys x (f32 time, f32 weight)
//   texture, 32768 bytes
//         128 rows of 128 u16 from the top: bit 15 opaque, bits 10-14 blue,
//         5-9 green, 0-4 red
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/BQ_FileStream.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/pf_le.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_icon.h"
#include "tools/z8tool/z8_obj.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The writer and the reader below share these constants, so a change here changes what z8BuildIcon
// puts out and what z8ReadIcon accepts together.
constexpr uint32_t c_iconMagic = 0x00010000u;
constexpr uint32_t c_iconTextureType = 0x07u;
constexpr int c_iconSide = 128;
// 128 x 128 texels of 2 bytes each, 32768 in all; z8ReadIcon demands exactly this many bytes after
// the last frame.
constexpr uint32_t c_iconTextureBytes = c_iconSide * c_iconSide * 2;
constexpr uint32_t c_iconHeaderBytes = 20;
constexpr float c_iconUnit = 4096.0f;

// Goes through pfPutLe16 so the file's byte order does not hang on the host's. Signed values come
// in cast to uint16_t, which keeps their two's complement bits: -1 is written as FF FF.
void IconPut16(std::string* out, uint16_t v) {
  uint8_t b[2];
  pfPutLe16(b, v);
  out->append(reinterpret_cast<char*>(b), 2);
}
void IconPut32(std::string* out, uint32_t v) {
  uint8_t b[4];
  pfPutLe32(b, v);
  out->append(reinterpret_cast<char*>(b), 4);
}
// Copies the bit pattern rather than converting the value: 1.0 becomes 0x3F800000 and lands in the
// file as 00 00 80 3F.
void IconPutFloat(std::string* out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  IconPut32(out, v);
}
// The inverse of IconPutFloat: the word is put in host order first, then its bits are taken as a
// float.
float IconGetFloat(const uint8_t* p) {
  const uint32_t v = pfGetLe32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// A value in 1/4096 units, or false when it does not fit 16 bits.
bool IconFixed(float v, int16_t* out) {
  // Rounds to the nearest unit: 0.5 gives 2048. -8 gives -32768 and just fits, while 8 gives 32768
  // and does not.
  const float scaled = std::nearbyint(v * c_iconUnit);
  // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
  // It must stand before the cast, because converting a float outside the target's range is
  // undefined.
  if (!(scaled >= -32768.0f && scaled <= 32767.0f)) return false;
  *out = int16_t(scaled);
  return true;
}

// Returns false in every case, so a caller can set the message and leave in one return statement.
bool IconFail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

}  // namespace

// Appends the blocks in file order to a local string: header, vertices, animation, texture. *icon
// is assigned only at the very end, so a failure leaves the caller's string as it was and puts the
// reason in *error.
bool z8BuildIcon(const std::string& objPath, const std::string& pngPath, std::string* icon, std::string* error) {
  std::vector<z8ObjCorner> corners;
  // The new message is put together in a temporary before IconFail assigns it, so reading the
  // reader's own *error here and then overwriting it does not clash.
  if (!z8ReadObjTriangles(objPath, &corners, error)) return IconFail(error, objPath + ": " + *error);
  // A vertex count of 0 would be refused by z8ReadIcon, so an empty model stops here with a
  // clearer message.
  if (corners.empty()) return IconFail(error, objPath + ": no triangles");
  std::string pngBytes;
  if (!z8ReadHostFile(pngPath.c_str(), &pngBytes)) return IconFail(error, pngPath + ": cannot read");
  png_image image;
  // libpng's simplified interface requires a zeroed png_image with its version set before the
  // first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, pngBytes.data(), pngBytes.size()))
    return IconFail(error, pngPath + ": " + image.message);
  // The size is known once the PNG header is read, so a wrong one is refused before any pixels are
  // decoded.
  if (image.width != uint32_t(c_iconSide) || image.height != uint32_t(c_iconSide)) {
    // This return skips png_image_finish_read, which would otherwise release the decoder's state,
    // so it is released by hand. The width and height are plain fields of the struct and can still
    // be read for the message.
    png_image_free(&image);
    return IconFail(error, pngPath + ": the texture must be 128 x 128, not " + std::to_string(image.width) + " x " +
                               std::to_string(image.height));
  }
  // Set between the two read calls, this makes libpng convert whatever the PNG holds (palette,
  // grey, no alpha) to four bytes a pixel, which the 65536-byte buffer and the texel loop below
  // count on.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(size_t(c_iconSide) * c_iconSide * 4);
  // A row stride of 0 means tightly packed rows, top row first. No background is needed because
  // the alpha channel is kept, and no colour map because the format is not indexed.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    return IconFail(error, pngPath + ": " + image.message);

  std::string out;
  IconPut32(&out, c_iconMagic);
  // One shape makes each vertex 8 x 1 + 16 = 24 bytes, which the loop below must match.
  IconPut32(&out, 1);
  IconPut32(&out, c_iconTextureType);
  IconPutFloat(&out, 1.0f);
  IconPut32(&out, uint32_t(corners.size()));
  // The format has no index list: each corner is written as a whole vertex, even where triangles
  // share it, and the order of the corners alone forms the triangles.
  for (size_t i = 0; i < corners.size(); ++i) {
    const z8ObjCorner& c = corners[i];
    // Counts triangles from 1 for the messages: corner 7 gives 7 / 3 + 1 = triangle 3.
    const std::string where = objPath + ": triangle " + std::to_string(i / 3 + 1);
    if (!c.hasNormal || !c.hasTexCoord) return IconFail(error, where + " lacks a normal or a texture position");
    int16_t x, y, z, nx, ny, nz, u, v;
    // Only y changes sign, to turn the model's up into the file's down: a height of 1.5 is stored
    // as -6144. Since the fitting range is -8 up to just under 8, the negation also swaps which
    // end of y may be reached exactly.
    if (!IconFixed(c.position[0], &x) || !IconFixed(-c.position[1], &y) || !IconFixed(c.position[2], &z))
      return IconFail(error, where + " lies outside the icon's reach (-8 to 8)");
    // The normal's y is flipped like the position's; otherwise the light would fall on the model
    // as if it were upside down.
    float n[3] = {c.normal[0], -c.normal[1], c.normal[2]};
    // Normals are brought to length 1 here, so the OBJ need not hold unit ones: (0, 2, 0) is
    // stored as (0, -4096, 0).
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Guards the divisions below; the negated test catches a NaN length as well as zero.
    if (!(length > 0.0f)) return IconFail(error, where + " has a normal of no length");
    // A unit normal fits 16 bits whatever its direction.
    if (!IconFixed(n[0] / length, &nx) || !IconFixed(n[1] / length, &ny) || !IconFixed(n[2] / length, &nz))
      return IconFail(error, where + " has a normal that does not fit");
    // IconFixed alone would let through anything from -8 to just under 8, so the 0 to 1 range is
    // tested apart. Both ends are allowed: 1.0 is stored as 4096.
    if (!IconFixed(c.texCoord[0], &u) || !IconFixed(c.texCoord[1], &v) || c.texCoord[0] < 0.0f || c.texCoord[0] > 1.0f ||
        c.texCoord[1] < 0.0f || c.texCoord[1] > 1.0f)
      return IconFail(error, where + " has a texture position outside 0 to 1");
    // Ten 16-bit words in file order, 20 bytes, each zero filling out a group of four. The zeros
    // are cast because all elements of a braced list looped over like this must have one type.
    for (int16_t w : {x, y, z, int16_t(0), nx, ny, nz, int16_t(0), u, v}) IconPut16(&out, uint16_t(w));
    // 1.0 becomes 128 and 0.5 becomes 64. The clamp comes before the cast, so a colour of 2.0,
    // which scales to 256, is held at 255 instead of wrapping to 0.
    for (float k : c.colour) out.push_back(char(uint8_t(std::min(255.0f, std::max(0.0f, std::nearbyint(k * 128.0f))))));
    // The fourth colour byte, alpha, is fixed at 128 and completes the vertex's 24 bytes.
    out.push_back(char(uint8_t(128)));
  }
  // The animation header: its leading 1, which z8ReadIcon checks, then frame length 1, speed 1.0,
  // play offset 0 and one frame.
  IconPut32(&out, 1);
  IconPut32(&out, 1);
  IconPutFloat(&out, 1.0f);
  IconPut32(&out, 0);
  IconPut32(&out, 1);
  IconPut32(&out, 0);  // the one frame: shape 0, one key
  IconPut32(&out, 1);
  IconPut32(&out, 0);
  IconPut32(&out, 0);
  // The frame's single key, time 1.0 and weight 1.0; the key count of 1 written above must agree
  // with the number of pairs put here.
  IconPutFloat(&out, 1.0f);
  IconPutFloat(&out, 1.0f);
  // The decoded rows already run from the top, as the file's do, so the pixels are taken straight
  // through.
  for (int i = 0; i < c_iconSide * c_iconSide; ++i) {
    const png_byte* p = &rgba[size_t(i) * 4];
    // Drops the low three bits of each colour and cuts alpha at 128. Red 255, green 128, blue 0,
    // alpha 255 gives 0x8000 + (16 << 5) + 31 = 0x821F.
    const uint16_t texel = uint16_t((p[3] >= 128 ? 0x8000u : 0u) | (uint32_t(p[2] >> 3) << 10) |
                                    (uint32_t(p[1] >> 3) << 5) | uint32_t(p[0] >> 3));
    IconPut16(&out, texel);
  }
  *icon = out;
  return true;
}

// Walks the file with one position, at, and compares n - at with the size of each block before
// reading it. Because at never passes n, the unsigned subtraction cannot wrap. On failure *icon
// may be partly filled, so callers should use it only after true.
bool z8ReadIcon(const std::string& bytes, z8Icon* icon, std::string* error) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n < c_iconHeaderBytes) return IconFail(error, "shorter than the icon header");
  icon->magic = pfGetLe32(b);
  icon->shapes = pfGetLe32(b + 4);
  icon->textureType = pfGetLe32(b + 8);
  icon->scale = IconGetFloat(b + 12);
  icon->vertexCount = pfGetLe32(b + 16);
  if (icon->magic != c_iconMagic) return IconFail(error, "not an icon file (magic)");
  // The limit on shapes, with the one on vertices below, also bounds the size product: at most 144
  // bytes x 65535 vertices.
  if (icon->shapes < 1 || icon->shapes > 16) return IconFail(error, "shape count " + std::to_string(icon->shapes));
  if (icon->textureType != c_iconTextureType)
    return IconFail(error, "texture type " + std::to_string(icon->textureType) + " (only 7, uncompressed)");
  // 65535 is itself a multiple of 3, so the largest count accepted is 21845 triangles.
  if (icon->vertexCount == 0 || icon->vertexCount % 3 != 0 || icon->vertexCount > 65535)
    return IconFail(error, "vertex count " + std::to_string(icon->vertexCount));
  // The vertex size grows with the shape count: 24 bytes for one shape, 40 for three.
  const size_t vertexBytes = size_t(icon->shapes) * 8 + 16;
  size_t at = c_iconHeaderBytes;
  if (n - at < vertexBytes * icon->vertexCount) return IconFail(error, "vertices cut short");
  icon->vertices.clear();
  for (uint32_t i = 0; i < icon->vertexCount; ++i, at += vertexBytes) {
    const uint8_t* v = b + at;
    z8IconVertex out;
    // Only the first shape's position is kept. The cast to int16_t brings back the sign: 0xE800
    // reads as -6144, which is -1.5.
    for (int k = 0; k < 3; ++k) out.position[k] = float(int16_t(pfGetLe16(v + 2 * k))) / c_iconUnit;
    // The normal comes after the positions of all shapes, so the skip depends on the shape count.
    // From here the normal is at 0, the texture position at 8 and the colour at 12.
    const uint8_t* rest = v + 8 * icon->shapes;
    for (int k = 0; k < 3; ++k) out.normal[k] = float(int16_t(pfGetLe16(rest + 2 * k))) / c_iconUnit;
    for (int k = 0; k < 2; ++k) out.texCoord[k] = float(int16_t(pfGetLe16(rest + 8 + 2 * k))) / c_iconUnit;
    for (int k = 0; k < 4; ++k) out.colour[k] = rest[12 + k];
    icon->vertices.push_back(out);
  }
  if (n - at < 20) return IconFail(error, "animation header cut short");
  if (pfGetLe32(b + at) != 1) return IconFail(error, "animation header magic");
  icon->frameLength = pfGetLe32(b + at + 4);
  icon->speed = IconGetFloat(b + at + 8);
  icon->playOffset = pfGetLe32(b + at + 12);
  icon->frameCount = pfGetLe32(b + at + 16);
  at += 20;
  // Bounds the loop below; a count of 0 is accepted and leaves the frame list empty.
  if (icon->frameCount > 64) return IconFail(error, "frame count " + std::to_string(icon->frameCount));
  icon->frames.clear();
  for (uint32_t f = 0; f < icon->frameCount; ++f) {
    if (n - at < 16) return IconFail(error, "frame " + std::to_string(f) + " cut short");
    z8IconFrame frame;
    frame.shape = pfGetLe32(b + at);
    frame.keys = pfGetLe32(b + at + 4);
    // Steps over the two words after the key count as well; they are not checked.
    at += 16;
    // Shapes are numbered from 0, so an icon with one shape may only name shape 0.
    if (frame.shape >= icon->shapes) return IconFail(error, "frame " + std::to_string(f) + " names a missing shape");
    // The keys themselves are not kept: their space is checked and then passed over, 8 bytes for
    // each.
    if (frame.keys > 256 || n - at < size_t(frame.keys) * 8)
      return IconFail(error, "frame " + std::to_string(f) + " keys cut short");
    at += size_t(frame.keys) * 8;
    icon->frames.push_back(frame);
  }
  // An exact match, not a minimum: bytes left over after the texture are refused just like a short
  // one.
  if (n - at != c_iconTextureBytes)
    return IconFail(error, std::to_string(n - at) + " texture bytes, not 32768 (128 x 128 16-bit)");
  icon->texture.assign(size_t(c_iconSide) * c_iconSide, 0);
  for (size_t i = 0; i < icon->texture.size(); ++i) icon->texture[i] = pfGetLe16(b + at + 2 * i);
  return true;
}

namespace {

// Widens 5 bits to 8 so that 31 becomes 255, with red in the lowest byte. 0x821F gives 0xFF0083FF:
// its green of 16 becomes 131, so the 128 that the builder started from does not come back
// exactly.
uint32_t IconTexelRGBA(uint16_t t) {
  const uint32_t r = (t & 31u) * 255u / 31u, g = ((t >> 5) & 31u) * 255u / 31u, bl = ((t >> 10) & 31u) * 255u / 31u;
  return r | (g << 8) | (bl << 16) | ((t & 0x8000u) ? 0xFF000000u : 0u);
}

// rgba must hold w x h pixels, since libpng takes the buffer's length from the width and height
// alone.
bool IconWritePng(const char* path, int w, int h, const std::vector<uint32_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> bytes;
  // Shifting the bytes out lowest first gives red, green, blue, alpha on a host of either byte
  // order.
  for (uint32_t c : rgba)
    for (int k = 0; k < 4; ++k) bytes.push_back(png_byte(c >> (8 * k)));
  return png_image_write_to_file(&image, path, 0, bytes.data(), 0, nullptr) != 0;
}

// The model from a three-quarter view above its left front, textured and
// lit from the viewer, flat on a grey ground, z-buffered.
std::vector<uint32_t> IconDraw(const z8Icon& icon, int side) {
  std::vector<uint32_t> picture(size_t(side) * side, 0xFF404040u);
  std::vector<float> depth(picture.size(), -1e30f);  // the viewer looks down -z: larger is nearer
  // Radians: about 34 degrees around the upright axis, then about 26 degrees of tilt.
  const float yaw = 0.6f, pitch = 0.45f;
  auto view = [&](const float* p, float* out) {
    // Stored y points down: turn it up first.
    const float x = p[0], y = -p[1], z = p[2];
    // The turn comes first and the tilt works on its result, z1; the other way round would lean
    // the model sideways. There is no shift in it, so the same function serves positions and
    // normals.
    const float x1 = x * std::cos(yaw) - z * std::sin(yaw), z1 = x * std::sin(yaw) + z * std::cos(yaw);
    const float y2 = y * std::cos(pitch) - z1 * std::sin(pitch), z2 = y * std::sin(pitch) + z1 * std::cos(pitch);
    out[0] = x1, out[1] = y2, out[2] = z2;
  };
  // Eight model units span the picture: at side 256 one unit is 32 pixels.
  const float scale = side / 8.0f;
  for (size_t t = 0; t + 2 < icon.vertices.size(); t += 3) {
    float s[3][3];
    for (int k = 0; k < 3; ++k) {
      view(icon.vertices[t + size_t(k)].position, s[k]);
      // Centres the model across and sets its origin a little below the middle. y is subtracted
      // because rows count downwards: at side 256 a viewed point (1, 1) lands on (160, 108.8).
      s[k][0] = side * 0.5f + s[k][0] * scale;
      s[k][1] = side * 0.55f - s[k][1] * scale;
    }
    // The first corner's normal lights the whole triangle. Taking the size of its z lights faces
    // turned away like those turned to the viewer, from 0.35 edge-on to 1.0 head-on.
    float n[3];
    view(icon.vertices[t].normal, n);
    const float light = 0.35f + 0.65f * std::fabs(n[2]);
    // Twice the signed area. Its sign depends on the winding, but dividing by it below makes the
    // weights positive inside for either winding, so both sides of a triangle are drawn.
    const float area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1]);
    // A triangle seen edge-on covers nothing and would make the weights divide by about zero.
    if (std::fabs(area) < 1e-6f) continue;
    // The box around the triangle, clipped to the picture, so the writes below stay within it and
    // a triangle wholly outside gives an empty loop.
    const int x0 = std::max(0, int(std::floor(std::min({s[0][0], s[1][0], s[2][0]}))));
    const int x1 = std::min(side - 1, int(std::ceil(std::max({s[0][0], s[1][0], s[2][0]}))));
    const int y0 = std::max(0, int(std::floor(std::min({s[0][1], s[1][1], s[2][1]}))));
    const int y1 = std::min(side - 1, int(std::ceil(std::max({s[0][1], s[1][1], s[2][1]}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        float w[3];
        for (int k = 0; k < 3; ++k) {
          const float* a = s[(k + 1) % 3];
          const float* b = s[(k + 2) % 3];
          // The weight of corner k comes from the edge opposite it: 1 at the corner, 0 on that
          // edge. The three add up to 1, so they can blend depth, texture position and colour.
          w[k] = ((b[0] - a[0]) * (py - a[1]) - (px - a[0]) * (b[1] - a[1])) / area;
        }
        if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
        // Plain blending is right for depth and texture here because the view has no perspective.
        const float z = w[0] * s[0][2] + w[1] * s[1][2] + w[2] * s[2][2];
        const size_t at = size_t(y) * size_t(side) + size_t(x);
        // At equal depth the triangle drawn first stays.
        if (z <= depth[at]) continue;
        depth[at] = z;
        float u = 0, v = 0, c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
          const z8IconVertex& vx = icon.vertices[t + size_t(k)];
          u += w[k] * vx.texCoord[0];
          v += w[k] * vx.texCoord[1];
          for (int j = 0; j < 3; ++j) c[j] += w[k] * vx.colour[j] / 128.0f;
        }
        // A position of exactly 1.0 gives 128, one past the last column, so it is held at 127.
        const int tx = std::min(c_iconSide - 1, std::max(0, int(u * c_iconSide)));
        const int ty = std::min(c_iconSide - 1, std::max(0, int(v * c_iconSide)));
        const uint32_t texel = IconTexelRGBA(icon.texture[size_t(ty) * c_iconSide + size_t(tx)]);
        uint32_t out = 0xFF000000u;
        for (int j = 0; j < 3; ++j) {
          // Corner colours above 128 count as full here, and the texel's opaque bit is not used:
          // the model is drawn solid.
          const float value = float((texel >> (8 * j)) & 255u) * std::min(1.0f, c[j]) * light;
          out |= uint32_t(std::min(255.0f, value)) << (8 * j);
        }
        picture[at] = out;
      }
  }
  return picture;
}

// The disc (a host folder) through the game's file classes: the bytes of a
// game path, archive first.
bool IconReadFromDisc(const std::string& root, const std::string& gamePath, std::string* bytes, std::string* error) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return IconFail(error, "no folder " + root);
  // The root has to be set before the archive and the stream are opened below, since both look for
  // their files on it.
  pfSetDataRoot(root.c_str());
  bqDirectory::ResetForTesting();
  bqZipArchive* archive = z8OpenDataDisc();
  bqBinaryFileInputStream stream{zorString(gamePath.c_str())};
  // -1 marks a stream that did not open, apart from an empty file, whose size of 0 is a valid
  // result.
  const int size = stream.Good() ? stream.Size() : -1;
  if (size >= 0) {
    bytes->assign(size_t(size), '\0');
    if (size > 0) stream.SerialiseData(&(*bytes)[0], size);
  }
  // Taken after the read, so a read that fails part way counts as a failure too, and before the
  // stream is closed.
  const bool ok = size >= 0 && stream.Good();
  stream.Close();
  // The stream may be reading out of the archive, so the archive goes only after the stream is
  // closed.
  delete archive;
  return ok || IconFail(error, "no " + gamePath + " on the disc " + root);
}

int IconBuild(int argc, char** argv) {
  // argv[0] is the command's name, so three operands make 4.
  if (argc != 4) return z8ToolUsage("icon-build");
  std::string icon, error;
  if (!z8BuildIcon(argv[1], argv[2], &icon, &error)) {
    std::fprintf(stderr, "icon-build: %s\n", error.c_str());
    return 1;
  }
  if (!z8WriteHostFile(argv[3], icon)) {
    std::fprintf(stderr, "icon-build: cannot write %s\n", argv[3]);
    return 1;
  }
  // Reads the built bytes back through z8ReadIcon, so a writer and reader that disagree make the
  // command fail; the triangle count printed comes from that reading.
  z8Icon read;
  if (!z8ReadIcon(icon, &read, &error)) {
    std::fprintf(stderr, "icon-build: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %u triangles, texture 128 x 128 16-bit, %zu bytes\n", argv[3], read.vertexCount / 3,
              icon.size());
  return 0;
}

int IconDump(int argc, char** argv) {
  std::string root, file, texturePng, drawPng;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that is the last argument has no value, matches none of these branches and ends in
    // the usage text, as does a second FILE.
    if (a == "--data-root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--texture-png" && i + 1 < argc) {
      texturePng = argv[++i];
    } else if (a == "--draw-png" && i + 1 < argc) {
      drawPng = argv[++i];
    } else if (a.compare(0, 2, "--") != 0 && file.empty()) {
      file = a;
    } else {
      return z8ToolUsage("icon-dump");
    }
  }
  if (file.empty()) return z8ToolUsage("icon-dump");
  std::string bytes, error;
  if (root.empty() ? !z8ReadHostFile(file.c_str(), &bytes) : !IconReadFromDisc(root, file, &bytes, &error)) {
    // z8ReadHostFile is not given the error string, so an empty one means that the host read
    // failed.
    std::fprintf(stderr, "icon-dump: %s\n", error.empty() ? ("cannot read " + file).c_str() : error.c_str());
    return 1;
  }
  z8Icon icon;
  if (!z8ReadIcon(bytes, &icon, &error)) {
    std::fprintf(stderr, "icon-dump: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  // Starts far outside the -8 to 8 that a stored position can hold, so the first vertex sets both
  // ends. The y range printed is the stored one, pointing down.
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const z8IconVertex& v : icon.vertices)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v.position[k]), hi[k] = std::max(hi[k], v.position[k]);
  std::printf("header: magic 0x%08x, shapes %u, texture type 0x%02x, %.2f\n", icon.magic, icon.shapes,
              icon.textureType, double(icon.scale));
  std::printf("vertices %u (%u triangles), x %.3f to %.3f, y %.3f to %.3f, z %.3f to %.3f\n", icon.vertexCount,
              icon.vertexCount / 3, double(lo[0]), double(hi[0]), double(lo[1]), double(hi[1]), double(lo[2]),
              double(hi[2]));
  std::printf("animation: frame length %u, speed %.2f, play offset %u, frames %u\n", icon.frameLength,
              double(icon.speed), icon.playOffset, icon.frameCount);
  for (size_t f = 0; f < icon.frames.size(); ++f)
    std::printf("frame %zu: shape %u, keys %u\n", f, icon.frames[f].shape, icon.frames[f].keys);
  std::printf("texture 128 x 128 16-bit\n");
  if (!texturePng.empty()) {
    std::vector<uint32_t> rgba;
    for (uint16_t t : icon.texture) rgba.push_back(IconTexelRGBA(t));
    if (!IconWritePng(texturePng.c_str(), c_iconSide, c_iconSide, rgba)) {
      std::fprintf(stderr, "icon-dump: cannot write %s\n", texturePng.c_str());
      return 1;
    }
  }
  if (!drawPng.empty() && !IconWritePng(drawPng.c_str(), 256, 256, IconDraw(icon, 256))) {
    std::fprintf(stderr, "icon-dump: cannot write %s\n", drawPng.c_str());
    return 1;
  }
  return 0;
}

// True also when there is nothing to make; false stands for sources that are there but cannot be
// built. Only the OBJ decides whether the step runs, so an OBJ without its PNG is an error.
bool BuildCard(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/card";
  // A source tree without the icon's sources (a test's own) makes none;
  // build-data --check names it missing from a disc that needs it.
  struct stat st;
  if (stat((dir + "/slime1.obj").c_str(), &st) != 0) return true;
  std::string icon, error;
  if (!z8BuildIcon(dir + "/slime1.obj", dir + "/slime1.png", &icon, &error)) {
    std::fprintf(stderr, "build-data: card: %s\n", error.c_str());
    return false;
  }
  return out.AddArchived("memcard/slime1.ico", icon);
}

// The limits named in this help text are those z8BuildIcon enforces, so the two have to change
// together.
const z8ToolCommand s_iconBuild("icon-build", "icon-build MODEL.obj TEXTURE.png OUT.ico",
                                "a save icon from a Wavefront OBJ model (every corner with a normal and a texture "
                                "position; Kd gives the corner colours; within -8 to 8) and a 128 x 128 PNG: one "
                                "shape, one still frame, a 16-bit texture",
                                &IconBuild);
const z8ToolCommand s_iconDump("icon-dump", "icon-dump [--data-root DIR] FILE [--texture-png OUT] [--draw-png OUT]",
                               "a save icon's header, vertices, frames and texture size; with --data-root, FILE is "
                               "a game path read from that disc (archive first); the texture, or the model drawn "
                               "from above its front, as a PNG",
                               &IconDump);
const z8BuildDataStep s_card("card", &BuildCard);

}  // namespace

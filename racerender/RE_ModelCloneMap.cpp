/*
 * Makes variants of a model by loading a source model and swapping its textures and diffuse
 * colours. A transform holds the swaps; a clone map ties a model's name and path to a source model
 * and a transform. The database owns both and finds maps through a hash of name and path.
 * Serialise handles reading and writing in one layout, transforms first, because the maps refer to
 * them by index. Apply then changes a loaded tree in place.
 */
#include "racerender/RE_ModelCloneMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/RE_TextureArchive.h"

reModelCloneMapDatabase* reModelCloneMapDatabase::s_instance = nullptr;

namespace {

// Half of 1/256. On a scale from 0 to 1, neighbouring 8-bit values lie about 0.0039 apart and do
// not match; smaller rounding differences do.
constexpr float c_colourTolerance = 1.0f / 512.0f;
constexpr int c_cloneLabelWidth = 18;

// Null gives an empty string, and long names are cut to leave room for the terminator. The
// unsigned cast is needed because toupper is undefined for most negative values.
void CopyTextureName(char* out, const char* name) {
  int i = 0;
  for (; name && name[i] && i < reModelCloneMapTransform::c_textureNameCapacity - 1; ++i)
    out[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
  out[i] = '\0';
}

// One more step of the hash; all arithmetic wraps in 32 bits.
uint32_t HashStep(uint32_t h, int32_t c) { return (h << 2) + ((h & 0xC0FFFFFFu) >> 6) + uint32_t(c); }

// A count read from the file that cannot be right: negative, or more entries
// than there are bytes left.
bool CountIsDamaged(bqSerialiser& s, int count) {
  if (count < 0) return true;
  const int size = s.Stream().Size();
  // With size 100 and position 40, a count of 60 passes and 61 is damaged. A negative size
  // switches the upper limit off.
  return size >= 0 && count > size - s.Tell();
}

// Reading overwrites v and writing takes its value, so callers pass a variable even for a
// constant.
void Field(bqSerialiser& s, const char* label, int& v) {
  s.TextLabel(label);
  s.Serialise(v);
  s.TextNewLine();
}

void WordField(bqSerialiser& s, const char* label, zorString& v) {
  s.TextLabel(label);
  s.Word(v);
  s.TextNewLine();
}

void OpenBlock(bqSerialiser& s) {
  s.BeginBlock("");
  s.SetLabelWidth(c_cloneLabelWidth);
}

}  // namespace

// ---------------------------------------------------------------- transform

void reModelCloneMapTransform::AddTextureMap(const char* source, const char* clone) {
  reTextureMap map;
  CopyTextureName(map.source, source);
  CopyTextureName(map.clone, clone);
  m_textureMaps.push_back(map);
}

void reModelCloneMapTransform::AddColorMap(const qlColor& source, const qlColor& clone) {
  m_colorMaps.push_back(reColorMap{source, clone});
}

// The first matching entry wins. The pointer leads into m_textureMaps, so adding a map can make it
// invalid.
const char* reModelCloneMapTransform::GetCloneTextureName(const char* name) const {
  if (!name) return nullptr;
  for (const reTextureMap& map : m_textureMaps)
    if (zorStringCompareNoCase(map.source, name) == 0) return map.clone;
  return nullptr;
}

void reModelCloneMapTransform::SwapTextureReference(qlSurfaceProperties& properties) const {
  for (int stage = 0; stage < 2; ++stage) {
    const qlTexture* texture = properties.GetTexture(stage);
    if (!texture) continue;
    const char* clone = GetCloneTextureName(texture->GetName().c_str());
    if (clone && reTextureArchive::s_instance)
      properties.SetTexture(stage, reTextureArchive::s_instance->GetTexture(clone));
  }
}

// Alpha is neither compared nor changed.
void reModelCloneMapTransform::SwapColorReference(qlSurfaceProperties& properties) const {
  qlMaterial& material = properties.GetMaterial();
  qlColor diffuse = material.GetDiffuse();
  for (const reColorMap& map : m_colorMaps) {
    if (std::fabs(map.source.r - diffuse.r) < c_colourTolerance &&
        std::fabs(map.source.g - diffuse.g) < c_colourTolerance &&
        std::fabs(map.source.b - diffuse.b) < c_colourTolerance) {
      diffuse.r = map.clone.r;
      diffuse.g = map.clone.g;
      diffuse.b = map.clone.b;
      material.SetDiffuse(diffuse);
      // Stopping here keeps swaps from chaining: with red to blue followed by blue to green, a red
      // element ends up blue.
      return;
    }
  }
}

void reModelCloneMapTransform::ApplyCloneMaps(qlSceneNode* node, bool swapTextures, bool swapColours) const {
  const bool savedAutoBlend = g_autoSurfaceBlend;
  // Off during the swaps and restored at the end, so the function must not return in between.
  g_autoSurfaceBlend = false;
  if (node && (!m_textureMaps.empty() || !m_colorMaps.empty())) {
    for (qlSceneNode* n = node; n; n = qlSceneUtil::GetNextInTreeTraversal(node, n)) {
      qlMeshSurface* surface = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
      if (!surface) continue;
      for (int i = 0; i < surface->GetElementCount(); ++i) {
        qlSurfaceProperties* properties = surface->GetElement(i).GetSurfaceProperties();
        if (!properties) continue;
        if (swapTextures) SwapTextureReference(*properties);
        if (swapColours) SwapColorReference(*properties);
      }
    }
  }
  g_autoSurfaceBlend = savedAutoBlend;
}

// Callers that need the original unchanged must pass a clone. A map without a transform changes
// nothing.
void reModelCloneMap::Apply(qlSceneNode& root, bool swapTextures, bool swapColours) const {
  if (m_transform) m_transform->ApplyCloneMaps(&root, swapTextures, swapColours);
}

// ---------------------------------------------------------------- database

reModelCloneMapDatabase::reModelCloneMapDatabase() : m_cloneMapCount(0), m_longestTextureNameRead(0) {}

reModelCloneMapDatabase::~reModelCloneMapDatabase() {
  Clear();
  if (s_instance == this) s_instance = nullptr;
}

void reModelCloneMapDatabase::Clear() {
  for (reModelCloneMapTransform* t : m_transforms) delete t;
  m_transforms.clear();
  for (std::vector<reModelCloneMap*>& bucket : m_buckets) {
    for (reModelCloneMap* map : bucket) delete map;
    bucket.clear();
  }
  m_cloneMapCount = 0;
}

// Builds the key form of a path: data\\cars/body becomes DATA\CARS\BODY. A backslash is dropped
// when another follows, which leaves the last of a run. At most c_pathCapacity characters are
// read.
zorString reModelCloneMapDatabase::NormalisePath(const char* path) {
  zorString out;
  if (!path) return out;
  const size_t n = strnlen(path, c_pathCapacity);
  for (size_t i = 0; i < n; ++i) {
    const char c = path[i];
    if (c == '\\' && i + 1 < n && path[i + 1] == '\\') continue;
    out += c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Name and path feed one running value. With an empty path, A gives 65 and AB gives 260 + 1 + 66 =
// 327, before the modulo. The path is not upper-cased here, so it must already be normalised.
int reModelCloneMapDatabase::Hash(const char* name, const char* normalisedPath) {
  uint32_t h = 0;
  for (const char* p = name ? name : ""; *p; ++p)
    h = HashStep(h, int32_t(static_cast<signed char>(std::toupper(static_cast<unsigned char>(*p)))));
  for (const char* p = normalisedPath ? normalisedPath : ""; *p; ++p)
    h = HashStep(h, int32_t(static_cast<signed char>(*p)));
  const int32_t v = int32_t(h);
  // Negating the smallest 32-bit value would overflow, so it goes to bucket 0.
  if (v == INT32_MIN) return 0;
  return (v < 0 ? -v : v) % c_bucketCount;
}

// Different models can share a bucket, so name and path are compared in full. The name ignores
// case just as Hash does; otherwise a match could lie in another bucket.
reModelCloneMap* reModelCloneMapDatabase::GetCloneMap(const char* modelName, const char* path) const {
  if (m_cloneMapCount == 0) return nullptr;
  const zorString normalised = NormalisePath(path);
  for (reModelCloneMap* map : m_buckets[Hash(modelName, normalised.c_str())])
    if (map->m_modelPathname == normalised && zorStringCompareNoCase(map->m_modelFilename.c_str(), modelName ? modelName : "") == 0)
      return map;
  return nullptr;
}

// Transforms are allocated singly, so the pointer stays good when the vector grows.
reModelCloneMapTransform* reModelCloneMapDatabase::AddTransform() {
  m_transforms.push_back(new reModelCloneMapTransform);
  return m_transforms.back();
}

// modelPathname must already be in NormalisePath form: it is hashed and stored as given, and
// GetCloneMap compares it with a normalised path. The transform must come from this database, as
// the writer stores its index. A duplicate key goes behind the earlier map, which lookups return.
reModelCloneMap* reModelCloneMapDatabase::AddCloneMap(const zorString& modelFilename, const zorString& modelPathname,
                                                      const zorString& sourceFilename, const zorString& sourcePathname,
                                                      const zorString& sourceArchiveName,
                                                      reModelCloneMapTransform* transform) {
  reModelCloneMap* map = new reModelCloneMap;
  map->m_modelFilename = modelFilename;
  map->m_modelPathname = modelPathname;
  map->m_sourceFilename = sourceFilename;
  map->m_sourcePathname = sourcePathname;
  map->m_sourceArchiveName = sourceArchiveName;
  map->m_transform = transform;
  m_buckets[Hash(modelFilename.c_str(), modelPathname.c_str())].push_back(map);
  ++m_cloneMapCount;
  return map;
}

// Gives -1 for a transform outside this database, an index Serialise refuses when reading.
int reModelCloneMapDatabase::TransformIndex(const reModelCloneMapTransform* transform) const {
  for (size_t i = 0; i < m_transforms.size(); ++i)
    if (m_transforms[i] == transform) return int(i);
  return -1;
}

zorString reModelCloneMapDatabase::SourceName(bqSerialiser& s) const {
  return m_sourceName.empty() ? s.FileName() : m_sourceName;
}

// Writing starts from the values in the locals; reading replaces them and adds to what the
// database already holds.
void reModelCloneMapDatabase::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  OpenBlock(s);
  int version = c_version;
  Field(s, "Version", version);

  int transformCount = int(m_transforms.size());
  Field(s, "TransformCount", transformCount);
  if (reading && (!s.Good() || CountIsDamaged(s, transformCount)))
    zorFATAL("%s: the transform count %d is damaged\n", SourceName(s).c_str(), transformCount);
  // Indices in a file start at 0. With 3 transforms already present, the file's index 1 means
  // m_transforms[4].
  const size_t firstTransform = reading ? m_transforms.size() : 0;
  for (int t = 0; t < transformCount; ++t) {
    reModelCloneMapTransform* transform = reading ? AddTransform() : m_transforms[size_t(t)];
    OpenBlock(s);
    int textureCount = int(transform->GetTextureMaps().size());
    Field(s, "NumTexClones", textureCount);
    if (reading && (!s.Good() || CountIsDamaged(s, textureCount)))
      zorFATAL("%s: transform %d: the texture count %d is damaged\n", SourceName(s).c_str(), t, textureCount);
    for (int i = 0; i < textureCount; ++i) {
      zorString source, clone;
      if (!reading) {
        source = transform->GetTextureMaps()[size_t(i)].source;
        clone = transform->GetTextureMaps()[size_t(i)].clone;
      }
      WordField(s, "STex", source);
      WordField(s, "CTex", clone);
      if (reading) {
        transform->AddTextureMap(source.c_str(), clone.c_str());
        // Measured before AddTextureMap shortens the names.
        m_longestTextureNameRead = std::max(m_longestTextureNameRead, int(std::max(source.size(), clone.size())));
      }
    }
    int colourCount = int(transform->GetColorMaps().size());
    Field(s, "NumColorClones", colourCount);
    if (reading && (!s.Good() || CountIsDamaged(s, colourCount)))
      zorFATAL("%s: transform %d: the colour count %d is damaged\n", SourceName(s).c_str(), t, colourCount);
    for (int i = 0; i < colourCount; ++i) {
      reModelCloneMapTransform::reColorMap map{};
      if (!reading) map = transform->GetColorMaps()[size_t(i)];
      qlSerialise(s, map.source, "SCol");
      qlSerialise(s, map.clone, "CCol");
      if (reading) transform->AddColorMap(map.source, map.clone);
    }
    s.EndBlock();
    // Catches read errors from the entries above before another transform begins.
    if (reading && !s.Good()) zorFATAL("%s: transform %d is damaged\n", SourceName(s).c_str(), t);
  }

  int mapCount = m_cloneMapCount;
  Field(s, "CloneMapCount", mapCount);
  if (reading && (!s.Good() || CountIsDamaged(s, mapCount)))
    zorFATAL("%s: the clone-map count %d is damaged\n", SourceName(s).c_str(), mapCount);
  if (reading) {
    const int available = int(m_transforms.size() - firstTransform);
    for (int m = 0; m < mapCount; ++m) {
      OpenBlock(s);
      int index = -1;
      Field(s, "TransformIndex", index);
      zorString modelFile, modelPath, sourceFile, sourcePath, archive;
      WordField(s, "ModelFilename", modelFile);
      WordField(s, "ModelPathname", modelPath);
      WordField(s, "SourceFilename", sourceFile);
      WordField(s, "SourcePathname", sourcePath);
      WordField(s, "SourceArchiveName", archive);
      s.EndBlock();
      if (!s.Good()) zorFATAL("%s: clone map %d is damaged\n", SourceName(s).c_str(), m);
      // The limit is the number read from this file, so an index cannot run past the end of
      // m_transforms.
      if (index < 0 || index >= available)
        zorFATAL("%s: clone map %d (%s) names transform %d of %d\n", SourceName(s).c_str(), m, modelFile.c_str(),
                 index, available);
      AddCloneMap(modelFile, modelPath, sourceFile, sourcePath, archive, m_transforms[firstTransform + size_t(index)]);
    }
  } else {
    // Maps are written by bucket, not in the order added. Equal keys share a bucket and keep their
    // order, so lookups find the same map after reading back.
    for (const std::vector<reModelCloneMap*>& bucket : m_buckets) {
      for (reModelCloneMap* map : bucket) {
        OpenBlock(s);
        int index = TransformIndex(map->m_transform);
        Field(s, "TransformIndex", index);
        WordField(s, "ModelFilename", map->m_modelFilename);
        WordField(s, "ModelPathname", map->m_modelPathname);
        WordField(s, "SourceFilename", map->m_sourceFilename);
        WordField(s, "SourcePathname", map->m_sourcePathname);
        WordField(s, "SourceArchiveName", map->m_sourceArchiveName);
        s.EndBlock();
      }
    }
  }
  s.EndBlock();
  if (reading && !s.Good()) zorFATAL("%s: the clone-map database is damaged at its end\n", SourceName(s).c_str());
}

// Entries are added without clearing the database. The source name is set first so that messages
// from Serialise can use it.
void reReadModelCloneMapDatabase(reModelCloneMapDatabase& database, const char* fileName) {
  bqBinaryFileInputStream stream{zorString(fileName)};
  if (!stream.Good()) zorFATAL("\t\t\t\tsome geometry may not appear at all\n");
  bqSerialiser s(stream);
  database.SetSourceName(fileName);
  database.Serialise(s);
}

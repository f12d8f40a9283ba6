#pragma once
// Model clone maps: a model (a file name in a model directory) made from
// another model, its source, by substituting textures and material colours.
// The database ("CloneDB.cmb") is read once at start-up and only asked
// afterwards; every model load asks it first whether the model is a clone,
// so lookups hash into one of 256 buckets.
//
// Stored model paths are in the normalised form (NormalisePath): lookups
// compare them exactly. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

class bqSerialiser;
class qlSceneNode;
class qlSurfaceProperties;

// The substitution lists, shared by any number of clone maps.
class reModelCloneMapTransform {
 public:
  static constexpr int c_textureNameCapacity = 16;  // 15 characters and the end

  struct reTextureMap {
    char source[c_textureNameCapacity];
    char clone[c_textureNameCapacity];
  };
  struct reColorMap {
    qlColor source;
    qlColor clone;
  };

  // Both names cut to 15 characters and put in upper case.
  void AddTextureMap(const char* source, const char* clone);
  void AddColorMap(const qlColor& source, const qlColor& clone);

  // The first substitution whose source is the name, ignoring case; null
  // without one.
  const char* GetCloneTextureName(const char* name) const;
  // Stages 0 and 1: a texture with a substitution is replaced by the archive's
  // texture of the clone name.
  void SwapTextureReference(qlSurfaceProperties& properties) const;
  // The first colour whose red, green and blue each lie within 1/512 of the
  // material's (exclusive) gives the material its red, green and blue.
  void SwapColorReference(qlSurfaceProperties& properties) const;
  // Every mesh surface of the tree; the automatic surface blend is off while
  // properties change and is put back as it was.
  void ApplyCloneMaps(qlSceneNode* node, bool swapTextures, bool swapColours) const;

  const std::vector<reTextureMap>& GetTextureMaps() const { return m_textureMaps; }
  const std::vector<reColorMap>& GetColorMaps() const { return m_colorMaps; }

 private:
  std::vector<reTextureMap> m_textureMaps;
  std::vector<reColorMap> m_colorMaps;
};

class reModelCloneMap {
 public:
  void Apply(qlSceneNode& root, bool swapTextures, bool swapColours) const;

  zorString m_modelFilename;
  zorString m_modelPathname;  // normalised
  zorString m_sourceFilename;
  zorString m_sourcePathname;
  zorString m_sourceArchiveName;
  reModelCloneMapTransform* m_transform = nullptr;  // the database's
};

class reModelCloneMapDatabase {
 public:
  static constexpr int c_bucketCount = 256;
  static constexpr int c_pathCapacity = 255;
  static constexpr int c_version = 2;

  reModelCloneMapDatabase();
  ~reModelCloneMapDatabase();

  // Reads or writes the whole file. Reading appends; a damaged file (a count
  // that is negative or larger than the bytes left, a transform index
  // outside the list, a stream gone bad) is a fatal error naming the file
  // and the entry.
  void Serialise(bqSerialiser& s);

  // Null without clone maps (nothing is hashed then).
  reModelCloneMap* GetCloneMap(const char* modelName, const char* path) const;

  // At most 255 characters; "/" becomes "\", the rest upper case, and a "\"
  // followed by another "\" of the given path is dropped.
  static zorString NormalisePath(const char* path);
  // The bucket of (name, normalised path), 0-255.
  static int Hash(const char* name, const char* normalisedPath);

  // Building (tools): the database owns what these make. The map's path is
  // stored as given, so pass it normalised.
  reModelCloneMapTransform* AddTransform();
  reModelCloneMap* AddCloneMap(const zorString& modelFilename, const zorString& modelPathname,
                               const zorString& sourceFilename, const zorString& sourcePathname,
                               const zorString& sourceArchiveName, reModelCloneMapTransform* transform);

  int GetCloneMapCount() const { return m_cloneMapCount; }
  int GetTransformCount() const { return int(m_transforms.size()); }
  reModelCloneMapTransform* GetTransform(int i) const { return m_transforms[size_t(i)]; }
  int TransformIndex(const reModelCloneMapTransform* transform) const;
  const std::vector<reModelCloneMap*>& GetBucket(int i) const { return m_buckets[i]; }

  // The longest texture name a read met before cutting it (tools refuse
  // names the game would cut).
  int GetLongestTextureNameRead() const { return m_longestTextureNameRead; }

  // The name fatal errors give the file by; the stream's own name otherwise.
  void SetSourceName(const char* name) { m_sourceName = name ? name : ""; }

  static reModelCloneMapDatabase* s_instance;

 private:
  reModelCloneMapDatabase(const reModelCloneMapDatabase&) = delete;
  reModelCloneMapDatabase& operator=(const reModelCloneMapDatabase&) = delete;

  void Clear();
  zorString SourceName(bqSerialiser& s) const;

  std::vector<reModelCloneMapTransform*> m_transforms;
  int m_cloneMapCount;
  std::vector<reModelCloneMap*> m_buckets[c_bucketCount];
  zorString m_sourceName;
  int m_longestTextureNameRead;
};

// The shell's start-up read: a file that does not open is a fatal error.
void reReadModelCloneMapDatabase(reModelCloneMapDatabase& database, const char* fileName);

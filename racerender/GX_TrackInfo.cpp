/*
 * Fills a track's environment record from the first object of a database file. Trumelise finds
 * that object and passes it to Read, which takes each key through one helper that raises a fatal
 * error for a missing one. The loaded flag is set after the last key.
 */
#include "racerender/GX_TrackInfo.h"

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Object.h"
#include "foundation/ZOR_Debug.h"

float gxTrackInfo::s_sunHeight = 1.2f;

namespace {

// The key's name goes into the message, so a faulty file can be mended. Read copies each value out
// at once, while the caller's database is still open.
tjData& GxTrackInfoField(const tjObject& object, const char* key) {
  tjData* d = object.GetData(zorString(key));
  if (!d) zorFATAL("gxTrackInfo: no \"%s\" in the track info\n", key);
  return *d;
}

}  // namespace

gxTrackInfo::gxTrackInfo()
    : m_hazeHeight(0.0f),
      m_horizonHeight(0.0f),
      m_horizonTop(0.0f),
      m_numberOfWraps(0),
      m_specularColor(1.0f, 1.0f, 1.0f, 1.0f),
      m_sunLightDirection(0.0f, 0.0f, 1.0f),
      m_specularHeightFactor(0.0f),
      m_specularAngleSize(0.0f),
      m_specularSunDirection(0.0f, 0.0f, 1.0f),
      m_farClipDistance(1500.0f),
      m_lodDistance{0, 0, 0, 0, 0},
      m_loaded(false) {}

void gxTrackInfo::Trumelise(const zorString& fileName) {
  tjDatabase db;
  if (!db.Open(fileName, false)) zorFATAL("Unable to import track info file %s\n", fileName.c_str());
  const tjObject* first = db.GetFirstObject();
  if (!first) zorFATAL("Unable to import track info file %s\n", fileName.c_str());
  Read(*first);
}

void gxTrackInfo::Read(const tjObject& o) {
  m_hazeHeight = GxTrackInfoField(o, "HazeHeight").GetDataFloat();
  m_horizonHeight = GxTrackInfoField(o, "HorizonHeight").GetDataFloat();
  m_horizonTop = GxTrackInfoField(o, "HorizonTop").GetDataFloat();
  m_numberOfWraps = GxTrackInfoField(o, "NumberOfWraps").GetDataLong();
  m_specularColor = GxTrackInfoField(o, "SpecularColor").GetDataColor();
  m_specularHeightFactor = GxTrackInfoField(o, "SpecularHeightFactor").GetDataFloat();
  m_specularAngleSize = GxTrackInfoField(o, "SpecularAngleSize").GetDataFloat();
  m_specularSunDirection = GxTrackInfoField(o, "SpecularSunDirection").GetDataVector();
  // A zero direction in the file would divide by zero: the sun stays overhead.
  if (!m_specularSunDirection.NormaliseSafe()) m_specularSunDirection = mlVector3D(0.0f, 0.0f, 1.0f);
  // The specular direction's own height is dropped here. With the default 1.2, (0.6, 0, 0.8)
  // becomes (0.6, 0, 1.2) and normalises to about (0.447, 0, 0.894); an overhead sun stays (0, 0,
  // 1).
  m_sunLightDirection = mlVector3D(m_specularSunDirection.x, m_specularSunDirection.y, s_sunHeight);
  m_sunLightDirection.NormaliseSafe();
  m_farClipDistance = GxTrackInfoField(o, "FarClipDistance").GetDataFloat();
  static const char* const c_lodKeys[c_lodCount] = {"Lod1Distance", "Lod2Distance", "Lod3Distance", "Lod4Distance",
                                                    "Lod5Distance"};
  // Entry 0 holds Lod1Distance, so the track model reads entry level - 1 for levels 1 to 5.
  for (int i = 0; i < c_lodCount; ++i) m_lodDistance[i] = GxTrackInfoField(o, c_lodKeys[i]).GetDataFloat();
  m_loaded = true;
}

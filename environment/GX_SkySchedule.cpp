/*
 * Reads sky set-ups keyed by lap from a data file and blends between neighbours for any key asked
 * for. Trumelise or Append fills the entries, and SetupAt finds the pair around a key through
 * GetSetupsBeforeAndAfter and mixes it with gxInterpolate. Entries are kept in the order they
 * arrive and are not sorted, so the keys must be supplied in ascending order.
 */
#include "environment/GX_SkySchedule.h"

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Object.h"
#include "foundation/ZOR_Debug.h"

namespace {

const qlColor c_gxSkyWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Every field is required. The dereference below relies on zorFATAL not returning.
tjData& GxSkyField(const tjObject& object, const char* key) {
  tjData* d = object.GetData(zorString(key));
  if (!d) zorFATAL("gxSkySetup: no \"%s\" in a sky set-up\n", key);
  return *d;
}

qlColor GxLerpColor(const qlColor& a, float t, const qlColor& b) {
  return qlColor(a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a));
}

// Not clamped: t = 0 gives a and t = 1 gives b, and the scheduler keeps t in that range.
float GxLerp(float a, float t, float b) { return a + t * (b - a); }

}  // namespace

gxSkySetup::gxSkySetup()
    : m_clearSky(c_gxSkyWhite),
      m_lightCloud(c_gxSkyWhite),
      m_heavyCloud(c_gxSkyWhite),
      m_colorIndex(0.0f),  // the program leaves it unset; 0 is the first colour
      m_hazeColor(c_gxSkyWhite),
      m_fogColor(c_gxSkyWhite),
      m_fogVisibility(0.0f),
      m_fogMaxTransparency(1.0f),
      m_fogNearRatio(0.0f) {}

gxSkySetup::gxSkySetup(const qlColor& clearSky, const qlColor& lightCloud, const qlColor& heavyCloud, float colorIndex,
                       const qlColor& hazeColor, const qlColor& fogColor, float fogVisibility,
                       float fogMaxTransparency, float fogNearRatio)
    : m_clearSky(clearSky),
      m_lightCloud(lightCloud),
      m_heavyCloud(heavyCloud),
      m_colorIndex(colorIndex),
      m_hazeColor(hazeColor),
      m_fogColor(fogColor),
      m_fogVisibility(fogVisibility),
      m_fogMaxTransparency(fogMaxTransparency),
      m_fogNearRatio(fogNearRatio) {}

// Every field is blended, the colour index too, so indices 2 and 3 at t = 0.5 give 2.5.
gxSkySetup gxSkySetup::gxInterpolate(float t, const gxSkySetup& o) const {
  return gxSkySetup(GxLerpColor(m_clearSky, t, o.m_clearSky), GxLerpColor(m_lightCloud, t, o.m_lightCloud),
                    GxLerpColor(m_heavyCloud, t, o.m_heavyCloud), GxLerp(m_colorIndex, t, o.m_colorIndex),
                    GxLerpColor(m_hazeColor, t, o.m_hazeColor), GxLerpColor(m_fogColor, t, o.m_fogColor),
                    GxLerp(m_fogVisibility, t, o.m_fogVisibility),
                    GxLerp(m_fogMaxTransparency, t, o.m_fogMaxTransparency),
                    GxLerp(m_fogNearRatio, t, o.m_fogNearRatio));
}

void gxSkySetup::Trumelise(const tjObject& object) {
  m_clearSky = GxSkyField(object, "ClearSky").GetDataColor();
  m_lightCloud = GxSkyField(object, "LightCloud").GetDataColor();
  m_heavyCloud = GxSkyField(object, "HeavyCloud").GetDataColor();
  // The three sky colours are made opaque whatever the file holds; haze and fog keep the alpha
  // they are read with.
  m_clearSky.a = m_lightCloud.a = m_heavyCloud.a = 1.0f;
  m_colorIndex = GxSkyField(object, "ColorIndex").GetDataFloat();
  m_hazeColor = GxSkyField(object, "HazeColor").GetDataColor();
  m_fogColor = GxSkyField(object, "FogColor").GetDataColor();
  m_fogVisibility = GxSkyField(object, "FogVisibility").GetDataFloat();
  m_fogMaxTransparency = GxSkyField(object, "FogMaxTransparency").GetDataFloat();
  m_fogNearRatio = GxSkyField(object, "FogNearRatio").GetDataFloat();
}

// Compares floats exactly, so a set-up that differs by rounding counts as different.
bool gxSkySetup::operator==(const gxSkySetup& o) const {
  return m_clearSky == o.m_clearSky && m_lightCloud == o.m_lightCloud && m_heavyCloud == o.m_heavyCloud &&
         m_colorIndex == o.m_colorIndex && m_hazeColor == o.m_hazeColor && m_fogColor == o.m_fogColor &&
         m_fogVisibility == o.m_fogVisibility && m_fogMaxTransparency == o.m_fogMaxTransparency &&
         m_fogNearRatio == o.m_fogNearRatio;
}

template <class T>
gxLapScheduler<T>::gxLapScheduler() : m_entryCount(0), m_lastKey(0.0f), m_before(nullptr), m_after(nullptr) {}

template <class T>
gxLapScheduler<T>::gxLapScheduler(const char* fileName) : gxLapScheduler() {
  Trumelise(fileName);
}

template <class T>
bool gxLapScheduler<T>::Trumelise(const char* fileName) {
  m_fileName = fileName;
  tjDatabase db;
  if (!db.Open(m_fileName, false)) zorFATAL("Unable to import schedule file %s\n", fileName);
  m_entries.clear();
  // These point into the entries just cleared, so they must not outlive them.
  m_before = m_after = nullptr;
  for (tjObject* o = db.GetFirstObject(); o; o = db.GetNextObject()) {
    LapSetup entry;
    entry.key = GxSkyField(*o, "Lap").GetDataFloat();
    entry.setup.Trumelise(*o);
    m_entries.push_back(entry);
  }
  // The lookups go by this count and not by the array's size, so each change to the entries must
  // update it.
  m_entryCount = int(m_entries.size());
  return true;
}

template <class T>
void gxLapScheduler<T>::Append(float key, const T& setup) {
  m_entries.push_back(LapSetup{key, setup});
  m_entryCount = int(m_entries.size());
  m_before = m_after = nullptr;  // the array may have moved
}

// Returns false, with the outputs untouched, for a key below the first entry, at or past the last,
// or when there are fewer than two entries.
template <class T>
bool gxLapScheduler<T>::GetSetupsBeforeAndAfter(float key, int, int* before, int* after, float* fraction) const {
  for (int i = 0; i + 1 < m_entryCount; ++i) {
    const float k0 = m_entries[size_t(i)].key, k1 = m_entries[size_t(i) + 1].key;
    // The interval leaves out its upper key, so a key equal to k1 falls to the next pair, and two
    // equal keys never match, which avoids a division by zero. With keys 0 and 10, a key of 2.5
    // gives f = 0.25.
    if (k0 <= key && key < k1) {
      float f = (key - k0) / (k1 - k0);
      f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
      *before = i;
      *after = i + 1;
      *fraction = f;
      return true;
    }
  }
  return false;
}

// The result refers to m_current, which the next call overwrites, so a caller that needs it longer
// must copy it. An empty schedule gives a default set-up.
template <class T>
const T& gxLapScheduler<T>::SetupAt(float key) {
  m_lastKey = key;
  if (m_entryCount == 0) {
    m_current = T();
    return m_current;
  }
  // From the last key on, the last set-up holds. This path leaves m_before and m_after as they
  // were.
  if (key >= m_entries.back().key) {
    m_current = m_entries.back().setup;
    return m_current;
  }
  int before = 0, after = 0;
  float f = 0.0f;
  if (GetSetupsBeforeAndAfter(key, 0, &before, &after, &f)) {
    m_before = &m_entries[size_t(before)];
    m_after = &m_entries[size_t(after)];
    m_current = m_before->setup.gxInterpolate(f, m_after->setup);
  } else {
    // With ascending keys, only a key before the first entry gets here, and it takes the first
    // set-up unblended.
    m_before = m_after = &m_entries[0];
    m_current = m_entries[0].setup;
  }
  return m_current;
}

// The template's bodies are in this source file, so a scheduler of another type needs its own line
// here to link.
template class gxLapScheduler<gxSkySetup>;

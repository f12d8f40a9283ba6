#pragma once
// A sky set-up (cloud colours, colour index, haze and fog) and a schedule of
// them keyed by a number, read from a data-dictionary database whose
// objects carry the key as "Lap". The world environment keys its schedule
// by the sky state (0 clear, 1 overcast); a lookup blends the two entries
// around the key.
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

class tjObject;

class gxSkySetup {
 public:
  gxSkySetup();
  gxSkySetup(const qlColor& clearSky, const qlColor& lightCloud, const qlColor& heavyCloud, float colorIndex,
             const qlColor& hazeColor, const qlColor& fogColor, float fogVisibility, float fogMaxTransparency,
             float fogNearRatio);
  gxSkySetup(const gxSkySetup& o) = default;
  gxSkySetup& operator=(const gxSkySetup& o) = default;

  // Every float, colour channels included, a + t (b - a).
  gxSkySetup gxInterpolate(float t, const gxSkySetup& other) const;
  // Every key must be there (in the object or its template); the cloud
  // colours come out opaque whatever the file holds.
  void Trumelise(const tjObject& object);

  bool operator==(const gxSkySetup& o) const;

  qlColor m_clearSky;
  qlColor m_lightCloud;
  qlColor m_heavyCloud;
  float m_colorIndex;
  qlColor m_hazeColor;
  qlColor m_fogColor;
  float m_fogVisibility;
  float m_fogMaxTransparency;
  float m_fogNearRatio;
};

template <class T>
class gxLapScheduler final {
 public:
  struct LapSetup {
    float key;
    T setup;
  };

  // Reads the file at once; a file that does not open is fatal.
  explicit gxLapScheduler(const char* fileName);
  // An empty schedule (tests, tools).
  gxLapScheduler();

  virtual bool Trumelise(const char* fileName);  // final: never deleted through a base
  void Append(float key, const T& setup);

  const T& SetupAt(float key);
  // The pair holding the key, from the first entry on (the hint is unused).
  bool GetSetupsBeforeAndAfter(float key, int startHint, int* before, int* after, float* fraction) const;

  int GetEntryCount() const { return m_entryCount; }
  const LapSetup* GetBefore() const { return m_before; }
  const LapSetup* GetAfter() const { return m_after; }
  const zorString& GetFileName() const { return m_fileName; }

 private:
  std::vector<LapSetup> m_entries;
  int m_entryCount;
  T m_current;
  float m_lastKey;
  const LapSetup* m_before;
  const LapSetup* m_after;
  zorString m_fileName;
};

extern template class gxLapScheduler<gxSkySetup>;

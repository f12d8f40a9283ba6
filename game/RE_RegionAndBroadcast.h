#pragma once
// The television system the game drives: sales region ("region.txt"),
// broadcast standard, display modes and screen offsets, field rate,
// frame-rate factor, frame time and picture aspect. Read directly by
// everything that paces or lays out frames; fixed once the shell has applied
// the configuration.
#include <cstdint>

#include "foundation/ML_Vector.h"

class bqSerialiser;

// The file's one value: block "RegionInfo", integer "RegionCode".
class reRegionCode {
 public:
  reRegionCode();  // reads "region.txt" at once
  explicit reRegionCode(const char* fileName);
  // A code known already (tools, tests): no file is read.
  static reRegionCode* CreateWithCode(int32_t code);

  void ReadRegionCode(const char* fileName);
  // Reads or writes the "RegionInfo" block.
  void Serialise(bqSerialiser& serialiser);

  int32_t GetCode() const { return m_code; }

 private:
  struct NoFile {};
  explicit reRegionCode(NoFile) : m_code(0) {}

  int32_t m_code;
};

enum rePictureAspect : int32_t {
  rePictureAspect_4x3 = 0,
  rePictureAspect_Full = 1,
  rePictureAspect_16x9 = 2,
};

// The renderer's named display modes and the height of a mode code. The
// default follows the renderer's code layout (width index bits 0-2, height
// index bits 3-6, PAL bit 7); the renderer may install its own.
struct reDisplayModeCatalogue {
  int32_t mode512x448NTSC;
  int32_t mode512x448PAL;
  int32_t mode640x448NTSC;
  int32_t mode640x448PAL;
  int32_t mode512x480PAL;
  int32_t mode640x512PAL;
  int32_t (*heightOfMode)(int32_t code);  // lines
};
void reSetDisplayModeCatalogue(const reDisplayModeCatalogue& catalogue);
const reDisplayModeCatalogue& reGetDisplayModeCatalogue();

extern bool g_isWidescreen;

class reRegionAndBroadcast {
 public:
  reRegionAndBroadcast();  // reads "region.txt"
  // Takes ownership of a region code read elsewhere.
  explicit reRegionAndBroadcast(reRegionCode* regionCode);
  virtual ~reRegionAndBroadcast();

  void Initialise(float frameRateFactor, bool pal60Hz);
  virtual void SetPictureAspect(rePictureAspect aspect);

  reRegionCode* m_regionCode;
  int32_t m_displayModeNTSCLow;
  int32_t m_displayModePALLow;
  int32_t m_displayModePAL60Low;
  int32_t m_displayModeNTSCHigh;
  int32_t m_displayModePALHigh;
  int32_t m_displayModePAL60High;
  int32_t m_highResDisplayMode;  // the intro and the front end
  int32_t m_lowResDisplayMode;   // races
  int32_t m_region;              // 0, 1 or 2 (3 before Initialise)
  int32_t m_broadcast;           // 0 NTSC, 1 PAL (2 before Initialise)
  rePictureAspect m_pictureAspect;
  float m_frameRate;             // game frames per second
  float m_frameTime;             // seconds per game frame
  float m_frameRateFactor;       // 1.0 or 0.5
  float m_inverseFrameRateFactor;  // display fields per game frame
  mlVector2D m_highResScreenOffset;
  mlVector2D m_lowResScreenOffset;
  bool m_pal60Hz;

  static reRegionAndBroadcast* s_instance;

 protected:
  void SetDefaultDisplayModes();
};

// The console's read-out once the configuration is applied: the taller PAL
// modes (with m_extraPALScanlines) and the widescreen switch.
class utRegionAndBroadcast : public reRegionAndBroadcast {
 public:
  utRegionAndBroadcast();
  explicit utRegionAndBroadcast(reRegionCode* regionCode);

  void ReadConfiguration();
};

// The frame-rate factor the shell chooses: 0.5 without a common setting or
// with its m_useHalfFrameRate, 1.0 otherwise.
class shGameConfigSetting;
float reChooseFrameRateFactor(const shGameConfigSetting* commonSetting);

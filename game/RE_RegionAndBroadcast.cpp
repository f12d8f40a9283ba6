#include "game/RE_RegionAndBroadcast.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "platform/scf/pf_scf.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"

bool g_isWidescreen = false;
reRegionAndBroadcast* reRegionAndBroadcast::s_instance = nullptr;

namespace {

const int32_t c_lineCounts[16] = {224, 240, 256, 320, 352, 384, 416, 448,
                                  480, 512, 0,   0,   0,   0,   0,   0};

int32_t DefaultHeightOfMode(int32_t code) { return c_lineCounts[(code >> 3) & 0xF]; }

constexpr int32_t Encode(int32_t width, int32_t height, int32_t pal) {
  return width | height << 3 | pal << 7;
}

reDisplayModeCatalogue s_catalogue = {
    Encode(3, 7, 0), Encode(3, 7, 1), Encode(4, 7, 0), Encode(4, 7, 1),
    Encode(3, 8, 1), Encode(4, 9, 1), DefaultHeightOfMode,
};

float PALOffsetY(int32_t mode) {
  return 14.0f + 0.5f * float(536 - s_catalogue.heightOfMode(mode));
}

}  // namespace

void reSetDisplayModeCatalogue(const reDisplayModeCatalogue& catalogue) {
  s_catalogue = catalogue;
  if (!s_catalogue.heightOfMode) s_catalogue.heightOfMode = DefaultHeightOfMode;
}

const reDisplayModeCatalogue& reGetDisplayModeCatalogue() { return s_catalogue; }

// ---------------------------------------------------------------------------
// reRegionCode

reRegionCode::reRegionCode() : m_code(0) { ReadRegionCode("region.txt"); }

reRegionCode::reRegionCode(const char* fileName) : m_code(0) { ReadRegionCode(fileName); }

reRegionCode* reRegionCode::CreateWithCode(int32_t code) {
  reRegionCode* r = new reRegionCode(NoFile());
  r->m_code = code;
  return r;
}

void reRegionCode::ReadRegionCode(const char* fileName) {
  bqTextFileInputStream stream{zorString(fileName)};
  if (!stream.Good()) zorFATAL("Problem loading region code file, <%s>\n", fileName);
  bqSerialiser serialiser(stream);
  Serialise(serialiser);
  stream.Close();
}

void reRegionCode::Serialise(bqSerialiser& serialiser) {
  serialiser.BeginBlock("RegionInfo");
  serialiser.TextLabel("RegionCode");
  int code = m_code;
  serialiser.Serialise(code);
  m_code = code;
  serialiser.TextNewLine();
  serialiser.EndBlock();
}

// ---------------------------------------------------------------------------
// reRegionAndBroadcast

reRegionAndBroadcast::reRegionAndBroadcast() : reRegionAndBroadcast(new reRegionCode()) {}

reRegionAndBroadcast::reRegionAndBroadcast(reRegionCode* regionCode)
    : m_regionCode(regionCode),
      m_highResDisplayMode(0),
      m_lowResDisplayMode(0),
      m_region(3),
      m_broadcast(2),
      m_pictureAspect(rePictureAspect_Full),
      m_frameRate(0.0f),
      m_frameTime(0.0f),
      m_frameRateFactor(0.0f),
      m_inverseFrameRateFactor(0.0f),
      m_highResScreenOffset(0.0f, 0.0f),
      m_lowResScreenOffset(0.0f, 0.0f),
      m_pal60Hz(false) {
  SetDefaultDisplayModes();
  if (!m_regionCode) m_regionCode = reRegionCode::CreateWithCode(0);
  s_instance = this;
}

reRegionAndBroadcast::~reRegionAndBroadcast() {
  delete m_regionCode;
  m_regionCode = nullptr;
  if (s_instance == this) s_instance = nullptr;
}

void reRegionAndBroadcast::SetDefaultDisplayModes() {
  // The PAL 60 Hz modes are the NTSC ones.
  m_displayModeNTSCLow = s_catalogue.mode512x448NTSC;
  m_displayModePALLow = s_catalogue.mode512x448PAL;
  m_displayModePAL60Low = s_catalogue.mode512x448NTSC;
  m_displayModeNTSCHigh = s_catalogue.mode640x448NTSC;
  m_displayModePALHigh = s_catalogue.mode640x448PAL;
  m_displayModePAL60High = s_catalogue.mode640x448NTSC;
}

void reRegionAndBroadcast::SetPictureAspect(rePictureAspect aspect) { m_pictureAspect = aspect; }

void reRegionAndBroadcast::Initialise(float frameRateFactor, bool pal60Hz) {
  m_pal60Hz = pal60Hz;
  const int32_t code = m_regionCode->GetCode();
  if (code == 2) {
    m_region = 2;
    m_broadcast = 0;
    m_pal60Hz = false;
  } else if (code == 1) {
    m_region = 1;
    m_broadcast = 1;
  } else {
    m_region = 0;
    m_broadcast = 0;
    m_pal60Hz = false;
  }
  SetPictureAspect(rePictureAspect_Full);

  if (m_broadcast == 0) {
    m_highResDisplayMode = m_displayModeNTSCHigh;
    m_lowResDisplayMode = m_displayModeNTSCLow;
    m_frameRate = 59.94005584716797f;
    m_highResScreenOffset.Set(0.0f, 0.0f);
    m_lowResScreenOffset.Set(0.0f, 0.0f);
  } else if (m_pal60Hz) {
    m_highResDisplayMode = m_displayModePAL60High;
    m_lowResDisplayMode = m_displayModePAL60Low;
    m_frameRate = 59.94005584716797f;
    m_highResScreenOffset.Set(0.0f, 0.0f);
    m_lowResScreenOffset.Set(0.0f, 0.0f);
  } else {
    m_highResDisplayMode = m_displayModePALHigh;
    m_lowResDisplayMode = m_displayModePALLow;
    m_frameRate = 50.0f;
    m_highResScreenOffset.Set(12.0f, PALOffsetY(m_displayModePALHigh));
    m_lowResScreenOffset.Set(12.0f, PALOffsetY(m_displayModePALLow));
  }
  m_frameTime = 1.0f / m_frameRate;

  switch (sceScfGetAspect()) {
    case 2:
      SetPictureAspect(rePictureAspect_16x9);
      g_isWidescreen = true;
      break;
    case 1:
      SetPictureAspect(rePictureAspect_Full);
      g_isWidescreen = false;
      break;
    case 0:
      SetPictureAspect(rePictureAspect_4x3);
      g_isWidescreen = false;
      break;
    default: break;
  }

  m_frameRateFactor = frameRateFactor;
  m_inverseFrameRateFactor = 1.0f / frameRateFactor;
  m_frameRate = m_frameRate * frameRateFactor;
  m_frameTime = m_frameTime * m_inverseFrameRateFactor;
}

// ---------------------------------------------------------------------------
// utRegionAndBroadcast

utRegionAndBroadcast::utRegionAndBroadcast() : reRegionAndBroadcast() { SetDefaultDisplayModes(); }

utRegionAndBroadcast::utRegionAndBroadcast(reRegionCode* regionCode)
    : reRegionAndBroadcast(regionCode) {
  SetDefaultDisplayModes();
}

void utRegionAndBroadcast::ReadConfiguration() {
  const shGameConfigSetting defaults;
  const shGameConfigSetting& setting =
      shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : defaults;
  if (!setting.m_extraPALScanlines) return;
  m_displayModePALLow = s_catalogue.mode512x480PAL;
  m_displayModePALHigh = s_catalogue.mode640x512PAL;
  Initialise(m_frameRateFactor, m_pal60Hz);
  g_isWidescreen = sceScfGetAspect() == 2;
  // The disc's launch aspect has the last word.
  g_isWidescreen = shBootStrapDemo::GetInstance()->m_aspect == 1;
}

float reChooseFrameRateFactor(const shGameConfigSetting* commonSetting) {
  return (!commonSetting || commonSetting->m_useHalfFrameRate) ? 0.5f : 1.0f;
}

// Region and broadcast settings, the frame-rate factor and the global settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/scf/pf_scf.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"

namespace {

class Region : public testing::Test {
 protected:
  void SetUp() override {
    pfScfSetAspect(0);
    g_isWidescreen = false;
    shBootStrapDemo::GetInstance()->m_aspect = 0;
  }
  void TearDown() override {
    pfScfSetAspect(0);
    g_isWidescreen = false;
    shBootStrapDemo::GetInstance()->m_aspect = 0;
  }
  static int Height(int mode) { return reGetDisplayModeCatalogue().heightOfMode(mode); }
};

TEST_F(Region, ConstructionValues) {
  utRegionAndBroadcast r(reRegionCode::CreateWithCode(1));
  EXPECT_EQ(reRegionAndBroadcast::s_instance, &r);
  EXPECT_EQ(r.m_region, 3);
  EXPECT_EQ(r.m_broadcast, 2);
  EXPECT_EQ(r.m_pictureAspect, rePictureAspect_Full);
  EXPECT_EQ(r.m_frameRate, 0.0f);
  EXPECT_FALSE(r.m_pal60Hz);
  const reDisplayModeCatalogue& c = reGetDisplayModeCatalogue();
  EXPECT_EQ(r.m_displayModeNTSCLow, c.mode512x448NTSC);
  EXPECT_EQ(r.m_displayModePALLow, c.mode512x448PAL);
  EXPECT_EQ(r.m_displayModePAL60Low, c.mode512x448NTSC);
  EXPECT_EQ(r.m_displayModeNTSCHigh, c.mode640x448NTSC);
  EXPECT_EQ(r.m_displayModePALHigh, c.mode640x448PAL);
  EXPECT_EQ(r.m_displayModePAL60High, c.mode640x448NTSC);
  EXPECT_EQ(Height(c.mode640x448PAL), 448);
  EXPECT_EQ(Height(c.mode512x480PAL), 480);
  EXPECT_EQ(Height(c.mode640x512PAL), 512);
}

TEST_F(Region, PALAtTheHalfFrameRate) {
  utRegionAndBroadcast r(reRegionCode::CreateWithCode(1));
  r.Initialise(0.5f, false);
  EXPECT_EQ(r.m_region, 1);
  EXPECT_EQ(r.m_broadcast, 1);
  EXPECT_FLOAT_EQ(r.m_frameRate, 25.0f);
  EXPECT_FLOAT_EQ(r.m_frameTime, 0.04f);
  EXPECT_FLOAT_EQ(r.m_frameRateFactor, 0.5f);
  EXPECT_FLOAT_EQ(r.m_inverseFrameRateFactor, 2.0f);
  EXPECT_EQ(r.m_highResDisplayMode, r.m_displayModePALHigh);
  EXPECT_EQ(r.m_lowResDisplayMode, r.m_displayModePALLow);
  EXPECT_EQ(r.m_highResScreenOffset, mlVector2D(12.0f, 58.0f));
  EXPECT_EQ(r.m_lowResScreenOffset, mlVector2D(12.0f, 58.0f));

  // The configuration's read-out: the taller PAL modes and their offsets.
  shGameConfig config;  // no commit: every key at its default
  ASSERT_TRUE(config.m_activeSetting.m_extraPALScanlines);
  r.ReadConfiguration();
  EXPECT_EQ(r.m_lowResDisplayMode, reGetDisplayModeCatalogue().mode512x480PAL);
  EXPECT_EQ(r.m_highResDisplayMode, reGetDisplayModeCatalogue().mode640x512PAL);
  EXPECT_EQ(r.m_highResScreenOffset, mlVector2D(12.0f, 26.0f));
  EXPECT_EQ(r.m_lowResScreenOffset, mlVector2D(12.0f, 42.0f));
  EXPECT_FLOAT_EQ(r.m_frameRate, 25.0f);
  EXPECT_FLOAT_EQ(r.m_frameTime, 0.04f);
}

TEST_F(Region, RegionCodes) {
  struct Case {
    int code;
    bool pal60Request;
    int region;
    int broadcast;
    float frameRate;
    bool pal60;
  };
  const Case cases[] = {
      {0, false, 0, 0, 29.97002792f, false},
      {5, false, 0, 0, 29.97002792f, false},
      {-1, true, 0, 0, 29.97002792f, false},
      {2, true, 2, 0, 29.97002792f, false},
      {1, true, 1, 1, 29.97002792f, true},  // PAL at 60 Hz uses the NTSC modes
  };
  for (const Case& c : cases) {
    utRegionAndBroadcast r(reRegionCode::CreateWithCode(c.code));
    r.Initialise(0.5f, c.pal60Request);
    EXPECT_EQ(r.m_region, c.region) << c.code;
    EXPECT_EQ(r.m_broadcast, c.broadcast) << c.code;
    EXPECT_FLOAT_EQ(r.m_frameRate, c.frameRate) << c.code;
    EXPECT_NEAR(r.m_frameTime, 0.0333667f, 1e-6f) << c.code;
    EXPECT_EQ(r.m_pal60Hz, c.pal60) << c.code;
    EXPECT_EQ(r.m_highResDisplayMode, reGetDisplayModeCatalogue().mode640x448NTSC) << c.code;
    EXPECT_EQ(r.m_lowResDisplayMode, reGetDisplayModeCatalogue().mode512x448NTSC) << c.code;
    EXPECT_EQ(r.m_highResScreenOffset, mlVector2D(0.0f, 0.0f)) << c.code;
  }
}

TEST_F(Region, FullFrameRate) {
  utRegionAndBroadcast r(reRegionCode::CreateWithCode(0));
  r.Initialise(1.0f, false);
  EXPECT_FLOAT_EQ(r.m_frameRate, 59.94005584716797f);
  EXPECT_FLOAT_EQ(r.m_frameTime, 1.0f / 59.94005584716797f);
  EXPECT_FLOAT_EQ(r.m_inverseFrameRateFactor, 1.0f);
}

TEST_F(Region, ConsoleAspect) {
  struct Case {
    int console;
    rePictureAspect aspect;
    bool widescreen;
  };
  const Case cases[] = {
      {0, rePictureAspect_4x3, false},
      {1, rePictureAspect_Full, false},
      {2, rePictureAspect_16x9, true},
      {7, rePictureAspect_Full, true},  // unknown: neither changes (widescreen was true)
  };
  for (const Case& c : cases) {
    g_isWidescreen = true;
    pfScfSetAspect(c.console);
    utRegionAndBroadcast r(reRegionCode::CreateWithCode(0));
    r.Initialise(0.5f, false);
    EXPECT_EQ(r.m_pictureAspect, c.aspect) << c.console;
    EXPECT_EQ(g_isWidescreen, c.widescreen) << c.console;
  }
}

TEST_F(Region, LaunchAspectDecidesWidescreen) {
  shGameConfig config;
  utRegionAndBroadcast r(reRegionCode::CreateWithCode(0));
  r.Initialise(0.5f, false);
  shBootStrapDemo::GetInstance()->m_aspect = 1;
  r.ReadConfiguration();
  EXPECT_TRUE(g_isWidescreen);  // though the console says 4:3

  pfScfSetAspect(2);
  shBootStrapDemo::GetInstance()->m_aspect = 2;  // "Full"
  r.ReadConfiguration();
  EXPECT_FALSE(g_isWidescreen);
  // NTSC modes are not touched by the taller PAL modes.
  EXPECT_EQ(r.m_lowResDisplayMode, reGetDisplayModeCatalogue().mode512x448NTSC);
}

TEST_F(Region, WithoutExtraScanlinesNothingChanges) {
  shGameConfig config;
  const char text[] = "[Common]\nm_extraPALScanlines 0\n";
  config.AddPage(shGameConfigPage::CreateFromText("z8.ini", text, int32_t(sizeof text - 1)));
  config.SetActivePageIndex(0);
  config.CommitToSection();
  utRegionAndBroadcast r(reRegionCode::CreateWithCode(1));
  r.Initialise(0.5f, false);
  pfScfSetAspect(2);
  shBootStrapDemo::GetInstance()->m_aspect = 0;
  g_isWidescreen = true;
  r.ReadConfiguration();
  EXPECT_EQ(r.m_lowResDisplayMode, reGetDisplayModeCatalogue().mode512x448PAL);
  EXPECT_EQ(r.m_highResDisplayMode, reGetDisplayModeCatalogue().mode640x448PAL);
  EXPECT_EQ(r.m_lowResScreenOffset, mlVector2D(12.0f, 58.0f));
  EXPECT_TRUE(g_isWidescreen);
}

TEST_F(Region, FrameRateFactorFromTheCommonSetting) {
  EXPECT_EQ(reChooseFrameRateFactor(nullptr), 0.5f);
  shGameConfigSetting s;
  EXPECT_EQ(reChooseFrameRateFactor(&s), 0.5f);
  s.m_useHalfFrameRate = false;
  EXPECT_EQ(reChooseFrameRateFactor(&s), 1.0f);
}

TEST_F(Region, RegionFileText) {
  const char text[] = "~RegionInfo\n{\n\tRegionCode      2\n}\n";
  bqTextMemoryInputStream in(text, int(sizeof text - 1));
  bqSerialiser s(in);
  reRegionCode* code = reRegionCode::CreateWithCode(0);
  code->Serialise(s);
  EXPECT_TRUE(in.Good());
  EXPECT_EQ(code->GetCode(), 2);
  delete code;

  const char broken[] = "~RegionInfo\n{\n\tRegionCode      2\n";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        bqTextMemoryInputStream bin(broken, int(sizeof broken - 1));
        bqSerialiser bs(bin);
        reRegionCode::CreateWithCode(0)->Serialise(bs);
      },
      testing::ExitedWithCode(1), "EndBlock: '}' expected");
}

TEST_F(Region, RegionFileRoundTripsInBinary) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    reRegionCode* code = reRegionCode::CreateWithCode(1);
    code->Serialise(s);
    delete code;
  }
  bqBinaryMemoryInputStream in(out.Bytes().data(), int(out.Bytes().size()));
  bqSerialiser s(in);
  reRegionCode* back = reRegionCode::CreateWithCode(0);
  back->Serialise(s);
  EXPECT_TRUE(in.Good());
  EXPECT_EQ(back->GetCode(), 1);
  delete back;
}

TEST_F(Region, ReadsRegionTxtFromTheDisc) {
  const std::string oldRoot = pfDataRoot();
  pfSetDataRoot(Z8_TEST_DIR "/data");
  g_zorUseFinalMedia = false;  // a development host, not the disc
  {
    utRegionAndBroadcast r;
    r.Initialise(0.5f, false);
    EXPECT_EQ(r.m_regionCode->GetCode(), 1);
    EXPECT_EQ(r.m_broadcast, 1);
  }
  EXPECT_EXIT(
      {
        dup2(2, 1);
        reRegionCode("missing_region.txt");
      },
      testing::ExitedWithCode(1), "Problem loading region code file, <missing_region.txt>");
  pfSetDataRoot(oldRoot.c_str());
}

// ---------------------------------------------------------------------------

TEST(GlobalSettings, InitialValuesAndTheConfigurationCopy) {
  reGlobalSettings* g = reGlobalSettings::GetInstance();
  ASSERT_EQ(g, &g_globalRaceEngineSettings);
  EXPECT_FALSE(g->m_isUsingDataArchive);
  EXPECT_EQ(g->m_tyreFrictionModel, 2);
  EXPECT_STREQ(g->m_physicsDirectory.c_str(), "Cars\\VehiclePhysics\\");
  EXPECT_EQ(g->m_runNumber, 0);
  EXPECT_EQ(g->m_screenSpaceCullingRatio, 1.0f);
  EXPECT_FALSE(g->m_loadTrackOutsideZip);
  EXPECT_FALSE(g->m_logTrackGeometryUsage);
  EXPECT_EQ(g->m_farClipDistance, 800.0f);

  reGlobalSettings& copy = *g;
  shGameConfigSetting s;
  const char text[] =
      "[Common]\nm_tyreFrictionModel 1\nm_trackScreenSpaceCullingRatio 0\n"
      "m_loadTrackOutsideZip 1\nm_logTrackGeometryUsage 1\n";
  shGameConfigPage* page = shGameConfigPage::CreateFromText("z8.ini", text, int32_t(sizeof text - 1));
  page->ParseSection(&s, "Common");
  delete page;
  copy.CopyFromConfiguration(s);
  EXPECT_EQ(copy.m_tyreFrictionModel, 1);
  EXPECT_EQ(copy.m_screenSpaceCullingRatio, 0.0f);
  EXPECT_TRUE(copy.m_loadTrackOutsideZip);
  EXPECT_TRUE(copy.m_logTrackGeometryUsage);
  s.m_trackScreenSpaceCullingRatio = 3;
  copy.CopyFromConfiguration(s);
  EXPECT_EQ(copy.m_screenSpaceCullingRatio, 3.0f);
  copy.CopyFromConfiguration(shGameConfigSetting());
  EXPECT_EQ(copy.m_tyreFrictionModel, 2);
  EXPECT_EQ(copy.m_screenSpaceCullingRatio, 1.0f);
}

}  // namespace

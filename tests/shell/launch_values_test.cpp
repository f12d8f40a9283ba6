// The demo disc's launch values and the hand-back to its menu program.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/demo/pf_demo.h"
#include "platform/gs/gs_priv.h"
#include "shell/SH_BootStrapDemo.h"

namespace {

struct Values {
  uint16_t v[5] = {11, 11, 11, 11, 11};
};

Values Start(std::vector<const char*> args) {
  Values r;
  sceeDemoStart(int(args.size()), const_cast<char**>(args.data()), &r.v[0], &r.v[1], &r.v[2],
                &r.v[3], &r.v[4]);
  return r;
}

TEST(LaunchValues, FiveNumbersInOrder) {
  const Values r = Start({"z8demo", "3", "1", "0", "45", "600"});
  EXPECT_EQ(r.v[0], 3);
  EXPECT_EQ(r.v[1], 1);
  EXPECT_EQ(r.v[2], 0);
  EXPECT_EQ(r.v[3], 45);
  EXPECT_EQ(r.v[4], 600);
}

TEST(LaunchValues, FewerArgumentsGiveHostDefaultsThatPlayTheDemo) {
  for (auto args : {std::vector<const char*>{"z8demo"},
                    std::vector<const char*>{"z8demo", "1", "1", "1", "1"}}) {
    const Values r = Start(args);
    EXPECT_EQ(r.v[0], c_pfDemoDefaultLanguage);
    EXPECT_EQ(r.v[1], c_pfDemoDefaultAspect);
    EXPECT_EQ(r.v[2], 0);  // a visitor plays
    EXPECT_GT(r.v[3], 0);  // time-outs of 0 would end the demo at once
    EXPECT_GT(r.v[4], 0);
  }
}

TEST(LaunchValues, EveryCharacterCountsAsADigit) {
  // No sign, no check: '-' is 45 - 48 = -3, "1x" is 10 + 72; 16 bits wrap.
  const Values r = Start({"z8demo", "-1", "1x", "", "65537", "99999"});
  EXPECT_EQ(r.v[0], uint16_t(-3 * 10 + 1));
  EXPECT_EQ(r.v[1], uint16_t(10 + ('x' - '0')));
  EXPECT_EQ(r.v[2], 0);
  EXPECT_EQ(r.v[3], 1);
  EXPECT_EQ(r.v[4], uint16_t(99999));
}

TEST(LaunchValues, ControllerKeepsThem) {
  shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
  ASSERT_EQ(demo, shBootStrapDemo::GetInstance());
  const char* args[] = {"z8demo", "2", "1", "1", "30", "120"};
  sceeDemoStart(6, const_cast<char**>(args), &demo->m_language, &demo->m_aspect,
                &demo->m_playMode, &demo->m_inactivityTimeout, &demo->m_gamePlayTimeout);
  EXPECT_EQ(demo->m_language, 2);
  EXPECT_EQ(demo->m_aspect, 1);
  EXPECT_EQ(demo->m_playMode, 1);
  EXPECT_EQ(demo->m_inactivityTimeout, 30);
  EXPECT_EQ(demo->m_gamePlayTimeout, 120);
}

TEST(LaunchValues, DemoEndBlanksThePictureAndEndsWithStatusZero) {
  gsPriv().PMODE = 0x66;
  gsPriv().BGCOLOR = 0x123456;
  EXPECT_EXIT(
      {
        const char* args[] = {"z8demo"};
        sceeDemoEnd(1, const_cast<char**>(args));
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        struct AtExit {
          static void Check() {
            if (gsPriv().PMODE != 0 || gsPriv().BGCOLOR != 0) _exit(3);
          }
        };
        std::atexit(AtExit::Check);
        sceeDemoEnd(0, nullptr);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

#include "platform/host/pf_options.h"
#include "platform/scf/pf_scf.h"
#include "shell/SH_GameConfig.h"

namespace {

HostOptionsResult Parse(std::vector<const char*> args, std::vector<const char*>* rest) {
  const char* out[8];
  int count = 0;
  const HostOptionsResult r =
      hostOptionsParse(int(args.size()), const_cast<char**>(args.data()), out, 8, &count);
  rest->assign(out, out + count);
  return r;
}

TEST(HostOptions, ConsoleAspectAndConfigSection) {
  std::vector<const char*> rest;
  ASSERT_EQ(Parse({"z8demo", "1", "--console-aspect", "16:9", "--config-section=Quick Race", "2"},
                  &rest),
            HOST_OPTIONS_OK);
  EXPECT_EQ(sceScfGetAspect(), 2);
  ASSERT_NE(shGameConfig::GetStartupSection(), nullptr);
  EXPECT_STREQ(shGameConfig::GetStartupSection(), "Quick Race");
  EXPECT_EQ(rest, (std::vector<const char*>{"1", "2"}));  // the launch values stay

  for (const char* value : {"4:3", "0"}) {
    ASSERT_EQ(Parse({"z8demo", "--console-aspect", value}, &rest), HOST_OPTIONS_OK);
    EXPECT_EQ(sceScfGetAspect(), 0);
  }
  ASSERT_EQ(Parse({"z8demo", "--console-aspect", "FULL"}, &rest), HOST_OPTIONS_OK);
  EXPECT_EQ(sceScfGetAspect(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Parse({"z8demo", "--console-aspect", "3"}, &rest), HOST_OPTIONS_ERROR);
  EXPECT_EQ(Parse({"z8demo", "--config-section="}, &rest), HOST_OPTIONS_ERROR);
  testing::internal::GetCapturedStderr();
  pfScfSetAspect(0);
  shGameConfig::SetStartupSection(nullptr);
  EXPECT_EQ(shGameConfig::GetStartupSection(), nullptr);
}

}  // namespace

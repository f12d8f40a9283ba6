/*
 * Gives every input test the same starting state, although the pads, wheels, modules and clock are
 * global to the process. SetUp copies the modules into a temporary directory and makes it the data
 * root before the module manager starts, and TearDown undoes this and deletes the directory. A
 * test then installs its scripts, opens ports and calls NextFrame to move time on. Derived
 * fixtures must release their ports before calling this TearDown.
 */
#pragma once
// Shared by the input tests: a data root with the controller modules (and a
// controller configuration file when a test writes one), the host's pads and
// wheels reset, the virtual clock, and helpers to script what is plugged in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/BQ_Directory.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "input/IL_Port.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/lgdev/lgdev.h"
#include "platform/pad/pad.h"
#include "platform/pad/pad_host.h"
#include "platform/pad/pad_script.h"
#include "platform/sif/sif_iop.h"

#include "tests/z8_fatal.h"

// A file that cannot be opened gives an empty string and no error.
inline std::string InputReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void InputWriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class InputHostTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/z8inputXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_root = dir;
    mkdir((m_root + "/IOP").c_str(), 0755);
    for (const char* m : {"PADMAN.IRX", "USBD.IRX", "LGDEV.IRX"})
      InputWriteHostFile(m_root + "/IOP/" + m, InputReadHostFile(std::string(Z8_SOURCE_DIR "/data/Z8_DEMO/IOP/") + m));
    sifIopReset();
    pfSetDataRoot(m_root.c_str());
    bqDirectory::ResetForTesting();
    g_zorUseFinalMedia = false;
    osIRXManager_PS2::Startup();
    padHostReset();
    padHostResetLibrary();
    lgHostResetLibrary();
    // With 0 polls a pad command keeps the pad busy for no time; a test that wants the busy state
    // raises this.
    padHostSetCommandPolls(0);
    eeKernelReset();
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
    pfCyclesSetVirtual(true);
    g_haskUpdateCalledThisFrame = false;
    ilPort::RegisterBuiltInPortCreators();
    ilPort::ClearDefaultConfigs();
  }
  void TearDown() override {
    ilPort::ClearDefaultConfigs();
    osIRXManager_PS2::Shutdown();
    padHostReset();
    padHostResetLibrary();
    lgHostResetLibrary();
    sifIopReset();
    pfCyclesSetVirtual(false);
    g_zorUseFinalMedia = true;
    std::system(("rm -rf '" + m_root + "'").c_str());
  }
  void PadScript(int port, const char* text) {
    std::string error;
    PadScriptSource* src = PadScriptSource::FromText(text, false, &error);
    // The assertion returns from this helper only, so after a bad script the test carries on,
    // marked as failed, with the former source in place.
    ASSERT_NE(nullptr, src) << error;
    padHostSetPadSource(port, src);
  }
  void WheelScript(int socket, const char* text) {
    std::string error;
    PadScriptSource* src = PadScriptSource::FromText(text, true, &error);
    ASSERT_NE(nullptr, src) << error;
    padHostSetWheelSource(socket, src);
  }
  // The next input frame, in the next display refresh.
  void NextFrame() {
    padHostAdvanceFrame();
    ++g_displayRefreshCount;
  }
  std::string m_root;
};

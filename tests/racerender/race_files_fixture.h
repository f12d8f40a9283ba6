#pragma once
// A fresh data root per test (FilesTest) with console textures that load at
// once from ".dtf" files, their DMA memory counted.
#include <gtest/gtest.h>

#include <string>

#include "foundation/files/files_fixture.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/texture_test_util.h"

class RaceFilesTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    zorMemoryManager_Startup();
    qlTextureNative_Playstation2::ms_notify = &notify;
    qlTexture::SetLoadingMode(qlTextureLoadingMode_Immediate);
  }
  void TearDown() override {
    qlTextureNative_Playstation2::ms_notify = nullptr;
    FilesTest::TearDown();
  }
  // A 32 x 8 texture file of 8-bit indices: a known, non-zero memory size.
  void PutTexture(const std::string& relative) {
    qlDTFPicture p;
    p.width = 32;
    p.height = 8;
    for (int i = 0; i < 256; ++i) p.indices.push_back(uint8_t(i));
    for (int i = 0; i < 256; ++i) p.palette.push_back(0xFF000000u | uint32_t(i));
    std::string bytes, error;
    ASSERT_TRUE(qlDTFWrite(p, qlDTF_PS2T8Twiddled, false, &bytes, &error)) << error;
    Put("Z8_DEMO/" + relative + ".dtf", bytes);
  }
  TestTextureNotify notify;
};

#pragma once
// A game font made by z8tool font-build from data/src/fonts/, read back as
// the game reads it: the font file through its serialise routine, its atlas
// as a console texture that the font takes from a one-texture archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/files/files_fixture.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/immediate/text_font.h"
#include "tests/z8_run.h"

struct BuiltFont {
  // Builds the font into a folder of the running test's own.
  void Build(const char* name) {
    std::string dir = std::string(Z8_BINARY_DIR) + "/built_font";
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0777);
    const std::string source = std::string(Z8_SOURCE_DIR) + "/data/src/fonts/" + name + ".font";
    std::string out;
    ASSERT_EQ(0, z8RunTool("font-build '" + source + "' '" + dir + "/" + name + ".qbn'", &out)) << out;
    const std::string atlas = ReadHostFile(dir + "/" + name + ".dtf");
    bqBinaryMemoryInputStream in(atlas.data(), int(atlas.size()));
    qlxDressilTextureFormat reader(&in);
    ASSERT_TRUE(reader.Read());
    texture.reset(new qlTextureNative_Playstation2(reader.GetWidth(), reader.GetHeight(), 32));
    texture->ConvertImageFile(reader, 32);
    archive.reset(new OneTextureArchive(texture.get()));
    const std::string bytes = ReadHostFile(dir + "/" + name + ".qbn");
    bqBinaryMemoryInputStream fontIn(bytes.data(), int(bytes.size()));
    font.SetFetchTexture(true);
    ASSERT_TRUE(qlxFontRead(&font, fontIn, true));
    ASSERT_EQ(texture.get(), font.GetTexture());
  }

  std::unique_ptr<qlTextureNative_Playstation2> texture;
  std::unique_ptr<OneTextureArchive> archive;
  qlxFont font;
};

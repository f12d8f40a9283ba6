#pragma once
// A fresh data root holding the IOP image a reboot needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

inline std::string MakeIopImageRoot() {
  char dir[] = "/tmp/z8sifXXXXXX";
  EXPECT_NE(nullptr, mkdtemp(dir));
  const std::string root = dir;
  mkdir((root + "/Z8_DEMO").c_str(), 0755);
  mkdir((root + "/Z8_DEMO/IOP").c_str(), 0755);
  FILE* f = std::fopen((root + "/Z8_DEMO/IOP/IOPRP254.IMG").c_str(), "w");
  std::fputs("Z8IOPIMAGE\n", f);
  std::fclose(f);
  return root;
}

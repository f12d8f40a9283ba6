/*
 * Gives each UI test an empty temporary folder as its data root and removes it afterwards with all
 * it holds. Tests fill the folder through Put and PutSource, and the recording doubles append to
 * the one list behind UiLog, so the order of calls across screens and items can be compared. That
 * list and the loaded dictionaries outlive a test, which is why SetUp clears both.
 */
#pragma once
// A fresh data root per test, host file access from it, no dictionaries
// loaded; screen and item doubles that record their transition hooks; a
// device double with a chosen display height.
#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "platform/hostfs/pf_hostfs.h"
#include "tests/z8_fatal.h"
#include "ui/ZD_ItemActive.h"
#include "ui/ZD_System.h"

// Called by nftw for each entry; a non-zero result from remove ends the walk, leaving the
// remaining entries in place.
inline int UiRemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Reads in binary, so zero bytes and line ends survive. A file that cannot be opened gives the
// same empty string as an empty file.
inline std::string UiReadHostFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// Every hook of every recording screen and item, in call order.
inline std::vector<std::string>& UiLog() {
  // A static inside an inline function is one object for the whole program, so every source file
  // including this header shares the log.
  static std::vector<std::string> log;
  return log;
}

// Transitions are logged as "Name MoveIn" and drawing as "render Name". The transition hooks do
// not call the base class; Render does, after logging, so entries made while the base draws follow
// the screen's own.
class RecordingScreen : public zdScreen {
 public:
  void ExecTransition_MoveIn() override { Note("MoveIn"); }
  void ExecTransition_Active() override { Note("Active"); }
  void ExecTransition_MoveOut() override { Note("MoveOut"); }
  void ExecTransition_Inactive() override { Note("Inactive"); }
  void Render() override {
    UiLog().push_back("render " + std::string(GetName().c_str()));
    zdScreen::Render();
  }

 private:
  void Note(const char* what) { UiLog().push_back(std::string(GetName().c_str()) + " " + what); }
};

class RecordingItem : public zdItemActive {
 public:
  void Update(float) override {}
  void Render() override { UiLog().push_back("render " + std::string(GetName().c_str())); }
  void ExecTransition_MoveIn() override { Note("MoveIn"); }
  void ExecTransition_Active() override { Note("Active"); }
  void ExecTransition_MoveOut() override { Note("MoveOut"); }
  void ExecTransition_Inactive() override { Note("Inactive"); }
  // Sets a response directly (tests without a layout).
  void SetResponse(zdInput input, const char* text) {
    // Inputs count from 1 and the array from 0, so input must be at least 1. The old text is freed
    // here because the slot is about to be overwritten.
    delete[] m_responses[input - 1];
    m_responses[input - 1] = zdCopyText(text ? zorString(text) : zorString());
  }

 private:
  void Note(const char* what) { UiLog().push_back(std::string(GetName().c_str()) + " " + what); }
};

// Creates a C but hands it out as a T, so C must derive from T and have a default constructor.
template <class C, class T>
class NamedMethod : public zdFactoryMethodBase<T> {
 public:
  explicit NamedMethod(const char* name) : zdFactoryMethodBase<T>(name) {}
  T* Create() override { return new C(); }
};

class StandInDevice : public qlRenderDeviceBase {
 public:
  explicit StandInDevice(int height) : m_height(height) {}
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = m_height;
    return info;
  }
  int m_height;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8ui_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    pfSetDataRoot(m_root.c_str());
    bqDirectory::ResetForTesting();
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
    tjDictionaryManager::RemoveAllDictionaries();
    UiLog().clear();
  }
  void TearDown() override {
    tjDictionaryManager::RemoveAllDictionaries();
    // FTW_DEPTH visits a folder after its contents, as remove fails on a folder that is not empty;
    // FTW_PHYS keeps the walk from following links.
    nftw(m_root.c_str(), UiRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  void Put(const std::string& relative, const std::string& bytes) {
    // Makes the parent folders from the top down: "a/b/c.txt" makes a, then a/b. Those already
    // there are left as they are.
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
      mkdir((m_root + "/" + relative.substr(0, slash)).c_str(), 0755);
    FILE* f = std::fopen((m_root + "/" + relative).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void PutSource(const std::string& sourcePath, const std::string& relative) {
    Put(relative, UiReadHostFile(std::string(Z8_SOURCE_DIR) + "/" + sourcePath));
  }
  std::string m_root;
};

#pragma once
// Movie items: uiItemFMV, the track preview in a fixed window (the chosen
// track's still image, and for a track with a movie a looping silent movie
// after one second), and uiItemFullScreenFMV, a full-screen movie with sound
// that a button skips and that moves its screen on when it ends. Both make
// their stream through fmvSystem, which allows one at a time.
#include <cstdint>

#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/ZD_Factory.h"
#include "ui/ZD_Item.h"
#include "ui/ZD_ItemActive.h"

class fmvStream;
class qlTexture;

class uiItemFMV : public zdItem {
 public:
  static const char* const Type;  // "UIItemFMV"
  static const char* const TrackImageDir;
  static const char* const c_TrackFMVDir;
  static const char* const c_TrackFMVSuffex;
  static const uint8_t c_TrackHasFMV[18];
  static const char* const c_TrackCodes[18];

  uiItemFMV();
  ~uiItemFMV() override;

  const char* GetType() const override { return Type; }
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;
  void ExecTransition_MoveIn() override;
  void ExecTransition_MoveOut() override;

  void SetTrackImage(int track);
  void ChangeVideo(const zorString& path);
  void SetLayOut();

  // Tests and tools.
  fmvStream* GetStream() const { return m_stream; }
  bool IsMovieOn() const { return m_movieOn; }
  float GetDelay() const { return m_delay; }
  const zorString& GetMoviePath() const { return m_moviePath; }
  int GetTrack() const { return m_track; }
  qlTexture* GetStill(int track) const { return m_stills[track]; }
  const qlScreenVertex* GetMovieCorners() const { return m_movieCorner; }

 private:
  fmvStream* m_stream = nullptr;
  bool m_moviePlaced = false;
  qlScreenVertex m_movieCorner[2];
  zorString m_moviePath;
  bool m_movieOn = false;
  float m_delay = -1.0f;
  qlScreenVertex m_stillCorner[2];
  qlTexture* m_stills[18] = {};
  int32_t m_track = 0;
};

class uiItemFullScreenFMV : public zdItemActive {
 public:
  static const char* const Type;  // "uiItemFullScreenFMV"
  static const char* const c_FMVDir;
  static const char* const c_FMVRegionPalDir;
  static const char* const c_FMVRegionNtscDir;
  static const char* const c_TrackFMVSuffix;
  static const int c_version = 1;

  uiItemFullScreenFMV();
  ~uiItemFullScreenFMV() override;

  const char* ProcessInput(zdInput input, zdPlayer player) override;
  const char* GetType() const override { return Type; }
  void TrumelToZandor() override;
  void serialiseData(bqSerialiser& s) override;
  void GetVersion(zorString& version) const override;
  bool serialiseCheck(zorString& version) override;
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  void ExecTransition_MoveOut() override;
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float seconds) override;
  void Render() override;

  void setScreenVertices(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight);

  // Set-up without a layout, and what tests look at.
  void SetMovieFilename(const zorString& name) { m_movieFilename = name; }
  const zorString& GetPath() const { return m_path; }
  bool IsFinished() const { return m_finished; }
  fmvStream* GetStream() const { return m_stream; }

 private:
  bool m_placed = false;
  zorString m_movieFilename, m_path, m_regionPrefix;
  fmvStream* m_stream = nullptr;
  qlDisplayModeInfo m_displayMode;
  qlScreenVertex m_corner[2];
  bool m_finished = false;
};

void AddFactoryMethod_uiItemFMV(zdFactory<zdItem>& factory);
void AddFactoryMethod_uiItemFullScreenFMV(zdFactory<zdItem>& factory);

#pragma once
// The console's movie stream: reads an MPEG file (program stream with PCM,
// or bare MPEG-2 video) into a ring, feeds the decoder through DMA channel 4
// and decodes one picture per update into the pixels of a texture; the
// program stream's PCM goes to a music stream that is fed block by block.
//
// Hardening beyond the console's stream: the sequence header must be found
// where the first picture should start and give a size the decoder can
// take, or the stream stops with a message naming the file before anything
// is allocated for it; a file that ends before the ring is full starts with
// what it holds; a file without an end code stops after its last whole
// picture (the decoder drops an unfinished one, saying so) instead of asking
// for data for ever; a PCM packet shorter than its headers is dropped with a
// warning. Sound that runs ahead of its video by more than the sound ring
// holds would stop the demultiplexer for good (nothing empties the sound ring
// before the start, nor while a picture decodes): the stream starts, or the
// decoder goes on, with the video the ring holds, and where it holds less
// than a quadword the sound in its way is dropped (said once, counted).
#include <cstdint>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_MemoryManager.h"
#include "platform/mpeg/pf_mpeg.h"
#include "ui/FMV_System.h"

class qlTextureNative_Playstation2;
class uqMusicStream;

extern int g_fmvPS2_MaxPSSVideoWidth;
extern int g_fmvPS2_MaxPSSVideoHeight;
extern int g_fmvPS2_MaxPSSDemuxPerFrame;
extern int g_MissedVideoEndCount;
// Even-numbered pictures wait for display field 1 when set.
extern bool g_toggle;

class fmvStreamPS2 : public fmvStream {
 public:
  enum Kind { Kind_PSS = 0, Kind_M2V = 1 };

  fmvStreamPS2(const zorString& path, float fieldRate, int ringSize, int audioChannel);
  ~fmvStreamPS2() override;

  // Tests and tools.
  int ChunkSize() const { return m_chunk; }
  int AudioRingSize() const { return m_audioSize; }
  int VideoAvailableSpace() const;
  bool IsStarting() const { return m_starting; }
  bool EndReached() const { return m_endReached; }
  int PictureCount() const { return m_pictureCount; }
  // The index of the picture the last update decoded, -1 when it decoded none.
  int LastPicture() const { return m_lastPicture; }
  const uint32_t* Bitmap() const { return m_bitmap; }
  uqMusicStream* MusicStream() const { return m_music; }
  const uint8_t* AudioHeader() const { return m_audioHeader; }
  // Sound dropped because the sound ring was full while the video waited.
  int DroppedAudioBytes() const { return m_audioDropped; }
  int BackgroundBudget() const { return m_backgroundBudget; }

  static bool Exists() { return s_Highlander; }

 protected:
  void UpdateInternal() override;
  bool GetPropertiesInternal(fmvStreamProperties& p) override;
  qlTexture* GetTextureInternal() override;
  void PlayInternal() override;
  void StopInternal() override;

 private:
  static int VideoCallback(sceMpeg*, sceMpegCbData* d, void* user);
  static int AudioCallback(sceMpeg*, sceMpegCbData* d, void* user);
  static int NoDataCallback(sceMpeg*, sceMpegCbData* d, void* user);
  static int BackgroundCallback(sceMpeg*, sceMpegCbData* d, void* user);

  bool OnVideo(const sceMpegCbDataStr& r);
  bool OnAudio(const sceMpegCbDataStr& r);
  bool OnNoData();
  void OnBackground();
  int FillBuffer(bool wait);
  int VideoHeld() const;
  bool FileAtEnd();
  void UpdateStarting();
  void UpdatePlaying();
  void SendAudio(int fields);
  void CreateDecoder(int width, int height);

  sceMpeg m_mpeg;
  bool m_decoderCreated = false;
  zorMemoryAlignedBlock m_work;
  int m_backgroundBudget = 0;
  int m_pictureCount = 0;
  int m_lastPicture = -1;
  uint32_t* m_bitmap = nullptr;
  qlTextureNative_Playstation2* m_texture = nullptr;
  zorString m_path;
  int m_kind = Kind_M2V;
  bqFile m_file;
  zorMemoryAlignedBlock m_readBlock;
  uint8_t* m_read = nullptr;
  int m_chunk = 0;
  int m_pending = 0;
  int m_offset = 0;
  bool m_requestInFlight = false;
  int m_width = 0, m_height = 0;
  float m_fieldRate = 60.0f;
  bool m_starting = true;
  bool m_playPending = false;
  zorMemoryAlignedBlock m_ringBlock;
  uint8_t* m_base = nullptr;
  uint8_t* m_end = nullptr;
  int m_size = 0;
  uint8_t* m_W = nullptr;
  uint8_t* m_R = nullptr;
  uint8_t* m_N = nullptr;
  uint8_t* m_E = nullptr;
  bool m_endReached = false;
  bool m_savedWaitForEvenVsync = false;
  uint32_t m_savedFieldToWaitFor = 0;
  uint8_t m_audioHeader[40] = {};
  uqMusicStream* m_music = nullptr;
  zorMemoryAlignedBlock m_audioBlock;
  uint8_t* m_audioBase = nullptr;
  int m_audioSize = 0;
  int m_credit = 0;
  int m_audioRead = 0, m_audioWrite = 0, m_audioHeld = 0;
  bool m_audioHeaderPending = true;
  bool m_audioRefused = false;  // the last FillBuffer stopped at a full sound ring
  bool m_videoWaits = false;    // while set, sound in the way of an empty video ring goes
  int m_audioDropped = 0;

  static bool s_Highlander;
};

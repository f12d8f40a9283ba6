#pragma once
// The one music stream: its open, play and stop state, its loudness and the
// fade of its loudness scale. All static.
#include "foundation/ZOR_String.h"

class uqMusicStream;

class reMusicManager {
 public:
  enum State : int { State_Open = 0, State_Playing = 1, State_Closed = 3 };
  static constexpr float c_internalMusicLoudness = 1.0f;
  static constexpr int c_defaultBufferSize = 8192;  // what a new stream has

  static void Startup();
  static void Shutdown();
  static void SetEnabled(bool on);
  // Only 0 <= l <= 1; others are ignored.
  static void SetLoudness(float l);
  // Name without ".vs"; a buffer size other than the current one is sent
  // to the module before the music plays.
  static void Open(const zorString& name, int bufferSize);
  static void OpenAlbum(const zorString& name);  // without ".alb"
  static void Play(bool loop);
  static void Stop();
  static void Close();
  static int GetNextTunePartIndex();
  static void SetCurrentTunePartIndex(int index);
  static void WaitUntilSynchronised();
  static void UpdateFading(float frameTime);

  static bool IsStarted() { return s_instance != nullptr; }
  static uqMusicStream* GetStream() { return s_musicStream; }
  static State GetState() { return s_musicState; }

  static bool s_musicEnabled;
  static float s_loudness;
  static float s_loudnessScaleFactor;
  static float s_fadingTo;
  static float s_fadingLength;
  static int s_currentBufferSize;

 private:
  static void ApplyLoudness();

  static reMusicManager* s_instance;
  static uqMusicStream* s_musicStream;
  static State s_musicState;
};

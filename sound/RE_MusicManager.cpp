#include "sound/RE_MusicManager.h"

#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_MusicStream.h"

reMusicManager* reMusicManager::s_instance = nullptr;
uqMusicStream* reMusicManager::s_musicStream = nullptr;
reMusicManager::State reMusicManager::s_musicState = reMusicManager::State_Closed;
bool reMusicManager::s_musicEnabled = true;
float reMusicManager::s_loudness = 1.0f;
float reMusicManager::s_loudnessScaleFactor = 1.0f;
float reMusicManager::s_fadingTo = 1.0f;
float reMusicManager::s_fadingLength = 0.0f;
int reMusicManager::s_currentBufferSize = reMusicManager::c_defaultBufferSize;

void reMusicManager::Startup() {
  if (!s_instance) {
    s_instance = new reMusicManager();
    s_musicState = State_Closed;
    s_musicStream = uqAudioDeviceBase::s_instance->CreateMusicStream(0);
  }
  ApplyLoudness();
  s_loudnessScaleFactor = 1.0f;
  ApplyLoudness();
}

void reMusicManager::Shutdown() {
  if (!s_instance) return;
  Stop();
  Close();
  if (uqAudioDeviceBase::s_instance) uqAudioDeviceBase::s_instance->DeleteMusicStream(s_musicStream);
  s_musicStream = nullptr;
  delete s_instance;
  s_instance = nullptr;
  // As before Startup, so that a new one starts alike.
  s_musicState = State_Closed;
  s_musicEnabled = true;
  s_loudness = 1.0f;
  s_loudnessScaleFactor = 1.0f;
  s_fadingTo = 1.0f;
  s_fadingLength = 0.0f;
  s_currentBufferSize = c_defaultBufferSize;
}

void reMusicManager::ApplyLoudness() {
  if (s_musicStream) s_musicStream->SetLoudness(s_loudness * s_loudnessScaleFactor);
}

void reMusicManager::SetLoudness(float l) {
  if (!(l >= 0.0f && l <= 1.0f)) return;
  s_loudness = l;
  ApplyLoudness();
}

void reMusicManager::SetEnabled(bool on) {
  Stop();
  s_musicEnabled = on;
}

void reMusicManager::Open(const zorString& name, int bufferSize) {
  if (!s_musicEnabled || s_musicState != State_Closed || !s_musicStream) return;
  s_musicStream->Open(name + ".vs");
  if (bufferSize != s_currentBufferSize) {
    // The open must reach the module before the stream's buffer changes.
    uqAudioDeviceBase* device = uqAudioDeviceBase::s_instance;
    const bool inFrame = device->IsInFrame();
    if (inFrame) device->EndFrame();
    device->FlushState();
    device->BeginFrame();
    s_musicStream->SetBufferOptions(bufferSize, 1);
    device->EndFrame();
    s_currentBufferSize = bufferSize;
    if (inFrame) device->BeginFrame();
  }
  s_musicState = State_Open;
}

void reMusicManager::OpenAlbum(const zorString& name) {
  if (!s_musicEnabled || s_musicState != State_Closed || !s_musicStream) return;
  s_musicStream->Open(name + ".alb");
  s_musicState = State_Open;
}

void reMusicManager::Play(bool loop) {
  if (!s_musicEnabled || s_musicState != State_Open) return;
  s_musicStream->SetLooping(loop);
  s_musicStream->Play();
  s_musicState = State_Playing;
}

void reMusicManager::Stop() {
  if (s_musicState != State_Playing) return;
  s_musicStream->Stop();
  s_musicState = State_Open;
}

void reMusicManager::Close() {
  if (s_musicState == State_Closed) return;
  s_musicStream->Close();
  s_musicState = State_Closed;
}

int reMusicManager::GetNextTunePartIndex() {
  return s_musicEnabled && s_musicStream ? s_musicStream->GetNextTunePartIndex() : 0;
}

void reMusicManager::SetCurrentTunePartIndex(int index) {
  if (s_musicEnabled && s_musicStream) s_musicStream->SetCurrentTunePartIndex(index);
}

void reMusicManager::WaitUntilSynchronised() {
  if (s_musicEnabled && s_musicStream) s_musicStream->WaitUntilSynchronised();
}

void reMusicManager::UpdateFading(float frameTime) {
  if (s_loudnessScaleFactor == s_fadingTo) return;
  if (s_fadingLength <= 0.0f) {
    s_loudnessScaleFactor = s_fadingTo;  // a fade of no length is a cut
  } else {
    const float step = frameTime / s_fadingLength;
    if (s_loudnessScaleFactor < s_fadingTo)
      s_loudnessScaleFactor = s_loudnessScaleFactor + step < s_fadingTo ? s_loudnessScaleFactor + step : s_fadingTo;
    else
      s_loudnessScaleFactor = s_loudnessScaleFactor - step > s_fadingTo ? s_loudnessScaleFactor - step : s_fadingTo;
  }
  ApplyLoudness();
  if (s_loudnessScaleFactor <= 0.0f) Stop();
}

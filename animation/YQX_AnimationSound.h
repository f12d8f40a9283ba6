#pragma once
// Animation sound: a source that carries a sound sample beside the motion.
// It loads the sample file (through the file layer, so names stay inside
// the data root) and has the sample's play time as its length, taking
// 88200 bytes a second (16-bit mono at 44100 Hz). Its controller runs that
// time and calls a start hook when the sound should begin and a stop hook
// when it should end; in this program both hooks are empty and nothing is
// heard. The file is read as a RIFF WAVE file only as far as its "data"
// chunk.
#include <cstdint>
#include <memory>

#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationSource.h"

extern const zorString yqxAnimationSoundSource_TypeName;

// Finds the first "data" chunk on a 4-byte boundary of a sample file's bytes:
// offset the first byte after its header (at most size), sampleCount its
// 16-bit samples that lie inside the bytes. False, leaving both, when there
// is none.
bool yqxFindSampleData(const uint8_t* data, int32_t size, int32_t* offset, int64_t* sampleCount);

class yqxAnimationSoundSource : public yqAnimationSource {
 public:
  yqxAnimationSoundSource();
  // Takes the name, file name and length, and shares the sample buffer
  // (counted): neither copy frees the other's samples.
  yqxAnimationSoundSource(const yqxAnimationSoundSource& o);
  ~yqxAnimationSoundSource() override;

  void TransformCoordinates(const mlTransform&) override {}
  float GetLength() const override { return m_length; }
  const zorString& GetSourceType() const override { return yqxAnimationSoundSource_TypeName; }
  int GetMemorySize() const override;
  yqAnimationSource* Clone() const override { return new yqxAnimationSoundSource(*this); }
  int GetAnimatedNodeNameCount() const override { return 0; }
  const zorString& GetAnimatedNodeName(int) const override { return zorEmptyString; }
  yqAnimationController* GetController(yqAnimationActor* actor) override;
  // "Samplename\t" and "Filename\t"; reading loads the file afterwards.
  void SerialiseData(bqSerialiser& s) override;
  virtual int GetBufferSize() const { return m_bufferSize; }
  virtual int64_t GetSampleCount() const { return m_sampleCount; }

  // Reads the whole file named by the file name. False, with no buffer,
  // when it cannot be opened (the length then stays as it was).
  bool loadSound();

  const zorString& GetFileName() const { return m_fileName; }
  void SetFileName(const zorString& name) { m_fileName = name; }
  // The first byte after the "data" chunk's header, or null.
  const uint8_t* GetSampleData() const { return m_sampleData; }

 private:
  yqxAnimationSoundSource& operator=(const yqxAnimationSoundSource&) = delete;
  void FreeBuffer();

  zorString m_fileName;
  float m_length;
  std::shared_ptr<const uint8_t> m_buffer;  // the whole file, shared by clones
  int32_t m_bufferSize;
  const uint8_t* m_sampleData;
  int64_t m_sampleCount;
};

class yqxAnimationSoundController : public yqAnimationController {
 public:
  yqxAnimationSoundController(yqxAnimationSoundSource* source, yqAnimationActor* actor);

  int GetMemorySize() const override { return 68; }
  // Runs the time forwards only, restarting the sound after every loop or
  // ping-pong turn and stopping it when the controller stops, pauses or
  // runs backwards. A pause set from outside lasts until the next update.
  void Update(float frameTime) override;
  void Apply() override {}
  // The seam to the sound system: empty here.
  virtual void startPlaying() {}
  virtual void stopPlaying() {}

  bool IsSounding() const { return m_sounding; }

 private:
  void Stop();

  bool m_sounding;
};

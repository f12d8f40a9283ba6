#pragma once
// Streams: the ordinary animation source, a set of channels each naming the
// node it drives, with a length and a default setup for its controllers.
// A stream controller binds its channels to the actor's nodes once, when it
// is made (nodes added later are not bound), and then samples every bound
// channel at its time and weight.
#include <typeinfo>
#include <vector>

#include "animation/YQ_AnimationChannel.h"
#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationSource.h"

extern const zorString yqAnimationSource_StreamName;

// The settings a stream gives every controller made from it.
class yqAnimationControllerSetup {
 public:
  yqAnimationControllerSetup();
  virtual ~yqAnimationControllerSetup() {}
  // The "DefaultControllerParameters" block.
  virtual void SerialiseData(bqSerialiser& s);

  bool playing;
  bool paused;
  bool disabled;  // never stored
  float time;
  float speed;
  float weight;
  bool reverse;
  yqAnimationPlaybackType playbackType;
  float priority;
  float lod;
};

class yqAnimationStream : public yqAnimationSource {
 public:
  yqAnimationStream();
  ~yqAnimationStream() override;

  void TransformCoordinates(const mlTransform& t) override;
  float GetLength() const override { return m_length; }
  const zorString& GetSourceType() const override { return yqAnimationSource_StreamName; }
  int GetMemorySize() const override;
  yqAnimationSource* Clone() const override;
  int GetAnimatedNodeNameCount() const override { return GetChannelCount(); }
  // The name of the node the channel drives; empty for a null entry.
  const zorString& GetAnimatedNodeName(int index) const override;
  yqAnimationController* GetController(yqAnimationActor* actor) override;
  // Reads versions 1 to 3 (the layout by the version just read); writes 3.
  void SerialiseData(bqSerialiser& s) override;
  int GetCodeVersion() const override { return 3; }
  int GetOldestSupportedVersion() const override { return 1; }
  virtual void GetDefaultControllerSetup(yqAnimationControllerSetup& setup) const { setup = m_setup; }
  virtual void SetDefaultControllerSetup(const yqAnimationControllerSetup& setup) { m_setup = setup; }

  int GetChannelCount() const { return int(m_channels.size()); }
  // An entry is null where the file named an unknown channel type.
  yqAnimationChannel* GetChannel(int index) const { return m_channels[index]; }
  // Takes the channel over, appends it and updates the length (streams
  // built in code: tools, tests).
  void AddChannel(yqAnimationChannel* channel);

 private:
  void DeleteChannels();
  void UpdateLength();

  float m_length;
  yqAnimationControllerSetup m_setup;
  std::vector<yqAnimationChannel*> m_channels;
};

class yqAnimationControllerStream : public yqAnimationController {
 public:
  struct BoundChannel {
    yqAnimationChannel* channel;               // the stream's
    yqAnimationChannel::InstanceData* instance;  // owned
    bool disabled;
  };

  yqAnimationControllerStream(yqAnimationActor* actor, yqAnimationStream* stream);
  ~yqAnimationControllerStream() override;

  int GetMemorySize() const override { return 64 + 12 + 12 * GetBoundCount(); }
  // Disables or enables the bound channels of exactly the given type; the
  // controller's own disabled flag stays.
  void Disable(const std::type_info& channelType, bool flag) override;
  void Update(float frameTime) override;
  void Apply() override;
  void Reset() override;

  int GetBoundCount() const { return int(m_bound.size()); }
  const BoundChannel& GetBound(int index) const { return m_bound[index]; }
  bool IsApplied() const { return m_applied; }

 private:
  bool m_applied;
  std::vector<BoundChannel> m_bound;
};

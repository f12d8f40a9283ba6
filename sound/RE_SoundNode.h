/*
 * Keeps two loudness figures for each node, the one asked for and the one in m_loudness, beside
 * scale factors that are static and so shared by every node. The owners in this program prepare a
 * node in a set order: Open a tone, set loudness, pitch and position, then Play. Nothing here
 * moves a node by itself, so an owner that wants a sound to follow something keeps calling
 * SetPosition. The random node adds a list of tones and replaces only the Play that takes no
 * argument.
 */
#pragma once
// The game's positional sound emitter: one library voice with the game's
// loudness mix, the global sound switch and a play state the game can query
// at once. Each node belongs to one mix category, scaled by the sound mix
// "sounds/soundMix.txt".
#include <cstdint>
#include <vector>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class qlSceneNode;
class uqVoice3D;

struct reSoundColor {
  float a, r, g, b;
};

class reSoundNode {
 public:
  // Fixed by the constructor, with no setter, so moving a sound to another category means making a
  // new node.
  enum ManagerType : int {
    ManagerType_Theme = 0,
    ManagerType_1 = 1,
    ManagerType_Environment = 2,
    ManagerType_Engine = 3,
    ManagerType_Skid = 4,
    ManagerType_5 = 5,
    ManagerType_Collision = 6,
    ManagerType_Pit = 7,
    ManagerType_Interface = 8,
    ManagerType_Radio = 9,
  };
  enum PlayMode : int { PlayMode_Restart = 0, PlayMode_IfStopped = 1 };

  explicit reSoundNode(ManagerType type);
  // Virtual because a reRandomSoundNode may be deleted through a reSoundNode pointer.
  virtual ~reSoundNode();
  virtual void Open(const zorString& tone);
  virtual bool Play(PlayMode mode);
  virtual void Play();
  virtual void EnableRender(bool) {}
  virtual void SetBoxMesh(mlTransform, mlVector3D, reSoundColor) {}
  virtual void SetBoxRenderColor(const reSoundColor&) {}
  virtual void SetMinDistSphereRenderColor(const reSoundColor&) {}
  virtual void SetMaxDistSphereRenderColor(const reSoundColor&) {}
  virtual void SetLoudness(float l);

  void Stop();
  bool IsPlaying() const;
  void SetLoudnessScaled(float l);
  // Starts from the stored request and not from m_loudness, so that a scale already worked into
  // m_loudness is not applied a second time.
  void RescaleLoudness() { SetLoudnessScaled(m_requestedLoudness); }
  void Mute();
  void Restore();
  void SetPosition(const mlVector3D& p);
  const mlVector3D& GetPosition() const { return m_position; }
  void SetVelocity(const mlVector3D& v);
  void SetTeleported();
  void SetMinimumDistance(float d);
  float GetMinimumDistance() const { return m_minimumDistance; }
  void SetFrequencyMultiplier(float f);
  void SetDopplerState(bool on);
  void SetEffectsMixLevel(float a, float b);
  void SetPriorityGroup(int g);
  void SetBoxPosition(const mlTransform& transform, const mlVector3D& radii);
  void SetName(const zorString& name) { m_name = name; }
  const zorString& GetName() const { return m_name; }
  uqVoice3D* GetVoice() const { return m_voice; }
  // Does nothing with the scene node; the owner must keep passing positions, as
  // reUISoundManager::Update does.
  void AttachToSceneNode(qlSceneNode*) {}
  ManagerType GetManagerType() const { return m_managerType; }
  float GetLoudnessField() const { return m_loudness; }
  uint32_t GetPlayStartTime() const { return m_playStartTime; }

  static void LoadSoundMix(const zorString& fileName);
  static void SerialiseSoundMix(bqSerialiser& s);
  static float GetLoudnessScale(ManagerType type);
  static void SetLoudnessScale(ManagerType type, float value);
  // Tests: every static back to its value before the mix is read.
  static void ResetStaticsForTesting();

  // Plain variables: assigning one runs no code, so nodes that already exist need a call such as
  // RescaleLoudness afterwards.
  static bool s_soundEnabled;
  static float s_masterSoundVolume;
  static float s_envSoundLoudnessScale;
  static float s_engineSoundLoudnessScale;
  static float s_skidSoundLoudnessScale;
  static float s_collisionSoundLoudnessScale;
  static float s_pitSoundLoudnessScale;
  static float s_UISoundLoudnessScale;
  static float s_radioSoundLoudnessScale;
  static float s_pitRadioUserVolumeScale;
  static float s_soundEffectsUserVolumeScale;
  static uint32_t s_iopDelay;

 private:
  // A copy would hold the same m_voice pointer as its source, leaving two nodes in charge of one
  // voice.
  reSoundNode(const reSoundNode&) = delete;
  reSoundNode& operator=(const reSoundNode&) = delete;
  void MarkStarted();

  ManagerType m_managerType;
  uqVoice3D* m_voice;
  float m_requestedLoudness;
  float m_loudness;
  float m_minimumDistance;
  mlVector3D m_position;
  bool m_teleported;
  bool m_playing;
  mlVector3D m_boxRadii;
  mlTransform m_boxTransform;
  zorString m_name;
  // 32 bits of microseconds wrap after about 71.6 minutes (4,294,967,296 / 1,000,000 is 4,295
  // seconds), so take elapsed time by unsigned subtraction.
  uint32_t m_playStartTime;  // profiler microseconds; 0 not started
};

// A node that plays one of its tones, chosen at random by percentage.
class reRandomSoundNode : public reSoundNode {
 public:
  struct Tone {
    zorString name;
    float percentage;  // -1: shares what the others leave of 100
  };

  explicit reRandomSoundNode(ManagerType type);
  ~reRandomSoundNode() override;
  using reSoundNode::Play;
  // Declaring this hides the base's Play(PlayMode) from name lookup, which the using line above
  // brings back; that overload still runs the base version.
  void Play() override;
  virtual void AddTone(const zorString& name, float percentage);
  void RecalculatePercentages();
  const std::vector<Tone>& GetTones() const { return m_tones; }

 private:
  std::vector<Tone> m_tones;
  int m_toneCount;
};

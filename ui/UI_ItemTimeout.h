#pragma once
// uiItemTimeout: an input item with a time allowed ("m_timeout"); its owner
// resets it and asks whether it has run out. The time left counts down in
// Update and the item times out at zero or below.
// uiItemTitleTimeout: the title screen's: the button of flag 0x1 of the
// title input set on any controller fixes the players' ports and goes on;
// running out (or flag 0x2 with the show switch) starts the attract mode.
// Its count runs only while the attract mode is enabled.
#include "ui/ZD_ItemActive.h"

class uiItemTimeout : public zdItemActive {
 public:
  static const char* const Type;  // "UIItemTimeout"

  uiItemTimeout();
  ~uiItemTimeout() override;

  const char* ProcessInput(zdInput input, zdPlayer player) override;
  const char* GetType() const override { return Type; }
  void TrumelToZandor() override;
  void serialiseData(bqSerialiser& s) override;
  void GetVersion(zorString& version) const override;
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;
  bool LoadResources() override { return true; }
  bool UnloadResources() override { return true; }
  void Update(float seconds) override;
  void Render() override {}
  bool serialiseCheck(zorString& version) override;

  bool Done() const { return m_timedOut; }
  void Reset();

  void SetTimeout(float seconds) { m_timeout = seconds; }
  float GetTimeout() const { return m_timeout; }
  float GetTimeLeft() const { return m_timeLeft; }

 protected:
  float m_timeout;
  float m_timeLeft;
  bool m_timedOut;
};

class uiItemTitleTimeout : public uiItemTimeout {
 public:
  static const char* const Type;  // "uiItemTitleTimeout"
  static constexpr int c_titleInputSet = 5;

  uiItemTitleTimeout() {}
  ~uiItemTitleTimeout() override {}

  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void TrumelToZandor() override;
  void ExecTransition_MoveIn() override;
  void Update(float seconds) override;
  void ExecTransition_MoveOut() override;
};

void AddFactoryMethod_uiItemTimeout(zdFactory<zdItem>& factory);
void AddFactoryMethod_uiItemTitleTimeout(zdFactory<zdItem>& factory);

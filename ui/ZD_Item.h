#pragma once
// zdItem: one element of a screen. It has flags (visible, active: can take
// the focus, disabled), a focused flag, its own transition state that
// follows its screen through the cycle Inactive, MoveIn, Active, MoveOut, and
// a resource count so that nested loads are counted. Items are made by the
// item factory, filled from their layout object, then added to their screen.
#include <cstdint>

#include "ui/ZD_Screen.h"
#include "ui/ZD_SerialSupport.h"

class zdItem : public zdSerialSupport {
 public:
  enum : int32_t { c_flagVisible = 1, c_flagActive = 2, c_flagDisabled = 4 };
  static const char* const Type;  // "Item"
  static const int c_version = 1;

  zdItem();
  ~zdItem() override;

  const zorString& GetName() const override;
  const char* GetType() const override { return Type; }
  void GetVersion(zorString& version) const override;
  tjObject* GetTjObject() const override { return m_tjObject; }
  void TrumelToZandor() override;
  bool serialiseCheck(zorString& version) override;
  void serialiseData(bqSerialiser& s) override;

  virtual void Initialise(zdScreen* screen, const zorString* name);
  virtual void SetFloat(float) {}
  virtual void SetText(const char*) {}
  virtual void SetText(const zorString&) {}
  virtual void SetTextLabel(const zorString&) {}
  virtual float GetFloat() { return 0.0f; }
  virtual const zorString* GetText() const { return nullptr; }
  virtual const zorString* GetTextLabel() const { return nullptr; }
  virtual void SetFlags(int flags);
  virtual int GetFlags() const { return m_flags; }
  virtual void SetFocused(bool focused);
  virtual bool IsFocused() const { return m_focused; }
  virtual bool LoadResources();
  virtual bool UnloadResources();
  virtual void Update(float seconds) = 0;
  virtual void Render() = 0;
  virtual void Render_AsFocused() {}
  virtual void Render_AsDisabled() {}
  virtual const char* ProcessInput(zdInput input, zdPlayer player) { return nullptr; }
  virtual zdTransition GetTransition() const { return m_transition; }
  virtual void ExecTransition_MoveIn() {}
  virtual void ExecTransition_Active() {}
  virtual void ExecTransition_MoveOut() {}
  virtual void ExecTransition_Inactive() {}

  void SetTjobject(tjObject* object) { m_tjObject = object; }
  void SetTransition(zdTransition target);
  zdScreen* GetParentScreen() const { return m_parentScreen; }
  int GetResourceCount() const { return m_resourceCount; }
  bool IsVisible() const { return (m_flags & c_flagVisible) != 0; }
  bool IsDisabled() const { return (m_flags & c_flagDisabled) != 0; }

  // The library's file form of a position: the system's video-mode offset
  // added on writing, taken off on reading.
  void serialisePoint(bqSerialiser& s, float& x, float& y);

 protected:
  tjObject* m_tjObject;
  zdScreen* m_parentScreen;
  const zorString* m_name;
  bool m_focused;
  int32_t m_flags;
  zdTransition m_transition;
  int32_t m_resourceCount;

 private:
  zdItem(const zdItem&) = delete;
  zdItem& operator=(const zdItem&) = delete;
};

#pragma once
// zdItemActive: an item that takes input. It holds six command texts (up,
// down, left, right, select, cancel) that it answers with, and a latch that
// remembers a select until it is read once through GetFloat.
#include "ui/ZD_Item.h"

class zdItemActive : public virtual zdItem {
 public:
  static const char* const Type;  // "ItemActive"

  zdItemActive();
  ~zdItemActive() override;

  const char* ProcessInput(zdInput input, zdPlayer player) override;
  void SetFloat(float value) override { m_selected = value != 0.0f; }
  float GetFloat() override;
  const char* GetType() const override { return Type; }
  void TrumelToZandor() override;
  void serialiseData(bqSerialiser& s) override;

  // The command text of an input (1 up ... 6 cancel), or null.
  const char* GetResponse(zdInput input) const;

 protected:
  // Only the active item's own fields: the texts, not the item's flags.
  void serialiseResponses(bqSerialiser& s);
  void readResponses();

  char* m_responses[6];  // up, down, left, right, select, cancel; owned, null when empty
  bool m_selected;
};

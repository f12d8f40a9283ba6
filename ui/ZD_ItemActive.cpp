/*
 * Answers input with six owned texts, filled from the layout or a serialiser and handed to the
 * screen by ProcessInput, while a select also sets a latch that GetFloat reads and clears.
 */
#include "ui/ZD_ItemActive.h"

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Serialiser.h"

const char* const zdItemActive::Type = "ItemActive";

zdItemActive::zdItemActive() : m_responses{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, m_selected(false) {}

zdItemActive::~zdItemActive() {
  for (char*& r : m_responses) {
    delete[] r;
    r = nullptr;
  }
}

const char* zdItemActive::GetResponse(zdInput input) const {
  if (input < zdInput_Up || input > zdInput_Cancel) return nullptr;
  return m_responses[input - zdInput_Up];
}

const char* zdItemActive::ProcessInput(zdInput input, zdPlayer) {
  // Latched even when the item has no select text, so a caller polling GetFloat still sees the
  // press.
  if (input == zdInput_Select) m_selected = true;
  return GetResponse(input);
}

float zdItemActive::GetFloat() {
  const float value = m_selected ? 1.0f : 0.0f;
  m_selected = false;
  return value;
}

void zdItemActive::TrumelToZandor() {
  zdItem::TrumelToZandor();
  readResponses();
}

void zdItemActive::readResponses() {
  // Read in the layout's order; stored by input.
  static const struct {
    const char* label;
    zdInput input;
  } c_fields[] = {{"m_CancelResponse", zdInput_Cancel}, {"m_DownResponse", zdInput_Down},
                  {"m_LeftResponse", zdInput_Left},     {"m_RightResponse", zdInput_Right},
                  {"m_SelectResponse", zdInput_Select}, {"m_UpResponse", zdInput_Up}};
  for (const auto& f : c_fields) {
    // Cancel, input 6, lands in slot 5. The old text is freed first so that a layout can be read
    // again.
    char*& text = m_responses[f.input - zdInput_Up];
    delete[] text;
    text = zdCopyText(GetTjData(m_tjObject, f.label).GetDataString());
  }
}

void zdItemActive::serialiseResponses(bqSerialiser& s) {
  for (char*& r : m_responses) serialiseResponseString(s, r);
  s.TextNewLine();
}

// The flags are left out because zdItemActiveText shares one zdItem base and already writes them
// with its text data.
void zdItemActive::serialiseData(bqSerialiser& s) { serialiseResponses(s); }

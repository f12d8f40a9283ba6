#pragma once
// tjHint: the editing information a dictionary attaches to a field (slider or
// range bounds, radius, and the names of an enumeration's values or of a flag
// set's bits). The game uses it to turn enumeration and flag names of text
// dictionaries into values and back. Binary dictionaries carry no hints.
#include <map>

#include "foundation/ZOR_String.h"

class bqSerialiser;

class tjHint {
 public:
  tjHint();
  tjHint* Clone() const;

  void SetIsSlider(bool slider, float minimum, float maximum);
  void SetIsRadius(bool radius) { m_radius = radius; }
  void SetEnumFlagName(unsigned long key, const zorString& name);

  bool GetEnumName(unsigned long value, zorString& name) const;
  // The position (in key order) of the first name equal to name.
  bool GetEnumValue(const zorString& name, int& value) const;
  bool GetFlagName(unsigned long value, zorString& names) const;
  bool GetFlagValue(const zorString& names, unsigned int& value) const;

  // parse true: reads the hint from text; false: appends its text form.
  void ParseHint(zorString& text, bool parse);
  void Serialise(bqSerialiser& s);

  bool IsSlider() const { return m_slider; }
  bool IsRadius() const { return m_radius; }
  bool IsRange() const { return m_range; }
  float GetMinimum() const { return m_minimum; }
  float GetMaximum() const { return m_maximum; }
  const std::map<unsigned long, zorString>& GetNames() const { return m_names; }

  static const zorString s_radiusName;  // "Radius"
  static const zorString s_sliderName;  // "Slider"
  static const zorString s_rangeName;   // "Range"

 private:
  bool m_slider;
  bool m_radius;
  bool m_range;
  float m_minimum;
  float m_maximum;
  std::map<unsigned long, zorString> m_names;
};

// Hints: their text form, enumeration and flag names.
#include <gtest/gtest.h>
#include <unistd.h>

#include "datadict/TJ_Hint.h"

namespace {

// ParseHint works in both directions: true reads the text into the hint, false writes the hint out
// as text. It is given a named string here because the same argument serves as output in Text.
tjHint Parse(const char* text) {
  tjHint h;
  zorString t = text;
  h.ParseHint(t, true);
  return h;
}

zorString Text(tjHint& h) {
  zorString t;
  h.ParseHint(t, false);
  return t;
}

TEST(TjHint, TextFormRoundTrips) {
  tjHint h;
  h.SetIsSlider(true, -1.0f, 1.0f);
  h.SetEnumFlagName(0, "Off");
  h.SetEnumFlagName(1, "On");
  EXPECT_EQ(Text(h), "Slider(-1.000000,1.000000) [Off,On]");
  tjHint back = Parse(Text(h).c_str());
  EXPECT_TRUE(back.IsSlider());
  // Only the slider was set, yet the hint is also a range: a slider is a range with another
  // control.
  EXPECT_TRUE(back.IsRange());
  EXPECT_FALSE(back.IsRadius());
  EXPECT_EQ(back.GetMinimum(), -1.0f);
  EXPECT_EQ(back.GetMaximum(), 1.0f);
  EXPECT_EQ(back.GetNames(), h.GetNames());

  tjHint r;
  r.SetIsRadius(true);
  r.SetEnumFlagName(0, "Off");
  r.SetEnumFlagName(1, "Low");
  r.SetEnumFlagName(2, "High");
  EXPECT_EQ(Text(r), "Radius [Off,Low,High]");
  tjHint empty;
  EXPECT_EQ(Text(empty), "");
  tjHint slider;
  slider.SetIsSlider(true, 0.0f, 10.0f);
  EXPECT_EQ(Text(slider), "Slider(0.000000,10.000000)");
}

TEST(TjHint, Parsing) {
  struct Case {
    const char* text;
    bool slider, range, radius;
    float minimum, maximum;
    // The number of names expected. "[]" counts as one empty name, while a text without brackets
    // has none.
    size_t names;
  } cases[] = {
      {"Range(2,5)", false, true, false, 2.0f, 5.0f, 0},
      {"Slider(2,5)", true, true, false, 2.0f, 5.0f, 0},
      {"Radius", false, false, true, 0.0f, 0.0f, 0},
      {"[]", false, false, false, 0.0f, 0.0f, 1},
      {"Radius Range( 1.5 , x9)", false, true, true, 1.5f, 0.0f, 0},
      {"", false, false, false, 0.0f, 0.0f, 0},
      {"Range(1e39,-1e300)", false, true, false, 0.0f, 0.0f, 0},  // no float: no number
      {"Range(nan,3.4e38)", false, true, false, 0.0f, 3.4e38f, 0},
  };
  // A limit that is no usable number becomes 0 without an error, as "x9", "nan" and the too large
  // 1e39 show, and the hint still counts as a range.
  for (const Case& c : cases) {
    const tjHint h = Parse(c.text);
    EXPECT_EQ(h.IsSlider(), c.slider) << c.text;
    EXPECT_EQ(h.IsRange(), c.range) << c.text;
    EXPECT_EQ(h.IsRadius(), c.radius) << c.text;
    EXPECT_EQ(h.GetMinimum(), c.minimum) << c.text;
    EXPECT_EQ(h.GetMaximum(), c.maximum) << c.text;
    EXPECT_EQ(h.GetNames().size(), c.names) << c.text;
  }
  EXPECT_EQ(Parse("[]").GetNames().at(0), "");
  // Names come last: a "," after the "]" joins the last name.
  const tjHint late = Parse("[a,b] x,y");
  ASSERT_EQ(late.GetNames().size(), 2u);
  EXPECT_EQ(late.GetNames().at(1), "b] x");

  // The unclosed bracket ends the process, so it is parsed in a child. The child sends standard
  // output to standard error, the only stream the pattern is matched against.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Parse("[Off,On");
      },
      testing::ExitedWithCode(1), "\"\\]\" not found at end of enum\flag hint");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Parse("Range(1,2");
      },
      testing::ExitedWithCode(1), "\"\\)\" not found at end of range hint");
}

TEST(TjHint, EnumAndFlagNames) {
  tjHint h;
  h.SetEnumFlagName(0, "Low");
  h.SetEnumFlagName(1, "Mid");
  h.SetEnumFlagName(2, "High");
  struct Case {
    const char* names;
    unsigned int value;
    bool ok;
  } cases[] = {{"Low,High", 5, true}, {"High,Other", 4, true}, {"Other", 0, false}, {"", 0, true}};
  for (const Case& c : cases) {
    // Starting from 99 shows that the value is written even on failure. "Low,High" gives bits 0
    // and 2, 1 + 4 = 5; "Other" is unknown and leaves 0, while an empty list is valid and also
    // gives 0.
    unsigned int v = 99;
    EXPECT_EQ(h.GetFlagValue(c.names, v), c.ok) << c.names;
    EXPECT_EQ(v, c.value) << c.names;
  }
  int e = -1;
  EXPECT_TRUE(h.GetEnumValue("High", e));
  // As an enumeration value "High" is 2, its position, where as a flag it was 4.
  EXPECT_EQ(e, 2);
  zorString name;
  EXPECT_TRUE(h.GetEnumName(1, name));
  EXPECT_EQ(name, "Mid");
  name = "kept";
  EXPECT_FALSE(h.GetEnumName(7, name));
  // A failed GetEnumName leaves the caller's string as it was, unlike GetFlagName below, which
  // keeps the names it did find.
  EXPECT_EQ(name, "kept");

  tjHint gaps;
  gaps.SetEnumFlagName(0, "Low");
  gaps.SetEnumFlagName(2, "High");
  zorString names;
  // 5 has bits 0 and 2 set, and both have names although key 1 is missing. The value 3 below needs
  // bit 1 and so fails.
  EXPECT_TRUE(gaps.GetFlagName(5, names));
  EXPECT_EQ(names, "Low,High");
  EXPECT_FALSE(gaps.GetFlagName(3, names));  // bit 1 has no name
  EXPECT_EQ(names, "Low");
  EXPECT_TRUE(gaps.GetFlagName(0, names));
  EXPECT_EQ(names, "");

  // Positions, not keys.
  tjHint other;
  other.SetEnumFlagName(5, "Other");
  EXPECT_TRUE(other.GetEnumValue("Other", e));
  // The name was set under key 5 but is the first and only one, so its enumeration value is 0.
  EXPECT_EQ(e, 0);
  // A clone renumbers its names 0, 1, 2 ...
  tjHint* copy = gaps.Clone();
  // In gaps "High" has key 2; in the clone it has moved to 1. The clone belongs to the caller, who
  // deletes it.
  EXPECT_EQ(copy->GetNames().at(1), "High");
  delete copy;
}

}  // namespace

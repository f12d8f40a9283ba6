#include "datadict/TJ_Hint.h"

#include <cfloat>
#include <cstdlib>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

const zorString tjHint::s_radiusName("Radius");
const zorString tjHint::s_sliderName("Slider");
const zorString tjHint::s_rangeName("Range");

namespace {

// Leading white space and trailing text ignored; no number gives 0.
float DecimalAt(const zorString& text, size_t from, size_t to) {
  if (from >= text.size() || to <= from) return 0.0f;
  const zorString part = text.substr(from, to - from);
  const double v = std::strtod(part.c_str(), nullptr);
  // Beyond a float (or NaN) the conversion is undefined: no number then.
  if (!(v >= -FLT_MAX && v <= FLT_MAX)) return 0.0f;
  return static_cast<float>(v);
}

}  // namespace

tjHint::tjHint() : m_slider(false), m_radius(false), m_range(false), m_minimum(0.0f), m_maximum(0.0f) {}

tjHint* tjHint::Clone() const {
  tjHint* h = new tjHint;
  h->SetIsSlider(m_slider, m_minimum, m_maximum);
  h->m_radius = m_radius;
  h->m_range = m_range;
  unsigned long key = 0;
  for (const auto& entry : m_names) h->m_names[key++] = entry.second;
  return h;
}

void tjHint::SetIsSlider(bool slider, float minimum, float maximum) {
  m_slider = slider;
  m_minimum = minimum;
  m_maximum = maximum;
  m_range = true;
}

void tjHint::SetEnumFlagName(unsigned long key, const zorString& name) { m_names[key] = name; }

bool tjHint::GetEnumName(unsigned long value, zorString& name) const {
  const auto it = m_names.find(value);
  if (it == m_names.end()) return false;
  name = it->second;
  return true;
}

bool tjHint::GetEnumValue(const zorString& name, int& value) const {
  int position = 0;
  for (const auto& entry : m_names) {
    if (entry.second == name) {
      value = position;
      return true;
    }
    ++position;
  }
  return false;
}

bool tjHint::GetFlagName(unsigned long value, zorString& names) const {
  names.clear();
  if (value == 0) return true;
  bool ok = false;
  for (unsigned long bit = 0; bit < 32; ++bit) {
    if (!(value & (1ul << bit))) continue;
    const auto it = m_names.find(bit);
    if (it != m_names.end()) {
      if (!names.empty()) names += ",";
      names += it->second;
      ok = true;
    } else {
      ok = false;
    }
  }
  return ok;
}

bool tjHint::GetFlagValue(const zorString& names, unsigned int& value) const {
  if (names.empty()) {
    value = 0;
    return true;
  }
  unsigned int bits = 0;
  bool found = false;
  size_t start = 0;
  for (;;) {
    const size_t comma = names.find(',', start);
    const zorString piece = names.substr(start, comma == zorString::npos ? zorString::npos : comma - start);
    int position;
    // A flag word holds 32 bits: names beyond them cannot be expressed.
    if (GetEnumValue(piece, position) && position < 32) {
      bits |= 1u << position;
      found = true;
    }
    if (comma == zorString::npos) break;
    start = comma + 1;
  }
  value = bits;
  return found;
}

void tjHint::ParseHint(zorString& text, bool parse) {
  if (!parse) {
    if (m_radius) text += s_radiusName;
    if (m_range) {
      if (!text.empty()) text += " ";
      text += m_slider ? s_sliderName : s_rangeName;
      text += zorFormatString("(%f,%f)", static_cast<double>(m_minimum), static_cast<double>(m_maximum));
    }
    if (!m_names.empty()) {
      if (!text.empty()) text += " ";
      text += "[";
      bool first = true;
      for (const auto& entry : m_names) {
        if (!first) text += ",";
        text += entry.second;
        first = false;
      }
      text += "]";
    }
    return;
  }

  if (text.find(s_radiusName) != zorString::npos) m_radius = true;

  size_t boundsStart = zorString::npos;
  const size_t slider = text.find(s_sliderName);
  if (slider != zorString::npos) {
    m_slider = true;
    m_range = true;
    boundsStart = slider + s_sliderName.size() + 1;
  } else {
    const size_t range = text.find(s_rangeName);
    if (range != zorString::npos) {
      m_range = true;
      boundsStart = range + s_rangeName.size() + 1;
    }
  }
  if (boundsStart != zorString::npos) {
    const size_t close = boundsStart <= text.size() ? text.find(')', boundsStart) : zorString::npos;
    if (close == zorString::npos) zorFATAL("[Trumel] tjHint::ParseHint(): \")\" not found at end of range hint\n");
    const size_t comma = text.find(',', boundsStart);
    if (comma != zorString::npos && comma < close) {
      m_minimum = DecimalAt(text, boundsStart, comma);
      m_maximum = DecimalAt(text, comma + 1, close);
    } else {
      // No "," inside the brackets: one bound given.
      m_minimum = DecimalAt(text, boundsStart, close);
      m_maximum = 0.0f;
    }
  }

  const size_t open = text.find('[');
  if (open != zorString::npos) {
    const size_t close = text.find(']', open + 1);
    if (close == zorString::npos)
      zorFATAL("[Trumel] tjHint::ParseHint(): \"]\" not found at end of enum\flag hint\n");
    size_t p = open + 1;
    unsigned long key = 0;
    while (p <= close) {
      const size_t comma = text.find(',', p);
      if (comma == zorString::npos) {
        m_names[key] = text.substr(p, close - p);
        break;
      }
      m_names[key] = text.substr(p, comma - p);
      ++key;
      p = comma + 1;
    }
  }
}

void tjHint::Serialise(bqSerialiser& s) {
  if (s.IsBinary()) return;
  zorString text;
  if (s.IsInput()) {
    s.StringData(text);
    ParseHint(text, true);
  } else {
    ParseHint(text, false);
    s.StringData(text);
  }
}

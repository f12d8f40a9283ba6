/*
 * Reads and writes one peripheral type's input mapping as a block of a serialised stream, then
 * applies it to live inputs. Serialise finds the block, takes the type from its info string and
 * passes the button and axis tables through SerialiseMappings in that order, the same for reading
 * and writing. ApplyFlags later matches the stored names against the inputs a peripheral offers
 * and sets their masks and slots.
 */
#include "input/IL_PeripheralConfig.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

const char* const c_ilPeripheralConfigBlockType = "PeripheralConfigPlaystation2";

namespace {

// Skips blocks of other platforms; true when this platform's block is next.
bool FindOwnBlock(bqSerialiser& s) {
  while (s.Good() && !s.BlockEnded() && !s.Eof()) {
    const zorString type = s.PeekBlockType();
    if (type.empty()) {
      // Nothing would be read: the caller's loop would come back here for ever.
      s.Refuse(nullptr, "a block name is expected");
      return false;
    }
    if (type == c_ilPeripheralConfigBlockType) return true;
    const int at = s.Tell();
    s.SkipBlock();
    // A binary block whose size points backwards would be skipped for ever.
    if (s.Tell() <= at) s.SetGood(false);
  }
  return false;
}

// Tries the type names first, then plain decimal: "7" gives 7 and "7a" gives -1. This reads back
// both forms that Serialise writes, since "-1" also ends up as -1.
ilPeripheralType TypeFromInfo(const zorString& info) {
  const auto named = g_NameToType.find(info);
  if (named != g_NameToType.end()) return named->second;
  // Wider than the result, so that the one digit which may carry the value past 0x7FFFFFFF cannot
  // overflow before the final clamp.
  long long value = 0;
  for (char c : info) {
    if (c < '0' || c > '9') return ilPeripheralType_None;
    // Saturates: the reader refuses any type beyond its table anyway.
    if (value < 0x7FFFFFFF) value = value * 10 + (c - '0');
  }
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : ilPeripheralType(value);
}

// A symbol, or the value itself in decimal. A word that is no number at all
// (an unknown action name) gives 0; one that begins as a number must be one.
bool ValueOfWord(bqSerialiser& s, const zorString& word, const ilSymbolicMapping* symbols,
                 unsigned* value) {
  if (symbols) {
    const auto known = symbols->find(word);
    if (known != symbols->end()) {
      *value = known->second;
      return true;
    }
  }
  *value = 0;
  if (word.empty() || word[0] < '0' || word[0] > '9') return true;
  unsigned long long v = 0;
  // The largest 32-bit value, 4294967295, has ten digits. Refusing longer words, even those with
  // leading zeros, keeps v from overflowing.
  bool ok = word.size() <= 10;
  for (char c : word) {
    if (c < '0' || c > '9') ok = false;
    if (ok) v = v * 10 + unsigned(c - '0');
  }
  if (!ok || v > 0xFFFFFFFFull) {
    s.Refuse(nullptr, zorFormatString("\"%s\" is not an unsigned 32-bit number", word.c_str()).c_str());
    return false;
  }
  *value = unsigned(v);
  return true;
}

}  // namespace

void ilPeripheralConfig::SerialiseMappings(bqSerialiser& s, ilSymbolicMapping& flags,
                                           const ilSymbolicMapping* symbols, const char* comment) {
  // Action words appear when the stream is text and a symbol table was given; otherwise values
  // travel as plain numbers.
  const bool words = s.IsText() && symbols;
  if (s.IsInput()) {
    int count = 0;
    s.Serialise(count);
    if (!s.InRange(comment, count, 0, 0x7FFFFFFF)) return;
    s.Comment(comment);
    // Entries are added to what the table already holds, and a failure part way keeps those read
    // so far.
    for (int i = 0; i < count && s.Good(); ++i) {
      zorString name;
      s.StringData(name);
      unsigned value = 0;
      if (words) {
        zorString word;
        s.Word(word);
        if (!ValueOfWord(s, word, symbols, &value)) return;
      } else {
        s.Serialise(value);
      }
      s.TextNewLine();
      if (s.Good()) flags.insert(name, value);
    }
    return;
  }
  int count = int(flags.size());
  s.Serialise(count);
  s.Comment(comment);
  for (auto i = flags.begin(); i != flags.end() && s.Good(); ++i) {
    zorString name = i->first;
    s.StringData(name);
    unsigned value = i->second;
    if (words) {
      // When several words share a value, the first in name order is written, which reads back as
      // the same value. A value without a word is written in decimal, the form ValueOfWord falls
      // back to.
      const auto symbol = symbols->find_by_value(value);
      zorString word = symbol != symbols->end() ? symbol->first : zorFormatString("%u", value);
      s.Word(word);
    } else {
      s.Serialise(value);
    }
    s.TextNewLine();
  }
}

void ilPeripheralConfig::Serialise(bqSerialiser& s, const ilConfigSymbolicMapping* mapping) {
  const ilSymbolicMapping* buttons = mapping ? &mapping->Buttons() : nullptr;
  const ilSymbolicMapping* axes = mapping ? &mapping->Axes() : nullptr;
  if (s.IsInput()) {
    if (!FindOwnBlock(s)) {
      m_type = ilPeripheralType_None;
      return;
    }
    zorString info;
    s.BeginBlock(c_ilPeripheralConfigBlockType, &info);
    m_type = TypeFromInfo(info);
    SerialiseMappings(s, m_buttonFlags, buttons, "Number of button mappings");
    SerialiseMappings(s, m_axisFlags, axes, "Number of axis mappings");
    s.EndBlock();
    // Moves past blocks of other platforms, so the caller finds the stream either at another block
    // for this platform or with none left.
    FindOwnBlock(s);
    return;
  }
  const char* name = ilPeripheralTypeName(m_type);
  zorString info = name ? zorString(name) : zorFormatString("%d", m_type);
  s.BeginBlock(c_ilPeripheralConfigBlockType, &info);
  SerialiseMappings(s, m_buttonFlags, buttons, "Number of button mappings");
  SerialiseMappings(s, m_axisFlags, axes, "Number of axis mappings");
  s.EndBlock();
}

void ilPeripheralConfig::ApplyFlags(const std::map<zorString, ilButtonInput*>& buttons,
                                    const std::map<zorString, ilAxisInput*>& axes,
                                    ilAxisInput** slots) const {
  // A mask is replaced, not combined with the one the button had.
  for (const auto& entry : m_buttonFlags) {
    const auto b = buttons.find(entry.first);
    if (b != buttons.end()) b->second->SetMask(entry.second);
  }
  for (const auto& entry : m_axisFlags) {
    const auto a = axes.find(entry.first);
    if (a == axes.end()) continue;
    // The slot indexes a fixed array of 32 pointers, so it is checked before the write. When two
    // axes name the same slot, the later in name order takes it.
    if (entry.second >= ilPeripheral::c_numAxisSlots)
      zorFATAL("ERROR -- Tried to insert entry > size , entry %d, size %d\n", int(entry.second),
               int(ilPeripheral::c_numAxisSlots));
    slots[entry.second] = a->second;
  }
}

#pragma once
// One peripheral type's mapping of input names to action bits and axis
// slots, as one "PeripheralConfigPlaystation2" block of the controller
// configuration file. In the text form the values are action words looked up
// in a symbolic mapping; blocks of other platforms around it are skipped.
#include <cstdint>
#include <map>

#include "input/IL_Peripheral.h"

class bqSerialiser;

class ilPeripheralConfig {
 public:
  explicit ilPeripheralConfig(ilPeripheralType type) : m_type(type) {}
  virtual ~ilPeripheralConfig() {}

  ilPeripheralType Type() const { return m_type; }
  // Reads or writes the block. Reading a file with no block left sets the
  // type to -1; a mapping with a null argument uses plain numbers.
  void Serialise(bqSerialiser& s, const ilConfigSymbolicMapping* mapping);
  // Sets the masks of the named buttons and puts the named axes into their
  // slots; names of no input are ignored. A slot of 32 or more is fatal.
  void ApplyFlags(const std::map<zorString, ilButtonInput*>& buttons,
                  const std::map<zorString, ilAxisInput*>& axes, ilAxisInput** slots) const;

  ilSymbolicMapping& ButtonFlags() { return m_buttonFlags; }
  ilSymbolicMapping& AxisFlags() { return m_axisFlags; }
  const ilSymbolicMapping& ButtonFlags() const { return m_buttonFlags; }
  const ilSymbolicMapping& AxisFlags() const { return m_axisFlags; }

 private:
  void SerialiseMappings(bqSerialiser& s, ilSymbolicMapping& flags, const ilSymbolicMapping* symbols,
                         const char* comment);

  ilSymbolicMapping m_buttonFlags;
  ilSymbolicMapping m_axisFlags;
  ilPeripheralType m_type;
};

extern const char* const c_ilPeripheralConfigBlockType;  // "PeripheralConfigPlaystation2"

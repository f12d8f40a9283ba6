#pragma once
// zdSerialSupport: the base of every UI library object. It gives the type,
// name and version, the hand-over from a layout object (TrumelToZandor) and
// the library's own versioned file form over the block serialiser: one
// block per object, typed by GetType and named by GetName, holding a version
// string of one number per class ("1:2") and the class's data.
#include "foundation/ZOR_String.h"

class bqSerialiser;
class tjData;
class tjObject;

class zdSerialSupport {
 public:
  virtual void Serialise(bqSerialiser& s);
  virtual const zorString& GetName() const;
  virtual const char* GetType() const = 0;
  virtual void GetVersion(zorString& version) const = 0;
  virtual tjObject* GetTjObject() const { return nullptr; }
  virtual void TrumelToZandor() {}
  virtual bool serialiseCheck(zorString& version) = 0;
  virtual void serialiseData(bqSerialiser& s) = 0;
  virtual ~zdSerialSupport() {}

  // Appends ":" (when the string is not empty) and the number.
  static void addVersionNumberToString(zorString& version, int number);
  // Takes the number after the last ":" (or the whole string) off the
  // version and tells whether it is the given one.
  static bool serialiseCheckTest(zorString& version, int number);
  // A command text as a string: null writes "", "" reads as null.
  static void serialiseResponseString(bqSerialiser& s, char*& text);
  // The named item of a layout object (its own or its templates'); a
  // missing one is a fatal data error naming the object and the label.
  static tjData& GetTjData(const tjObject* object, const char* label);
};

// A copy of a non-empty text in a new array, or null.
char* zdCopyText(const zorString& text);

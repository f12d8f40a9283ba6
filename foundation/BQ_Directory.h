#pragma once
// Where files are: the file root (set once at start-up) and the current
// directory, kept on a stack so a loader can step into a file's directory and
// back out. Paths use "/" (a "\" is accepted on input) and the current
// directory always begins and ends with "/".
#include <deque>

#include "foundation/ZOR_String.h"

extern const zorString c_bqSlash;        // "/"
extern const zorString c_bqDoubleSlash;  // "//"
extern const zorString c_bqDotSlash;     // "./"
extern const zorString c_bqDotDotSlash;  // "../"

class bqDirectory {
 public:
  static bqDirectory& Instance();

  static const zorString& GetRoot();
  static const zorString& Get();
  static bool SetRoot(const zorString& path);
  static bool Set(const zorString& path);
  static bool Push(const zorString& path);
  static const zorString& Pop();

  static zorString Combine(const zorString& base, const zorString& path);
  // Normalises a path; the result ends in "/" unless empty. A path that climbs
  // above its first directory is a fatal error.
  static zorString Simplify(const zorString& path);

  // Entries on the stack (1 when nothing is pushed).
  static size_t Depth();
  // Tests only: back to the state of construction.
  static void ResetForTesting();

 private:
  bqDirectory();

  zorString m_root;
  std::deque<zorString> m_stack;
};

// The platform hook that makes path the system's current directory; here it
// does nothing and succeeds.
bool bqSetCurrentDirectory(const zorString& path);

#pragma once
// Puts globals back as they were: a fixture that changes library globals
// notes each one first, and they are restored (last noted first) when the
// fixture is destroyed, so the cases that follow see them as the program
// started them, whatever the order the cases run in.
#include <cstddef>
#include <functional>
#include <vector>

class z8Restore {
 public:
  z8Restore() = default;
  z8Restore(const z8Restore&) = delete;
  z8Restore& operator=(const z8Restore&) = delete;
  ~z8Restore() { Now(); }

  template <typename T>
  z8Restore& operator()(T& global) {
    const T saved = global;
    m_undo.push_back([&global, saved] { global = saved; });
    return *this;
  }
  template <typename T, size_t N>
  z8Restore& operator()(T (&globals)[N]) {
    for (T& g : globals) (*this)(g);
    return *this;
  }
  // Restores everything noted so far and forgets it.
  void Now() {
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) (*it)();
    m_undo.clear();
  }

 private:
  std::vector<std::function<void()>> m_undo;
};

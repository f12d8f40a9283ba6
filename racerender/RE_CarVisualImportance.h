#pragma once
// reCarVisualImportance: how large each car is on screen this frame, for
// the effects with a budget (skid marks and contrails the four largest
// cars, wet trails six). Importance = 1 / (d^2 tan^2(fov / 2)), so a car
// counts alike in every view; with several views a car keeps its largest
// value of the frame. Refilled every frame; a fixed table searched
// linearly and sorted at most once after a change. Main thread only.
class reCarPhysics;

class reCarVisualImportance {
 public:
  static constexpr int c_maxEntries = 50;
  struct Entry {
    const reCarPhysics* car;
    float importance;
  };

  reCarVisualImportance();
  ~reCarVisualImportance();

  void SetImportance(const reCarPhysics& car, float importance);
  float GetScreenSize(const reCarPhysics& car) const;
  // Among the first min(n, count) after sorting; false for n below 1.
  bool IsAsImportantAs(const reCarPhysics& car, int n);
  void Sort();
  void Reset() { m_count = 0; }
  int GetCount() const { return m_count; }
  static int Compare(const Entry& a, const Entry& b);

  static reCarVisualImportance* s_instance;

 private:
  Entry m_entries[c_maxEntries];
  int m_count;
  bool m_sorted;
};

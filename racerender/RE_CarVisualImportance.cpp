#include "racerender/RE_CarVisualImportance.h"

#include <algorithm>

reCarVisualImportance* reCarVisualImportance::s_instance = nullptr;

reCarVisualImportance::reCarVisualImportance() : m_count(0), m_sorted(true) { s_instance = this; }

reCarVisualImportance::~reCarVisualImportance() {
  if (s_instance == this) s_instance = nullptr;
}

void reCarVisualImportance::SetImportance(const reCarPhysics& car, float importance) {
  m_sorted = false;
  for (int i = 0; i < m_count; ++i) {
    if (m_entries[i].car != &car) continue;
    if (importance > m_entries[i].importance) m_entries[i].importance = importance;
    return;
  }
  if (m_count < c_maxEntries) m_entries[m_count++] = Entry{&car, importance};
}

float reCarVisualImportance::GetScreenSize(const reCarPhysics& car) const {
  for (int i = 0; i < m_count; ++i)
    if (m_entries[i].car == &car) return m_entries[i].importance;
  return 0.0f;
}

bool reCarVisualImportance::IsAsImportantAs(const reCarPhysics& car, int n) {
  if (n < 1) return false;
  if (!m_sorted) Sort();
  const int last = std::min(n, m_count);
  for (int i = 0; i < last; ++i)
    if (m_entries[i].car == &car) return true;
  return false;
}

int reCarVisualImportance::Compare(const Entry& a, const Entry& b) {
  if (a.importance > b.importance) return -1;
  if (a.importance < b.importance) return 1;
  return 0;
}

void reCarVisualImportance::Sort() {
  std::sort(m_entries, m_entries + m_count, [](const Entry& a, const Entry& b) { return Compare(a, b) < 0; });
  m_sorted = true;
}

#include "foundation/BQ_Directory.h"

#include "foundation/ZOR_Debug.h"

const zorString c_bqSlash("/");
const zorString c_bqDoubleSlash("//");
const zorString c_bqDotSlash("./");
const zorString c_bqDotDotSlash("../");

bool bqSetCurrentDirectory(const zorString& path) { return true; }

bqDirectory::bqDirectory() {
  zorString first("/");
  first.reserve(256);
  m_stack.push_back(first);
}

bqDirectory& bqDirectory::Instance() {
  static bqDirectory s_instance;
  return s_instance;
}

const zorString& bqDirectory::GetRoot() { return Instance().m_root; }

const zorString& bqDirectory::Get() { return Instance().m_stack.back(); }

bool bqDirectory::SetRoot(const zorString& path) {
  bqDirectory& d = Instance();
  const zorString p = path.empty() ? zorString("/") : path;
  d.m_root = Combine(d.m_root, p);
  if (!d.m_root.empty()) d.m_root.erase(d.m_root.size() - 1);
  if (bqSetCurrentDirectory(d.m_root + d.m_stack.back())) return true;
  Set(c_bqSlash);
  return bqSetCurrentDirectory(d.m_root);
}

bool bqDirectory::Set(const zorString& path) {
  bqDirectory& d = Instance();
  d.m_stack.back() = Combine(d.m_stack.back(), path);
  return bqSetCurrentDirectory(d.m_root + d.m_stack.back());
}

bool bqDirectory::Push(const zorString& path) {
  bqDirectory& d = Instance();
  d.m_stack.push_back(d.m_stack.back());
  return Set(path);
}

const zorString& bqDirectory::Pop() {
  bqDirectory& d = Instance();
  if (d.m_stack.size() < 2) zorFATAL("bqDirectory::Pop() no directory pushed");
  d.m_stack.pop_back();
  const zorString top = d.m_stack.back();
  Set(top);
  return d.m_stack.back();
}

size_t bqDirectory::Depth() { return Instance().m_stack.size(); }

void bqDirectory::ResetForTesting() {
  bqDirectory& d = Instance();
  d.m_root.clear();
  d.m_stack.clear();
  zorString first("/");
  first.reserve(256);
  d.m_stack.push_back(first);
}

zorString bqDirectory::Combine(const zorString& base, const zorString& path) {
  const zorString s = Simplify(path);
  if (s.empty()) return Simplify(base);
  if (s[0] == '/') return s;
  if (s.size() >= 2 && s[1] == ':') return s;
  return Simplify(Simplify(base) + s);
}

zorString bqDirectory::Simplify(const zorString& path) {
  if (path.empty()) return zorString();
  zorString s = path;
  for (char& c : s)
    if (c == '\\') c = '/';
  for (size_t p = s.find(c_bqDoubleSlash); p != zorString::npos; p = s.find(c_bqDoubleSlash, p))
    s.erase(p, 1);
  if (s.back() != '/') s += '/';
  while (s.compare(0, 2, c_bqDotSlash) == 0) s.erase(0, 2);
  for (size_t p = s.find(c_bqDotSlash); p != zorString::npos; p = s.find(c_bqDotSlash, p)) {
    if (p == 0 || s[p - 1] != '.') {
      s.erase(p, 2);
    } else {
      p += 2;  // the end of a "../"
    }
  }
  size_t lead = 0;
  while (s.compare(lead, 3, c_bqDotDotSlash) == 0) lead += 3;
  for (size_t p = s.find(c_bqDotDotSlash, lead); p != zorString::npos;
       p = s.find(c_bqDotDotSlash, p)) {
    if (p >= 3 && s.compare(p - 3, 3, c_bqDotDotSlash) == 0) {
      p += 3;
      continue;
    }
    if (p < 2) zorFATAL("Bad path: %s", path.c_str());
    const size_t slash = s.rfind('/', p - 2);
    const size_t from = slash == zorString::npos ? 0 : slash + 1;
    s.erase(from, p + 3 - from);
    p = from;
  }
  return s;
}

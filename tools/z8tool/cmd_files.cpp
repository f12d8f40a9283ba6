// The file library's commands: zip-list, zip-cat, brem-dump, text-dump (all
// read through the game's own classes, so they show what the game sees),
// zip-build and build-data (which make the disc the program runs on).
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/BQ_ZipWriter.h"
#include "game/RE_GlobalSettings.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/pf_le.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

// Turns host paths into game names and reads them with the game's file classes, and gathers
// content into a disc folder with one archive inside. The reading commands first call
// z8FilesUseHostFile, which changes the process-wide data root and file directory, and then open
// the name it returns. build-data collects source files and the registered steps' results in an
// Output held in memory, and writes to disk only at the end. Its --check form looks for the
// manifest's files on the finished disc and then runs the registered disc checks. Steps and checks
// link themselves into lists from their constructors.
z8BuildDataStep* z8BuildDataStep::s_first = nullptr;
std::string g_z8CheckDiscRoot;
// The list heads are constant-initialised, which the language does before constructors of static
// objects run, so steps and checks defined in other source files can register in whatever order
// they are built.
z8DiscCheck* z8DiscCheck::s_first = nullptr;

// Pushes onto the front of the list, so CheckDisc runs the checks in the reverse of the order they
// were constructed.
z8DiscCheck::z8DiscCheck(const char* name, z8DiscCheckRun run) : m_name(name), m_run(run), m_next(s_first) {
  s_first = this;
}

// Inserts in name order, so the run order does not depend on how the linker orders static
// constructors: "b", "c", "a" still run as a, b, c. With an equal name the newer step goes first,
// since the walk stops there.
z8BuildDataStep::z8BuildDataStep(const char* name, z8BuildDataRun run, z8BuildDataCheck check)
    : m_name(name), m_run(run), m_check(check), m_next(nullptr) {
  // p points at the link to change, not at a node, so inserting at the head and in the middle is
  // the same code.
  z8BuildDataStep** p = &s_first;
  while (*p && std::strcmp((*p)->m_name, name) < 0) p = &(*p)->m_next;
  m_next = *p;
  *p = this;
}

// Makes the file's folder the data root and returns its last component as a name below that root:
// "a/b.zip" gives root "a" and name "/b.zip", "b.zip" gives root ".", and "/b.zip" gives root "/".
// Only the folder is checked, so a missing file shows up when the caller opens it. When this
// returns false the global state has not been touched.
bool z8FilesUseHostFile(const char* hostPath, zorString* gameName) {
  std::string path = hostPath;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // These settings outlast the call and belong to the whole process, so a file in another folder
  // needs a new call before it can be opened.
  pfSetDataRoot(dir.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  *gameName = zorString("/") + base.c_str();
  return true;
}

namespace {

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  // Through a temporary file, so a failed run never leaves half a file.
  const std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the handle is released even after a short write, and because
  // buffered bytes may fail only then. The rename runs only if both went well. The temporary lies
  // beside the target, so the rename stays on one file system, and a failed write leaves an older
  // target as it was.
  if (std::fclose(f) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// An empty file succeeds with an empty string. If the open fails, out keeps its old contents; if a
// read fails, it holds the part read so far.
bool ReadHostFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells the two apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Tries every prefix that ends at a slash or at the end: "a/b/c" gives "a", "a/b", "a/b/c".
// Starting at 1 keeps the leading "/" of an absolute path from becoming an empty part. An empty
// path succeeds without doing anything.
bool MakeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      struct stat st;
      if (stat(part.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
      } else if (mkdir(part.c_str(), 0755) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Every file below dir, as paths relative to it with "/", in name order. A
// link to a file counts as the file; a link to a folder is not followed (a
// link back up would give names without end).
bool ListFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  // The names are gathered and the folder closed before going deeper, so recursion does not hold
  // one open handle per level. Sorting is per folder, since readdir promises no order: folder "a"
  // comes before "a.txt", so "a/x" precedes "a.txt", unlike in a sort of the full paths.
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string full = dir + "/" + n;
    struct stat st;
    // lstat describes the link itself; for a link, stat then refills st with its target. Entries
    // that have vanished and links that lead nowhere are skipped without failing the listing.
    if (lstat(full.c_str(), &st) != 0) continue;
    const bool link = S_ISLNK(st.st_mode);
    if (link && stat(full.c_str(), &st) != 0) continue;
    if (link && S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "z8tool: %s is a link to a folder: not followed\n", full.c_str());
    } else if (S_ISDIR(st.st_mode)) {
      // A subfolder that cannot be read fails the whole listing, so a build cannot quietly go out
      // without its files. out may then hold a partial list.
      if (!ListFiles(full, prefix + n + "/", out)) return false;
    } else if (S_ISREG(st.st_mode)) {
      out->push_back(prefix + n);
    }
  }
  return true;
}

// Whether the game's archive reader takes name as a member name: at most 255
// characters, no empty component. Says why on stderr when not.
bool ReaderTakesName(const char* tool, const std::string& name) {
  // A leading, trailing or doubled slash leaves an empty component, as in "/a", "a/" and "a//b".
  // tool only prefixes the message.
  const char* why = nullptr;
  if (name.size() > size_t(c_bqZipMaxName)) {
    why = "longer than 255 characters";
  } else if (name.empty() || name[0] == '/' || name.back() == '/' || name.find("//") != std::string::npos) {
    why = "an empty component";
  }
  if (why) std::fprintf(stderr, "%s: refused member name %s (%s): the game cannot read it\n", tool, name.c_str(), why);
  return why == nullptr;
}

// The file records of one archive, with their full paths, in tree order.
void CollectEntries(const bqZipDirRec* list, bqZipArchive* archive, const std::string& prefix,
                    std::vector<std::pair<std::string, int32_t>>* out) {
  // An offset of -1 marks a folder, whose child list is walked before its next sibling; other
  // records are files. The directory tree is shared, so files are filtered by the archive they
  // belong to. The offset is kept because MemberInfo finds a member by it.
  for (const bqZipDirRec* r = list; r; r = r->next) {
    if (r->offset != -1) {
      if (r->archive == archive) out->push_back({prefix + r->name, r->offset});
    } else {
      CollectEntries(r->child, archive, prefix + r->name + "/", out);
    }
  }
}

// --- zip-list ---------------------------------------------------------------

int ZipList(int argc, char** argv) {
  // Operands start at argv[1], so a count of 2 means exactly one of them.
  if (argc != 2) return z8ToolUsage("zip-list");
  zorString name;
  if (!z8FilesUseHostFile(argv[1], &name)) {
    std::fprintf(stderr, "zip-list: no folder for %s\n", argv[1]);
    return 1;
  }
  bqZipArchive archive(name, "");
  if (!archive.IsArchiveOpen()) {
    std::fprintf(stderr, "zip-list: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<std::pair<std::string, int32_t>> entries;
  CollectEntries(bqZipFileDirectory::GetDirectory().Root(), &archive, "", &entries);
  std::printf("%-8s %10s %10s  %s\n", "method", "packed", "size", "name");
  for (const auto& e : entries) {
    int method = -1;
    uint32_t packed = 0, size = 0;
    // A member whose details cannot be read gets a "damaged" row, and the listing goes on with the
    // rest.
    if (!archive.MemberInfo(e.second, &method, &packed, &size)) {
      std::printf("%-8s %10s %10s  %s\n", "damaged", "-", "-", e.first.c_str());
      continue;
    }
    // 0 and 8 are the zip format's own numbers for stored and deflated data.
    const char* m = method == 0 ? "stored" : method == 8 ? "deflate" : "other";
    std::printf("%-8s %10u %10u  %s\n", m, packed, size, e.first.c_str());
  }
  std::printf("%zu files; enumeration order:", entries.size());
  // This second pass uses the archive's own iterator instead of the directory tree, so its order
  // can be compared with the rows above. An empty name ends it.
  for (zorString n = archive.GetFirstFileName(); !n.empty(); n = archive.GetNextFileName())
    std::printf(" %s", n.c_str());
  std::printf("\n");
  return 0;
}

// --- zip-cat ----------------------------------------------------------------

int ZipCat(int argc, char** argv) {
  // --text is taken out wherever it stands, so it may come before, between or after the two
  // operands.
  bool text = false;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0) {
      text = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() != 2) return z8ToolUsage("zip-cat");
  zorString name;
  if (!z8FilesUseHostFile(args[0], &name)) {
    std::fprintf(stderr, "zip-cat: no folder for %s\n", args[0]);
    return 1;
  }
  bqZipArchive archive(name, "");
  if (!archive.IsArchiveOpen()) {
    std::fprintf(stderr, "zip-cat: cannot open %s\n", args[0]);
    return 1;
  }
  bqSetFileSources(0);  // the member, never a loose file beside the archive
  bqFile f;
  // Only the member's name is passed. It is found through the archive opened above, which is
  // declared first and so is destroyed after f.
  if (!f.Open(args[1], text ? "r" : "rb")) {
    std::fprintf(stderr, "zip-cat: %s is not in %s (error %d)\n", args[1], args[0], int(f.LastError()));
    return 1;
  }
  char buffer[8192];
  int n;
  while ((n = f.Read(buffer, 1, sizeof buffer)) > 0) std::fwrite(buffer, 1, size_t(n), stdout);
  return 0;
}

// --- brem-dump --------------------------------------------------------------

uint32_t Le32(const std::string& b, size_t at) { return pfGetLe32(b.data() + at); }

// One parsed block header: "~", the name, a zero byte, a flag byte, an optional length and info
// text, then a four-byte size. contents and end are offsets into the whole file, not into the
// enclosing block.
struct Header {
  std::string name;
  bool hasInfo = false;
  std::string info;
  size_t contents = 0;  // first byte after the size field
  size_t end = 0;
  // Counts its own four bytes, so 4 means an empty block and the contents take size - 4 bytes.
  int32_t size = 0;
};

// A named block header at at, whose block fits before limit.
bool ParseHeader(const std::string& b, size_t at, size_t limit, Header* h) {
  // DumpBlocks tries this at successive offsets, so the strict tests are what keep plain data from
  // passing as a header. Example: "~AB" at 0, its zero byte at 3, flag 0 at 4 and size 10 at 5
  // give contents at 9 and end at 15. On false, h may be partly filled and must not be used.
  if (at >= limit || b[at] != '~') return false;
  size_t p = at + 1;
  while (p < limit && b[p] != '\0') {
    if (!std::isprint(static_cast<unsigned char>(b[p])) || p - at > 255) return false;
    ++p;
  }
  // Either no zero byte came before the limit, or the name is empty.
  if (p >= limit || p == at + 1) return false;
  h->name = b.substr(at + 1, p - at - 1);
  ++p;
  if (p >= limit) return false;
  const char flag = b[p++];
  if (flag != 0 && flag != 1) return false;
  h->hasInfo = flag == 1;
  h->info.clear();
  if (h->hasInfo) {
    if (p + 4 > limit) return false;
    const uint32_t n = Le32(b, p);
    p += 4;
    // The upper bound on n is tested before n is added to p, so the sum cannot wrap around.
    if (n > 549 || p + n > limit) return false;
    h->info = b.substr(p, n);
    p += n;
  }
  if (p + 4 > limit) return false;
  h->size = int32_t(Le32(b, p));
  // The test against 4 also rejects negative sizes: FF FF FF FF reads as -1, which would become
  // huge once cast to size_t.
  if (h->size < 4 || p + size_t(h->size) > limit) return false;
  h->contents = p + 4;
  h->end = p + size_t(h->size);
  return true;
}

// The bytes carry no type, so one run is shown under several readings. An empty run prints
// nothing, which lets DumpBlocks call this between adjacent blocks without checking.
void DumpData(const std::string& b, size_t from, size_t to, int depth) {
  if (from >= to) return;
  const size_t n = to - from;
  std::printf("%*sdata %zu bytes at %zu:", depth * 2, "", n, from);
  const size_t shown = std::min<size_t>(n, 32);
  for (size_t i = 0; i < shown; ++i) std::printf(" %02X", uint8_t(b[from + i]));
  if (shown < n) std::printf(" ...");
  std::printf("\n");
  // Only short runs of whole four-byte values get the number views. The bytes 00 00 80 3F print as
  // 1065353216 and as 1, and the reader picks the one that makes sense.
  if (n <= 16 && n % 4 == 0) {
    std::printf("%*s  as int32:", depth * 2, "");
    for (size_t i = 0; i < n; i += 4) std::printf(" %d", int32_t(Le32(b, from + i)));
    std::printf("\n%*s  as float:", depth * 2, "");
    for (size_t i = 0; i < n; i += 4) {
      const uint32_t u = Le32(b, from + i);
      float f;
      // memcpy moves the bit pattern into a float without breaking the aliasing rules, as a
      // pointer cast would.
      std::memcpy(&f, &u, 4);
      std::printf(" %g", double(f));
    }
    std::printf("\n");
  }
  // Strings as the serialiser writes them: a length, then the characters.
  if (n >= 5) {
    const uint32_t len = Le32(b, from);
    // len is bounded before 4 is added, so the sum cannot wrap. 03 00 00 00 followed by "abc" is 7
    // bytes and passes, as 3 + 4 fits in 7. Bytes after the string are allowed, hence "starts
    // with".
    if (len > 0 && len <= 549 && len + 4 <= n) {
      bool printable = true;
      for (size_t i = 0; i < len; ++i)
        if (!std::isprint(static_cast<unsigned char>(b[from + 4 + i]))) printable = false;
      if (printable)
        std::printf("%*s  starts with the string \"%s\"\n", depth * 2, "", b.substr(from + 4, len).c_str());
    }
  }
}

// Deeper blocks are shown as data: a crafted file must not exhaust the stack.
constexpr int c_maxDumpDepth = 64;

// Scans the range for headers and prints what lies between them as data. data marks the first byte
// not yet printed, p the offset being tried.
void DumpBlocks(const std::string& b, size_t from, size_t to, int depth) {
  if (depth >= c_maxDumpDepth) {
    std::printf("%*s(blocks nested deeper than %d, shown as data)\n", depth * 2, "", c_maxDumpDepth);
    DumpData(b, from, to, depth);
    return;
  }
  size_t data = from;
  size_t p = from;
  while (p < to) {
    Header h;
    // Passing to as the limit means a nested block that claims to reach past its parent is not
    // accepted as a header.
    if (ParseHeader(b, p, to, &h)) {
      // The bytes before the header are printed first, to keep the output in file order.
      DumpData(b, data, p, depth);
      std::printf("%*s~%s", depth * 2, "", h.name.c_str());
      if (h.hasInfo) std::printf(" \"%s\"", h.info.c_str());
      std::printf("  (info flag %d, size %d, contents %zu bytes at %zu)\n", h.hasInfo ? 1 : 0, h.size,
                  h.end - h.contents, h.contents);
      DumpBlocks(b, h.contents, h.end, depth + 1);
      // The recursive call has already shown the contents, so both marks jump past the block. end
      // lies beyond p, so the scan moves forward.
      p = data = h.end;
    } else {
      // A block may follow values of varying length, so the search advances by single bytes and
      // assumes no alignment.
      ++p;
    }
  }
  DumpData(b, data, to, depth);
}

int BremDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("brem-dump");
  zorString name;
  if (!z8FilesUseHostFile(argv[1], &name)) {
    std::fprintf(stderr, "brem-dump: no folder for %s\n", argv[1]);
    return 1;
  }
  bqBinaryFileInputStream in(name);
  if (!in.Good()) {
    std::fprintf(stderr, "brem-dump: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string bytes(size_t(in.Size() > 0 ? in.Size() : 0), '\0');
  // The guard avoids a read into an empty buffer when the file has no bytes.
  if (!bytes.empty()) in.SerialiseData(&bytes[0], int(bytes.size()));
  {
    // The game's own check of the header.
    bqBinaryMemoryInputStream check(bytes.data(), int(bytes.size()));
    bqSerialiser s(check);
  }
  std::printf("BREM, %zu bytes\n", bytes.size());
  // Blocks are sought after the first four bytes. In a shorter file the start lies past the end,
  // so the scan loop does not run and DumpData returns at once.
  DumpBlocks(bytes, 4, bytes.size(), 0);
  return 0;
}

// --- text-dump --------------------------------------------------------------

void DumpText(bqSerialiser& s, bqTextFileInputStream& in, int depth) {
  // s reads from in, so they share one position: s parses block headers and labels, in takes the
  // raw rest of a line. The loop ends at the end of the input or, inside a block, at that block's
  // end. Depth 0 has no enclosing block to ask about.
  for (;;) {
    s.SkipComments();
    if (in.Eof()) return;
    if (depth > 0 && s.BlockEnded()) return;
    // Kept because the peek below is a trial: if no header stands here, the same text is read
    // again as a label and a value.
    const int at = s.Tell();
    zorString name, info;
    s.PeekBlockInfo(name, info);
    if (s.Good()) {
      std::printf("%*s~%s", depth * 2, "", name.c_str());
      if (!info.empty()) std::printf(" \"%s\"", info.c_str());
      std::printf("\n");
      // Enters the block that was just peeked at. The recursive call must then consume its
      // contents before EndBlock closes it.
      s.BeginBlock(name, nullptr);
      if (depth + 1 >= c_maxDumpDepth) {
        std::printf("%*s(blocks nested deeper than %d, skipped)\n", (depth + 1) * 2, "",
                    c_maxDumpDepth);
        // At the depth limit the contents are left unread, so the block is left with ExitBlock
        // instead of being dumped and closed with EndBlock.
        s.ExitBlock();
        continue;
      }
      DumpText(s, in, depth + 1);
      s.EndBlock();
      continue;
    }
    // The failed peek left the stream marked not good, so the flag is restored and the position
    // put back before the line is read.
    s.SetGood(true);
    s.Seek(at);
    zorString label;
    s.Word(label);
    std::string rest;
    for (int c; (c = in.ReadChar()) >= 0 && c != '\n';) rest += char(c);
    // A last line without a newline runs into the end of the input. Setting the flag again leaves
    // it to the Eof test at the top of the loop to stop.
    in.SetGood(true);
    // Blanks between label and value are dropped; a value of nothing but blanks counts as none,
    // and the label is printed alone.
    const size_t first = rest.find_first_not_of(" \t");
    rest = first == std::string::npos ? "" : rest.substr(first);
    if (rest.empty()) {
      std::printf("%*s%s\n", depth * 2, "", label.c_str());
    } else {
      std::printf("%*s%-16s = %s\n", depth * 2, "", label.c_str(), rest.c_str());
    }
  }
}

int TextDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("text-dump");
  zorString name;
  if (!z8FilesUseHostFile(argv[1], &name)) {
    std::fprintf(stderr, "text-dump: no folder for %s\n", argv[1]);
    return 1;
  }
  bqTextFileInputStream in(name);
  if (!in.Good()) {
    std::fprintf(stderr, "text-dump: cannot open %s\n", argv[1]);
    return 1;
  }
  bqSerialiser s(in);
  DumpText(s, in, 0);
  return 0;
}

// --- zip-build --------------------------------------------------------------

bool BuildZip(const std::string& dir, const std::vector<std::string>& files,
              const std::string& outPath) {
  // The names are all checked before a file is read, so a bad one is reported before the slow work
  // starts.
  for (const std::string& f : files)
    if (!ReaderTakesName("zip-build", f)) return false;
  bqZipWriter w;
  for (const std::string& f : files) {
    std::string bytes;
    if (!ReadHostFile(dir + "/" + f, &bytes) || !w.AddFile(f.c_str(), bytes.data(), bytes.size())) {
      std::fprintf(stderr, "cannot add %s/%s\n", dir.c_str(), f.c_str());
      return false;
    }
  }
  // Reached only when every member was added, so an earlier failure leaves an existing archive at
  // outPath untouched.
  return WriteHostFile(outPath, w.Finish());
}

int ZipBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("zip-build");
  std::vector<std::string> files;
  // The list is complete before the output is written, so OUT inside DIR does not pick up this
  // run's archive. One left there by an earlier run is added like any other file.
  if (!ListFiles(argv[2], "", &files)) {
    std::fprintf(stderr, "zip-build: cannot read %s\n", argv[2]);
    return 1;
  }
  if (!BuildZip(argv[2], files, argv[1])) return 1;
  std::printf("%s: %zu files\n", argv[1], files.size());
  return 0;
}

// --- build-data -------------------------------------------------------------

// The disc's name rules (letters, digits, "_", one "." in the last component):
// a name that breaks them cannot be read from a disc.
bool DiscSafe(const std::string& path) {
  // Once a dot has been seen, a second dot or a slash fails: "A/B.TXT" passes, "A.B/C" fails at
  // the slash and "A.B.C" at the second dot.
  bool dot = false;
  for (char c : path) {
    if (c == '.') {
      if (dot) return false;
      dot = true;
    } else if (c == '/') {
      if (dot) return false;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return true;
}

// A ".." component would climb out of the disc; "a..b" is only a name.
bool HasParentComponent(const std::string& path) {
  // Compares one whole component at a time: "a/../b" is tested as "a", then "..", which matches.
  // The last component runs to the end of the string.
  size_t from = 0;
  for (;;) {
    const size_t slash = path.find('/', from);
    if (path.compare(from, slash == std::string::npos ? std::string::npos : slash - from, "..") == 0) return true;
    if (slash == std::string::npos) return false;
    from = slash + 1;
  }
}

// Output and CheckDisc build their paths from these two names. BuildData and z8OpenWorldData spell
// the same names out as literals, so a change here has to be made there too.
const char* const c_gameRoot = "Z8_DEMO";
const char* const c_dataArchive = "Z8Data.zip";

// Holds the whole disc in memory until Write. Adding the same path again replaces the earlier
// bytes, so the order of additions decides which version is kept.
class Output : public z8BuildDataOutput {
 public:
  explicit Output(const std::string& out) : m_out(out) {}
  bool AddLoose(const std::string& discPath, const std::string& bytes) override {
    if (!Check(discPath)) return false;
    m_loose[discPath] = bytes;
    return true;
  }
  bool AddArchived(const std::string& gamePath, const std::string& bytes) override {
    if (!Check(gamePath) || !ReaderTakesName("build-data", gamePath)) return false;
    // The upper-cased path is the key for spotting names that differ only in case; the original
    // spelling is stored beside it and becomes the member name.
    std::string key;
    for (char c : gamePath) key += char(std::toupper(static_cast<unsigned char>(c)));
    // The game finds either spelling, but the archive extracted as loose
    // folders on a case-sensitive file system would hold two folders (or two
    // files) where the game looks in one.
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      // emplace leaves an existing entry alone, so other is the first path seen under this folder,
      // or gamePath itself if the folder is new. Upper-casing keeps the length, so slash fits both
      // spellings. After "Maps/a.txt", "maps/b.txt" finds the key MAPS, its first four characters
      // differ from "Maps", and it is refused.
      const auto folder = m_folders.emplace(key.substr(0, slash), gamePath);
      const std::string& other = folder.first->second;
      if (other.compare(0, slash, gamePath, 0, slash) != 0) {
        std::fprintf(stderr, "build-data: %s and %s differ only in the case of their folder %s\n",
                     other.c_str(), gamePath.c_str(), gamePath.substr(0, slash).c_str());
        return false;
      }
    }
    // The same spelling is let through and replaces the earlier bytes; only a different spelling
    // is refused.
    const auto same = m_archived.find(key);
    if (same != m_archived.end() && same->second.first != gamePath) {
      std::fprintf(stderr, "build-data: %s and %s differ only in case\n", same->second.first.c_str(),
                   gamePath.c_str());
      return false;
    }
    m_archived[key] = {gamePath, bytes};
    return true;
  }
  bool Write() {
    // Members are added in the order of their upper-cased keys, so their order in the archive does
    // not depend on the order in which they were collected.
    bqZipWriter w;
    for (const auto& e : m_archived)
      if (!w.AddFile(e.second.first.c_str(), e.second.second.data(), e.second.second.size())) return false;
    // The archive joins the loose files so that the loop below writes it too. It is therefore
    // counted among the loose files in the closing message, and replaces anything collected under
    // that path.
    m_loose[std::string(c_gameRoot) + "/" + c_dataArchive] = w.Finish();
    for (const auto& e : m_loose) {
      const std::string path = m_out + "/" + e.first;
      // The "/" put between m_out and the path guarantees that rfind finds one. Files go out one
      // at a time, so a failure here leaves the ones already written.
      if (!MakeDirectories(path.substr(0, path.rfind('/'))) || !WriteHostFile(path, e.second)) {
        std::fprintf(stderr, "build-data: cannot write %s\n", path.c_str());
        return false;
      }
    }
    std::printf("build-data: %zu loose files, %d in %s/%s/%s\n", m_loose.size(), w.Count(),
                m_out.c_str(), c_gameRoot, c_dataArchive);
    return true;
  }

 private:
  static bool Check(const std::string& path) {
    // These paths fail the build: an absolute path or a ".." component does not name a place below
    // the output folder, and this code separates folders with "/" only. A name that merely breaks
    // the disc's rules gets a warning below and is still accepted.
    if (path.empty() || path[0] == '/' || HasParentComponent(path) || path.find('\\') != std::string::npos) {
      std::fprintf(stderr, "build-data: refused path %s\n", path.c_str());
      return false;
    }
    if (!DiscSafe(path))
      std::fprintf(stderr, "build-data: warning: %s cannot be read from a disc\n", path.c_str());
    return true;
  }
  std::string m_out;
  std::map<std::string, std::string> m_loose;
  // Upper-cased path to the path as first spelled and the file's bytes.
  std::map<std::string, std::pair<std::string, std::string>> m_archived;
  std::map<std::string, std::string> m_folders;  // upper-cased folder: the first path in it
};

// data/LOOSE: the paths (one a line, "#" comments; a line ending in "/" is a
// folder) that the game reads loose from its root folder.
std::vector<std::string> ReadLooseList(const std::string& src) {
  std::vector<std::string> list;
  std::string text;
  // Without a LOOSE file the list is empty, and then only the disc/ and Z8_DEMO/ folders give
  // loose files.
  if (!ReadHostFile(src + "/LOOSE", &text)) return list;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    // A "#" starts a comment anywhere in a line, so a listed path cannot contain one.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line[0]))) line.erase(0, 1);
    // Empty lines must stay out: IsLoose looks at the last character of each entry.
    if (!line.empty()) list.push_back(line);
  }
  return list;
}

bool IsLoose(const std::vector<std::string>& list, const std::string& path) {
  for (const std::string& l : list) {
    // An entry ending in "/" is a prefix compared with exact case and covers everything below that
    // folder. Other entries must equal the whole path, ignoring case.
    if (l.back() == '/' ? path.compare(0, l.size(), l) == 0 : strcasecmp(l.c_str(), path.c_str()) == 0)
      return true;
  }
  return false;
}

// --- build-data --check -----------------------------------------------------

// One line of data/src/manifest.txt: a file the game opens, by the name it
// opens it with (relative to the game's root folder; a leading "/" is the
// disc's root), where it must lie and whether the game can do without it.
struct ManifestLine {
  int line;
  std::string path;
  bool archived;
  bool required;
};

bool ReadManifest(const std::string& path, std::vector<ManifestLine>* out) {
  std::string text;
  if (!ReadHostFile(path, &text)) {
    std::fprintf(stderr, "build-data: cannot read %s\n", path.c_str());
    return false;
  }
  // A malformed line is reported and skipped so that one run names them all, but the result is
  // still false and CheckDisc stops on it.
  bool ok = true;
  int number = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    // Counted before blank and comment lines are dropped, so messages give the line as an editor
    // shows it.
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Words are split at white space, so a path in the manifest cannot contain blanks. "Maps\A.txt
    // archive required" becomes the path "Maps/A.txt" with both flags true.
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
      while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
      size_t stop = at;
      while (stop < line.size() && !std::isspace(static_cast<unsigned char>(line[stop]))) ++stop;
      if (stop > at) words.push_back(line.substr(at, stop - at));
      at = stop;
    }
    if (words.empty()) continue;
    if (words.size() != 3 || (words[1] != "archive" && words[1] != "loose") ||
        (words[2] != "required" && words[2] != "optional")) {
      std::fprintf(stderr, "%s:%d: expected PATH archive|loose required|optional\n", path.c_str(), number);
      ok = false;
      continue;
    }
    std::string name = words[0];
    std::replace(name.begin(), name.end(), '\\', '/');
    out->push_back(ManifestLine{number, name, words[1] == "archive", words[2] == "required"});
  }
  return ok;
}

// The host file for a game name under the disc folder, components matched
// without regard to case as the game matches them; empty when there is none.
std::string FindLoose(const std::string& disc, const std::string& name) {
  // "/a.txt" is sought at the disc's root, "a.txt" below Z8_DEMO. The host may be case-sensitive,
  // so each component is looked up by listing its folder, and at grows with the spelling found
  // there.
  std::string at = disc;
  std::string rest = name[0] == '/' ? name.substr(1) : std::string(c_gameRoot) + "/" + name;
  size_t from = 0;
  while (from <= rest.size()) {
    size_t slash = rest.find('/', from);
    if (slash == std::string::npos) slash = rest.size();
    const std::string part = rest.substr(from, slash - from);
    from = slash + 1;
    if (part.empty() || part == ".") continue;
    // Refused so that the search cannot leave the disc folder.
    if (part == "..") return std::string();
    DIR* d = opendir(at.c_str());
    if (!d) return std::string();
    std::string found;
    while (struct dirent* e = readdir(d))
      if (strcasecmp(e->d_name, part.c_str()) == 0) found = e->d_name;
    closedir(d);
    if (found.empty()) return std::string();
    at += "/" + found;
  }
  struct stat st;
  // The last component must be a regular file; a folder of that name counts as not found.
  return stat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? at : std::string();
}

// Gives the form in which a manifest path is looked up among the members: "maps/a.txt" becomes
// "MAPS/A.TXT".
std::string ArchiveKey(const std::string& name) {
  std::string key;
  for (char c : name) key += char(std::toupper(static_cast<unsigned char>(c)));
  while (!key.empty() && key[0] == '/') key.erase(0, 1);
  return key;
}

// Compares the built disc with the manifest: every file where the game
// looks for it. 0 when all is in place, 1 with the list of what is not.
int CheckDisc(const std::string& src, const std::string& out) {
  std::vector<ManifestLine> manifest;
  const std::string manifestPath = src + "/src/manifest.txt";
  if (!ReadManifest(manifestPath, &manifest)) return 1;

  std::set<std::string> members;
  const std::string archivePath = out + "/" + c_gameRoot + "/" + c_dataArchive;
  zorString archiveName;
  struct stat st;
  // z8FilesUseHostFile checks only the folder, so stat tests for the archive itself. Without one,
  // members stays empty and the files required in it are reported below.
  if (stat(archivePath.c_str(), &st) == 0 && z8FilesUseHostFile(archivePath.c_str(), &archiveName)) {
    bqZipArchive archive(archiveName, "");
    std::vector<std::pair<std::string, int32_t>> entries;
    CollectEntries(bqZipFileDirectory::GetDirectory().Root(), &archive, "", &entries);
    for (const auto& e : entries) members.insert(e.first);
  }

  int problems = 0;
  for (const ManifestLine& m : manifest) {
    // A path with a leading "/" belongs to the disc's root, outside the archive.
    const bool inArchive = m.path[0] != '/' && members.count(ArchiveKey(m.path)) != 0;
    const bool loose = !FindLoose(out, m.path).empty();
    const char* problem = nullptr;
    // A file in the wrong place is reported even if optional; one found nowhere is reported only
    // if required. A file present in both places passes, since the place the manifest asks for has
    // it.
    if (m.archived && !inArchive) {
      problem = loose ? "misplaced: the game reads it from the archive, it lies loose"
                      : m.required ? "missing from the archive" : nullptr;
    } else if (!m.archived && !loose) {
      problem = inArchive ? "misplaced: the game reads it loose, it lies in the archive"
                          : m.required ? "missing from the disc" : nullptr;
    }
    if (problem) {
      std::fprintf(stderr, "build-data --check: %s (%s:%d): %s\n", m.path.c_str(), manifestPath.c_str(), m.line,
                   problem);
      ++problems;
    }
  }
  // Set before the checks run, because their function receives only the source folder and the
  // member names, not the disc's path.
  g_z8CheckDiscRoot = out;
  for (const z8DiscCheck* c = z8DiscCheck::s_first; c; c = c->m_next)
    if (!c->m_run(src.c_str(), members)) ++problems;
  if (problems) {
    std::fprintf(stderr, "build-data --check: %d of %zu files not where the game looks for them\n", problems,
                 manifest.size());
    return 1;
  }
  std::printf("build-data --check: %zu files where the game looks for them\n", manifest.size());
  return 0;
}

int BuildData(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return CheckDisc(argv[2], argv[3]);
  if (argc != 3) return z8ToolUsage("build-data");
  const std::string src = argv[1];
  const std::string out = argv[2];
  std::vector<std::string> files;
  if (!ListFiles(src, "", &files)) {
    std::fprintf(stderr, "build-data: cannot read %s\n", src.c_str());
    return 1;
  }
  const std::vector<std::string> loose = ReadLooseList(src);
  Output output(out);
  for (const std::string& f : files) {
    // src/ holds what the steps read (generator sources, the manifest): never shipped.
    if (f == "README.md" || f == "LOOSE" || strncasecmp(f.c_str(), "src/", 4) == 0) continue;
    std::string bytes;
    if (!ReadHostFile(src + "/" + f, &bytes)) {
      std::fprintf(stderr, "build-data: cannot read %s/%s\n", src.c_str(), f.c_str());
      return 1;
    }
    // The first matching rule decides. "disc/boot.txt" goes to the disc's root as "boot.txt";
    // "z8_demo/a.cfg" goes to "Z8_DEMO/a.cfg", with the folder respelled; a path listed in LOOSE
    // goes below Z8_DEMO unchanged; the rest goes into the archive.
    bool ok;
    if (f.compare(0, 5, "disc/") == 0) {
      ok = output.AddLoose(f.substr(5), bytes);
    } else if (strncasecmp(f.c_str(), "Z8_DEMO/", 8) == 0) {
      ok = output.AddLoose(std::string(c_gameRoot) + "/" + f.substr(8), bytes);
    } else if (IsLoose(loose, f)) {
      ok = output.AddLoose(std::string(c_gameRoot) + "/" + f, bytes);
    } else {
      ok = output.AddArchived(f, bytes);
    }
    if (!ok) return 1;
  }
  // The checks run for the whole list before a step runs, so a fault in one step's sources shows
  // before another spends time generating. A step may have no check.
  for (z8BuildDataStep* step = z8BuildDataStep::s_first; step; step = step->m_next) {
    if (step->m_check && !step->m_check(src.c_str())) {
      std::fprintf(stderr, "build-data: step %s failed\n", step->m_name);
      return 1;
    }
  }
  // Steps run after the source files were added, so a file a step adds replaces a source file at
  // the same path. Among steps, the later name wins.
  for (z8BuildDataStep* step = z8BuildDataStep::s_first; step; step = step->m_next) {
    if (!step->m_run(src.c_str(), output)) {
      std::fprintf(stderr, "build-data: step %s failed\n", step->m_name);
      return 1;
    }
  }
  // This function writes nothing to OUT before this point, so a refused path or failed step
  // returns without changing it here.
  if (!MakeDirectories(out) || !output.Write()) return 1;
  return 0;
}

// Ties a command's name, usage line and help text to its function. The functions pass the same
// name to z8ToolUsage, so a rename has to change both.
z8ToolCommand s_zipList("zip-list", "zip-list ARCHIVE",
                        "an archive's files as the game sees them: method, sizes, name", ZipList);
z8ToolCommand s_zipCat("zip-cat", "zip-cat ARCHIVE NAME [--text]",
                       "a member's bytes as the game reads it (binary, or text mode)", ZipCat);
z8ToolCommand s_bremDump("brem-dump", "brem-dump FILE",
                         "the block tree of a binary serialiser file", BremDump);
z8ToolCommand s_textDump("text-dump", "text-dump FILE",
                         "the block tree of a text serialiser file", TextDump);
z8ToolCommand s_zipBuild("zip-build", "zip-build OUT.zip DIR",
                         "a zip of a folder's files at their paths, stored or deflated", ZipBuild);
z8ToolCommand s_buildData("build-data", "build-data [--check] SRC OUT",
                          "lay out the disc OUT from the content sources SRC (data/; SRC/src/ is not shipped); "
                          "--check: compare OUT with SRC/src/manifest.txt",
                          BuildData);

}  // namespace

// Builds the path prefix by prefix like MakeDirectories, but can be called from outside this file
// and copes with another process making the same folders.
bool z8MakeHostFolders(const std::string& path) {
  struct stat st;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // Another process may create the folder between the stat and the mkdir; EEXIST then counts as
    // success.
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Returns bare names, not paths, sorted because readdir promises no order. A missing folder gives
// an empty list, and names starting with "." are left out, which covers "." and ".." too.
std::vector<std::string> z8CircuitSources(const char* sourceDir) {
  std::vector<std::string> files;
  DIR* dir = opendir((std::string(sourceDir) + "/src/circuits").c_str());
  if (!dir) return files;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') files.push_back(e->d_name);
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// Accepts a built disc or a plain content folder as root. The caller owns the archive returned;
// null means there is none or it could not be opened, and the data root is set either way.
bqZipArchive* z8OpenWorldData(const std::string& root) {
  struct stat st;
  const bool disc = stat((root + "/Z8_DEMO/Z8Data.zip").c_str(), &st) == 0;
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqZipArchive* archive = nullptr;
  if (disc) {
    // The archive is opened below by its bare name, so the game's root folder has to be set first.
    bqDirectory::SetRoot(zorString("\\Z8_DEMO\\"));
    bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
    archive = new bqZipArchive(zorString("Z8Data.zip"), zorString());
    if (!archive->IsArchiveOpen()) {
      delete archive;
      archive = nullptr;
    }
  }
  reGlobalSettings* settings = reGlobalSettings::GetInstance();
  // True only for an open archive that lists at least one file. It is assigned in the other cases
  // too, so a value from an earlier call does not linger.
  if (settings) settings->m_isUsingDataArchive = archive && !archive->GetFirstFileName().empty();
  return archive;
}

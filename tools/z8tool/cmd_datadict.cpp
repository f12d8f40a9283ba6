// z8tool db-build and db-dump: the data dictionary's databases and
// dictionaries. The game only reads them; db-build writes the binary form
// (".bdb", ".bmd") of a text file so that content can ship it (and a binary
// database back to text), and db-dump lists what a load produces, whichever
// form it came from.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "platform/hostfs/pf_hostfs.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Host paths are read through the game's own file layer: the data root is
// the file system's root and the names are absolute.
bool GameName(const char* hostPath, zorString* name) {
  char resolved[PATH_MAX];
  if (!realpath(hostPath, resolved)) {
    std::fprintf(stderr, "z8tool: cannot find %s\n", hostPath);
    return false;
  }
  *name = resolved;
  return true;
}

void UseHostFiles() {
  pfSetDataRoot("/");
  g_zorUseFinalMedia = false;
  bqSetFileSources(2);
}

bool EndsWithNoCase(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && zorStringCompareNoCase(text + n - m, suffix) == 0;
}

// The kind a name's extension gives: 'd' dictionary, 'b' database, 0 neither;
// *binary tells the form.
char Kind(const char* name, bool* binary) {
  *binary = EndsWithNoCase(name, ".bmd") || EndsWithNoCase(name, ".bdb");
  if (EndsWithNoCase(name, ".tmd") || EndsWithNoCase(name, ".bmd")) return 'd';
  if (EndsWithNoCase(name, ".tdb") || EndsWithNoCase(name, ".bdb")) return 'b';
  return 0;
}

int DbBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("db-build");
  const char* out = argv[2];
  bool binary, binaryIn;
  const char kind = Kind(out, &binary);
  const char kindIn = Kind(argv[1], &binaryIn);
  if (!kind) {
    std::fprintf(stderr, "z8tool db-build: %s needs the extension .bdb, .bmd, .tdb or .tmd\n", out);
    return 2;
  }
  // The game would read the file as what its extension says.
  if (kindIn && kindIn != kind) {
    std::fprintf(stderr, "z8tool db-build: %s is a %s, %s would be a %s\n", argv[1],
                 kindIn == 'd' ? "dictionary" : "database", out, kind == 'd' ? "dictionary" : "database");
    return 2;
  }
  if (kindIn == 'd' && binaryIn && !binary) {
    std::fprintf(stderr,
                 "z8tool db-build: %s is a binary dictionary: it carries no hints, so it does not convert back "
                 "to text\n",
                 argv[1]);
    return 2;
  }
  zorString in;
  if (!GameName(argv[1], &in)) return 1;
  UseHostFiles();
  std::string bytes;
  zorString message;
  const bool ok = tjWriter::Build(in, binary, &bytes, &message);
  tjDictionaryManager::RemoveAllDictionaries();
  if (!ok) {
    std::fprintf(stderr, "z8tool db-build: %s\n", message.c_str());
    return 1;
  }
  FILE* f = std::fopen(out, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    if (f) std::fclose(f);
    std::fprintf(stderr, "z8tool db-build: cannot write %s\n", out);
    return 1;
  }
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "z8tool db-build: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

int DbDump(int argc, char** argv) {
  bool flatten = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--flatten") == 0) {
    flatten = true;
    first = 2;
  }
  if (argc - first != 2) return z8ToolUsage("db-dump");
  zorString dictionary, database;
  if (!GameName(argv[first], &dictionary) || !GameName(argv[first + 1], &database)) return 1;
  UseHostFiles();
  zorString listing;
  const bool ok = tjWriter::Dump(dictionary, database, flatten, &listing);
  tjDictionaryManager::RemoveAllDictionaries();
  std::fputs(listing.c_str(), ok ? stdout : stderr);
  return ok ? 0 : 1;
}

z8ToolCommand s_dbBuild("db-build", "db-build IN OUT",
                        "convert a dictionary (.tmd to .bmd) or a database (.tdb to .bdb, and back) to the "
                        "form OUT's extension names; included dictionary names follow the form. A binary "
                        "dictionary does not convert back to text (it carries no hints), nor a database "
                        "into a dictionary or the reverse",
                        DbBuild);
z8ToolCommand s_dbDump("db-dump", "db-dump [--flatten] DICTIONARY DATABASE",
                       "list the dictionaries and the database's objects, types, parents and items as the game "
                       "resolves them",
                       DbDump);

}  // namespace

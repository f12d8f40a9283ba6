// Memory-card folders from the command line, through the game's own card
// classes: what a card holds, copying saves off and onto it, deleting and
// formatting.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/BQ_MemoryCardPS2.h"
#include "platform/mc/mc.h"
#include "platform/pf_le.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"
#include "platform/sif/sif_rpc.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Turns a card result into the words CardFail prints. Two codes share the text for a missing file
// or save. Failed, Running and other codes without a case come out as plain "failed", so a new
// result needs its own case to be told apart.
const char* ResultText(bqMemoryCardResult r) {
  switch (r) {
    case bqMemoryCardResult_Done: return "done";
    case bqMemoryCardResult_NoCard: return "no card";
    case bqMemoryCardResult_NotFormatted: return "card not formatted";
    case bqMemoryCardResult_FileNotFound:
    case bqMemoryCardResult_NoSuchFile: return "no such file or save";
    case bqMemoryCardResult_BadHandle: return "bad file handle";
    case bqMemoryCardResult_CardFull: return "card full";
    case bqMemoryCardResult_AccessDenied: return "access denied";
    case bqMemoryCardResult_TooManyOpenFiles: return "too many open files";
    case bqMemoryCardResult_DirectoryNotEmpty: return "save not empty";
    default: return "failed";
  }
}

// Runs a result getter again and again until it stops answering Running, at most 1000 times with
// no pause between. Calls that start an operation on the card class return before it has finished,
// so each start is followed by an Await on the matching result call. An operation still running
// after the last poll is reported as Failed, the same as a real failure.
bqMemoryCardResult Await(const std::function<bqMemoryCardResult()>& result) {
  for (int poll = 0; poll < 1000; ++poll) {
    const bqMemoryCardResult r = result();
    if (r != bqMemoryCardResult_Running) return r;
  }
  return bqMemoryCardResult_Failed;
}

// The card service as the game has it: its modules loaded into the IOP.
bool LoadModule(const char* name, const char* needs) {
  char image[128];
  // The image is text built in the local buffer. Its length excludes the terminator, so one byte
  // more is allocated and transferred below. A length of 0 means there is nothing to load.
  const uint32_t length = sifFormatModuleImage(name, 0, needs, image, sizeof image);
  const uint32_t at = sceSifAllocIopHeap(length + 1);
  if (!length || !at) return false;
  SifDmaTransfer transfer{image, at, length + 1, 0};
  // The image has to be in IOP memory before the start call, which is given only the IOP address.
  sceSifSetDma(&transfer, 1);
  int start = 0;
  // A positive answer is the module's id; zero or less counts as a failed start.
  return sceSifLoadStartModuleBuffer(at, 0, nullptr, &start) > 0;
}

// The parsed command line. The first plain argument is the card folder; the others go to rest in
// the order given, and each command reads them there by position, such as SAVE, FILE, OUT.
struct Arguments {
  std::string folder;
  int port = 0;
  bool all = false;
  std::vector<std::string> rest;
};

// CARDS [--port N] [--all] ARGS...; false on a bad command line.
bool ParseCardArguments(int argc, char** argv, Arguments* a, size_t minRest, size_t maxRest, bool allowAll) {
  // Starts at 1 because argv[0] is the command's own name, which the callers hand to z8ToolUsage.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --port at the very end has no value, misses this branch and is refused below as an unknown
    // option.
    if (arg == "--port" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v != "0" && v != "1") return false;
      a->port = v[0] - '0';
    } else if (arg == "--all" && allowAll) {
      a->all = true;
    } else if (arg.compare(0, 2, "--") == 0) {
      return false;
    } else if (a->folder.empty()) {
      a->folder = arg;
    } else {
      a->rest.push_back(arg);
    }
  }
  // The limits count only what follows the folder: card-get passes 3 and 3 for SAVE FILE OUT, so
  // with the folder it needs four plain arguments.
  return !a->folder.empty() && a->rest.size() >= minRest && a->rest.size() <= maxRest;
}

// Brings up the card service for one port and owns the card object the commands work through.
// Check must succeed before the arrow operator is used, because the object exists only when the
// service started, and Formatted has a meaningful answer only after Check has asked the card.
class Card {
 public:
  explicit Card(const Arguments& a) : m_port(a.port) {
    // The folder is set before the service starts, so that the modules come up with it already in
    // place.
    mcSetCardFolder(a.folder.c_str());
    sceSifInitRpc(0);
    sceSifInitIopHeap();
    // The order matters: mcserv.irx is loaded naming mcman.irx as what it needs, and sceMcInit
    // connects to the service both provide. The first failure skips the rest and leaves m_card
    // null.
    m_ready = LoadModule("mcman.irx", nullptr) && LoadModule("mcserv.irx", "mcman.irx") && sceMcInit() == 0;
    if (m_ready) m_card = new bqMemoryCardNative(a.port, 0);
  }
  ~Card() { delete m_card; }

  // The card's state; false (with a message) when there is no usable card.
  bool Check(bool needFormatted) {
    if (!m_ready) {
      std::fprintf(stderr, "z8tool: the memory-card service did not start\n");
      return false;
    }
    // Starts as NoCard, so a status query that fails or never finishes without filling it in is
    // reported as no card instead of being read as a good one.
    bqMemoryCardStatus status = bqMemoryCardStatus_NoCard;
    m_card->GetCardStatus();
    Await([&] { return m_card->GetCardStatusResult(&status); });
    if (status == bqMemoryCardStatus_NoCard || status == bqMemoryCardStatus_AccessDenied) {
      std::fprintf(stderr, "z8tool: no card in port %d\n", m_port);
      return false;
    }
    m_card->IsFormatted();
    m_card->IsFormattedResult(&m_formatted);
    // An unformatted card is refused only on request. Listing and formatting pass false, since one
    // reports that state and the other exists to change it.
    if (needFormatted && !m_formatted) {
      std::fprintf(stderr, "z8tool: the card in port %d is not formatted (z8tool card-format)\n", m_port);
      return false;
    }
    return true;
  }

  bqMemoryCardNative* operator->() { return m_card; }
  bool Formatted() const { return m_formatted; }
  int Port() const { return m_port; }

  // Entries matching a card pattern, through the platform's listing.
  std::vector<std::pair<std::string, uint32_t>> List(const std::string& pattern) {
    std::vector<std::pair<std::string, uint32_t>> entries;
    uint8_t table[16 * c_mcDirEntrySize];
    unsigned mode = 0;
    for (;;) {
      // Each request asks for up to 16 entries. Mode 0 starts a listing and mode 1 continues it,
      // so 20 matches would arrive as 16, then 4, then a count of 0 that ends the loop. An error
      // ends it too, and the caller gets what was collected so far, so an empty list can also mean
      // a failed request.
      if (sceMcGetDir(m_port, 0, pattern.c_str(), mode, 16, table) < 0) break;
      int command = 0, count = 0;
      sceMcSync(MC_SYNC_WAIT, &command, &count);
      if (count <= 0) break;
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = table + i * c_mcDirEntrySize;
        const uint32_t size = pfGetLe32(e + c_mcDirEntrySizeOffset);
        const uint32_t attributes = pfGetLe32(e + c_mcDirEntryAttrOffset);
        // The name field is 32 bytes and need not end in a zero when it is full, so the length is
        // bounded instead of trusting a terminator.
        std::string name(reinterpret_cast<const char*>(e + c_mcDirEntryNameOffset),
                         strnlen(reinterpret_cast<const char*>(e + c_mcDirEntryNameOffset), 32));
        // The slash marks directories in the returned name itself, so callers that reuse the name
        // get it with the slash.
        if (attributes & MC_ATTR_DIRECTORY) name += "/";
        entries.emplace_back(name, size);
      }
      mode = 1;
    }
    return entries;
  }

 private:
  // m_card is null until the service is up and is deleted with this object; m_formatted is filled
  // in by Check.
  int m_port;
  bool m_ready = false;
  bool m_formatted = false;
  bqMemoryCardNative* m_card = nullptr;
};

// A platform answer to an open or a directory creation, as the card class
// maps it.
bqMemoryCardResult OpenAnswer(int answer) {
  switch (answer) {
    case MC_RESULT_TOO_MANY_FILES: return bqMemoryCardResult_TooManyOpenFiles;
    case MC_RESULT_DENIED: return bqMemoryCardResult_AccessDenied;
    case MC_RESULT_NOT_FOUND: return bqMemoryCardResult_NoSuchFile;
    case MC_RESULT_FULL: return bqMemoryCardResult_CardFull;
    case MC_RESULT_UNFORMATTED: return bqMemoryCardResult_NotFormatted;
    // The named codes are taken out first. What remains at or below the no-card code counts as no
    // card, and the rest as a plain failure.
    default: return answer <= MC_RESULT_NO_CARD ? bqMemoryCardResult_NoCard : bqMemoryCardResult_Failed;
  }
}

// Returns the exit status 1, so a command can report and leave in a single return statement.
int CardFail(const char* what, bqMemoryCardResult r) {
  std::fprintf(stderr, "z8tool: %s: %s\n", what, ResultText(r));
  return 1;
}

int CardLs(int argc, char** argv) {
  Arguments a;
  if (!ParseCardArguments(argc, argv, &a, 0, 1, false)) return z8ToolUsage(argv[0]);
  Card card(a);
  if (!card.Check(false)) return 1;
  if (!card.Formatted()) {
    std::printf("port %d: card not formatted\n", a.port);
    return 0;
  }
  uint32_t freeClusters = 0;
  card->GetBytesFree();
  card->GetBytesFreeResult(&freeClusters);
  if (a.rest.empty()) {
    // The cluster count is printed as KB without scaling, which takes a cluster as 1 KB.
    std::printf("port %d: %u KB free\n", a.port, freeClusters);
    for (const auto& e : card.List("/*")) std::printf("%s\n", e.first.c_str());
    return 0;
  }
  const std::vector<std::pair<std::string, uint32_t>> entries = card.List("/" + a.rest[0] + "/*");
  // Looks up the save's own entry, because an empty save and a missing one both give no files. An
  // empty save prints nothing and exits 0; a missing one is an error.
  if (card.List("/" + a.rest[0]).empty()) {
    std::fprintf(stderr, "z8tool: no save \"%s\" on the card\n", a.rest[0].c_str());
    return 1;
  }
  for (const auto& e : entries) std::printf("%10u  %s\n", e.second, e.first.c_str());
  return 0;
}

int CardGet(int argc, char** argv) {
  Arguments a;
  if (!ParseCardArguments(argc, argv, &a, 3, 3, false)) return z8ToolUsage(argv[0]);
  Card card(a);
  if (!card.Check(true)) return 1;
  // The file calls below take bare file names, so the save has to be selected first.
  card->SetDirectoryName(a.rest[0].c_str());
  uint32_t size = 0;
  card->GetFileSize(a.rest[1].c_str());
  bqMemoryCardResult r = Await([&] { return card->GetFileSizeResult(&size); });
  // A plain failure of the size query is shown as a missing file, which tells the user more than
  // "failed".
  if (r != bqMemoryCardResult_Done) return CardFail("size", r == bqMemoryCardResult_Failed ? bqMemoryCardResult_NoSuchFile : r);
  bqMemoryCardHandle handle = -1;
  card->OpenFile(a.rest[1].c_str(), bqMemoryCardAccessMode_Read);
  r = Await([&] { return card->OpenFileResult(&handle); });
  if (r != bqMemoryCardResult_Done) return CardFail("open", r);
  // At least one byte, so that an empty file still gives ReadFile a real buffer.
  std::vector<uint8_t> data(size ? size : 1);
  uint32_t got = 0;
  card->ReadFile(handle, data.data(), size);
  r = Await([&] { return card->ReadFileResult(&got); });
  // Closed before the read's result is looked at, so a failed read does not leave the handle open.
  // The close result is ignored; r still holds the read's.
  card->CloseFile(handle);
  Await([&] { return card->CloseFileResult(); });
  if (r != bqMemoryCardResult_Done) return CardFail("read", r);
  FILE* out = std::fopen(a.rest[2].c_str(), "wb");
  // The host file is opened only after a good read, so a card error leaves an existing OUT
  // untouched. fclose is checked as well because buffered bytes may fail to reach the disk only
  // then.
  if (!out || std::fwrite(data.data(), 1, got, out) != got || std::fclose(out) != 0) {
    std::fprintf(stderr, "z8tool: cannot write %s\n", a.rest[2].c_str());
    return 1;
  }
  return 0;
}

int CardPut(int argc, char** argv) {
  Arguments a;
  if (!ParseCardArguments(argc, argv, &a, 3, 3, false)) return z8ToolUsage(argv[0]);
  // The host file is read whole before the card is touched, so an unreadable input changes nothing
  // on the card.
  FILE* in = std::fopen(a.rest[2].c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "z8tool: cannot read %s\n", a.rest[2].c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) data.insert(data.end(), buffer, buffer + n);
  std::fclose(in);
  Card card(a);
  if (!card.Check(true)) return 1;
  card->SetDirectoryName(a.rest[0].c_str());
  // The card class has no truncating open, so the file is replaced through
  // the platform: the new contents take the old file's place when the handle
  // is closed, and the old file stays whole until then (nothing is deleted).
  const std::string directory = "/" + a.rest[0];
  const std::string path = directory + "/" + a.rest[1];
  int command = 0, answer = 0;
  if (sceMcMkdir(card.Port(), 0, directory.c_str()) < 0) return CardFail("create", bqMemoryCardResult_Failed);
  sceMcSync(MC_SYNC_WAIT, &command, &answer);
  // A not-found answer to the directory creation is let through; if the save really cannot be
  // used, the open below reports it.
  if (answer < 0 && answer != MC_RESULT_NOT_FOUND) return CardFail("create", OpenAnswer(answer));
  if (sceMcOpen(card.Port(), 0, path.c_str(), MC_OPEN_WRITE | MC_OPEN_CREATE | MC_OPEN_TRUNCATE) < 0)
    return CardFail("create", bqMemoryCardResult_Failed);
  sceMcSync(MC_SYNC_WAIT, &command, &answer);
  if (answer < 0) return CardFail("create", OpenAnswer(answer));
  // A non-negative answer is the file descriptor itself, and the card class takes it as its handle
  // from here on.
  const bqMemoryCardHandle handle = answer;
  card->WriteFile(handle, data.data(), uint32_t(data.size()));
  const bqMemoryCardResult r = Await([&] { return card->WriteFileResult(); });
  // After a failed write the card class has forgotten the handle; closing
  // it drops the new contents.
  card->CloseFile(handle);
  const bqMemoryCardResult closed = Await([&] { return card->CloseFileResult(); });
  // The write error is reported ahead of the close error, since a failed write can make the close
  // fail too. A close failure alone still fails the command, because the new contents only take
  // effect at the close.
  if (r != bqMemoryCardResult_Done) return CardFail("write", r);
  if (closed != bqMemoryCardResult_Done) return CardFail("close", closed);
  return 0;
}

int CardRm(int argc, char** argv) {
  Arguments a;
  if (!ParseCardArguments(argc, argv, &a, 1, 2, true)) return z8ToolUsage(argv[0]);
  Card card(a);
  if (!card.Check(true)) return 1;
  card->SetDirectoryName(a.rest[0].c_str());
  std::vector<std::string> names;
  // With a FILE given only that file goes, and --all makes no difference.
  if (a.rest.size() == 2) {
    names.push_back(a.rest[1]);
  } else {
    if (a.all) {
      // All names are gathered before the first deletion, so the listing is never continued over a
      // directory that is changing.
      for (const auto& e : card.List("/" + a.rest[0] + "/*")) names.push_back(e.first);
    }
    // The empty name stands last because a save can be deleted only once its files are gone.
    // Without --all it is the only name, and a save that still holds files fails as not empty.
    names.push_back("");  // the save itself
  }
  for (const std::string& name : names) {
    card->Delete(name.c_str());
    const bqMemoryCardResult r = Await([&] { return card->DeleteResult(); });
    // Stops at the first failure; files deleted before it stay deleted.
    if (r != bqMemoryCardResult_Done) return CardFail(name.empty() ? a.rest[0].c_str() : name.c_str(), r);
  }
  return 0;
}

int CardFormat(int argc, char** argv) {
  Arguments a;
  if (!ParseCardArguments(argc, argv, &a, 0, 0, false)) return z8ToolUsage(argv[0]);
  // Formatting port 1 inserts a card there first.
  if (a.port == 1) {
    ::mkdir(a.folder.c_str(), 0755);
    ::mkdir((a.folder + "/port1").c_str(), 0755);
  }
  Card card(a);
  if (!card.Check(false)) return 1;
  card->Format();
  const bqMemoryCardResult r = Await([&] { return card->FormatResult(); });
  return r == bqMemoryCardResult_Done ? 0 : CardFail("format", r);
}

// The optional and required arguments in these usage texts have to agree with the limits each
// handler passes to ParseCardArguments; here [SAVE] is the 0 to 1 range in CardLs.
z8ToolCommand s_ls("card-ls", "card-ls CARDS [--port N] [SAVE]",
                   "list the saves of a memory card, or the files of one save", CardLs);
z8ToolCommand s_get("card-get", "card-get CARDS [--port N] SAVE FILE OUT",
                    "copy a file of a save off the memory card", CardGet);
z8ToolCommand s_put("card-put", "card-put CARDS [--port N] SAVE FILE IN",
                    "copy a host file into a save on the memory card", CardPut);
z8ToolCommand s_rm("card-rm", "card-rm CARDS [--port N] [--all] SAVE [FILE]",
                   "delete a file of a save, or an empty save (--all: with its files)", CardRm);
z8ToolCommand s_format("card-format", "card-format CARDS [--port N]",
                       "format the memory card (port 1: inserts one first)", CardFormat);

}  // namespace

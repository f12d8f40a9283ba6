#include <cstdio>
#include <cstring>

#include "frontend/UI_FrontEndItems.h"
#include "ingame/UI_GameScreens.h"
#include "platform/console/pf_console.h"
#include "tools/z8tool/z8tool.h"

static void PrintHelp(FILE* out) {
  std::fprintf(out, "usage: z8tool COMMAND [ARGS]\n\ncommands:\n");
  for (const z8ToolCommand* c = z8ToolCommand::s_first; c; c = c->m_next)
    std::fprintf(out, "  %-40s %s\n", c->m_usage, c->m_help);
}

int main(int argc, char** argv) {
  // Standard output carries what a command makes (member bytes, listings);
  // the game's trace lines and errors go to standard error.
  pfConsoleUseStandardError(true);
  // Layouts the commands load may name any of the game's screens.
  uiInstallGameScreens();
  uiInstallFrontEndItems();
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const z8ToolCommand* c = z8ToolCommand::s_first; c; c = c->m_next)
    if (std::strcmp(c->m_name, argv[1]) == 0) return c->m_run(argc - 1, argv + 1);
  std::fprintf(stderr, "z8tool: unknown command '%s'\n", argv[1]);
  PrintHelp(stderr);
  return 2;
}

#include "frontend/command_line.h"

#include <optional>
#include <string_view>
#include <utility>

#include "door/drop_text.h"
#include "door/upper_case.h"

#ifndef GAX_VERSION
#error "GAX_VERSION is set by the build"
#endif

namespace gax::frontend {

namespace {

constexpr char kOptionMark = '-';

struct OptionName {
  std::string_view name;  // in upper case
  bool CommandLine::*flag;
};

constexpr OptionName kOptions[] = {
    {"-WWIV", &CommandLine::wwiv},         {"-VBBS", &CommandLine::vbbs},
    {"-QBBS", &CommandLine::qbbs},         {"-DOOR32", &CommandLine::door32},
    {"-DOORSYS", &CommandLine::doorSys},   {"-CTS", &CommandLine::cts},
    {"-STDIO", &CommandLine::stdio},       {"-UTF8", &CommandLine::utf8},
    {"--HELP", &CommandLine::help},        {"--VERSION", &CommandLine::version},
    {"-LINK", &CommandLine::link},         {"--WHO", &CommandLine::who},
    {"--WHO=JSON", &CommandLine::whoJson}, {"--LEAGUE", &CommandLine::league},
};

// Options that carry a value: NAME=VALUE, the name in any case, the value as given.
struct ValuedOptionName {
  std::string_view name;  // in upper case
  std::optional<std::string> CommandLine::*value;
};

constexpr char kValueMark = '=';

constexpr ValuedOptionName kValuedOptions[] = {
    {"--BULLETIN", &CommandLine::bulletinFormat},
    {"--OUTPUT", &CommandLine::outputFile},
    {"--TITLE", &CommandLine::title},
};

// The value of `argument` when it is the option `name` (in upper case), alone or with
// "=" and a value.
std::optional<std::string> valueOf(const std::string& argument, std::string_view name) {
  const std::string upper = door::upperCaseText(argument.substr(0, name.size()));
  if (upper != name) return std::nullopt;
  if (argument.size() == name.size()) return std::string();
  if (argument[name.size()] != kValueMark) return std::nullopt;
  return argument.substr(name.size() + 1);
}

bool takeValuedOption(const std::string& argument, CommandLine& commandLine) {
  for (const ValuedOptionName& option : kValuedOptions) {
    if (std::optional<std::string> value = valueOf(argument, option.name)) {
      commandLine.*option.value = std::move(value);
      return true;
    }
  }
  return false;
}

constexpr std::string_view kUsage =
    "Usage: gax [OPTION]... [NODE-DIRECTORY | DROP-FILE]\n"
    "       gax --bulletin=FORMAT [--output=FILE] [--title=TEXT] [--league]\n"
    "A game of GAX for one caller, run as a door by a board program. With no drop-file\n"
    "option it is a local game for the sysop at the console.\n"
    "\n"
    "The drop file that tells who the caller is:\n"
    "  -QBBS      DORINFO1.DEF (QBBS, RBBS and most boards)\n"
    "  -WWIV      CHAIN.TXT, as WWIV writes it\n"
    "  -VBBS      CHAIN.TXT, as VBBS writes it\n"
    "  -DOOR32    DOOR32.SYS\n"
    "  -DOORSYS   DOOR.SYS\n"
    "The caller's line:\n"
    "  -STDIO     the caller is on standard input and output\n"
    "  -CTS       hardware flow control (RTS/CTS) on a serial port\n"
    "  -UTF8      the caller's terminal takes UTF-8\n"
    "The league (run in the door directory, which holds gaxleague.cfg):\n"
    "  --league-keygen          make this board's key pair; prints the roster line\n"
    "    [--next]               with --next, the next key of a board that has one\n"
    "  --league-key             print the roster lines of the board's keys\n"
    "  --league-export=FILE     write packets of every league entry the board knows;\n"
    "    [--for=TAG]            with --for, of what board TAG lacks (prints each path)\n"
    "  --league-import FILE...  merge packets into the league store (exit status 1:\n"
    "                           a file is no packet; 2: entries rejected, see bbs.log)\n"
    "  --league-table           show the league table\n"
    "  --league-checkpoint      sign a checkpoint of this board's own games\n"
    "Other:\n"
    "  -LINK      callers on two nodes can play each other (menu choice P)\n"
    "  --who      list who is in the door (with -LINK) and exit; --who=json as JSON\n"
    "  --help     show this text and exit\n"
    "  --version  show the name and version and exit\n"
    "\n"
    "Score bulletins for the board's menus and web page (from the door directory):\n"
    "  --bulletin=FORMAT  write the score table and exit: ansi (code page 437 and\n"
    "                     colours), ascii, utf8 (plain text) or json (every record)\n"
    "  --output=FILE      to FILE, replaced whole at once (else standard output)\n"
    "  --title=TEXT       the table's title (default \"GAX High Scores\", or with\n"
    "                     --league \"GAX League \" and the league's name)\n"
    "  --league           the text forms show the league table (best 17 by wins)\n"
    "                     instead of the scores; json holds it always, in a league\n"
    "\n"
    "Options are whole arguments, in any case. An argument that names a directory is\n"
    "where the drop file is read from; one that names a file is the drop file itself.\n"
    "Otherwise the drop file is read from the current directory (any case of its name).\n"
    "\n"
    "Environment:\n"
    "  GAX_COM<n>  the line of COMn: a device path, \"stdio\", or \"fd:N\" for a\n"
    "              descriptor the board passes open (default /dev/ttyS<n-1>)\n"
    "  GAX_BULLETINS  a directory where gaxtop.ans, gaxtop.asc, gaxtop.txt and\n"
    "              gaxtop.json are rewritten after every recorded game (in a league\n"
    "              also gaxltop.ans, gaxltop.asc and gaxltop.txt, its table)\n"
    "  GAX_LINK_ANSWER_SECONDS  how long a challenged caller has to answer (30)\n"
    "  GAX_LINK_TURN_SECONDS    how long the other node may take for a move (900)\n"
    "\n"
    "Files, kept in the current directory:\n"
    "  gaxscore.dat  the scores\n"
    "  bbs.log       the activity log\n"
    "  GAX.INS       the instructions (menu choice I)\n"
    "  gaxlink/      who is in the door, and each node's link socket (with -LINK)\n"
    "  gaxleague.cfg the league configuration, when the board is in a league\n"
    "  gaxleague.jnl this board's games for the league (append only; keep it)\n"
    "  gaxleague.dat every league entry the board knows (append only)\n"
    "  gaxleague.sum the last summary each peer sent\n"
    "  gaxleague.chk the newest checkpoint of each board\n"
    "  gaxleague.lck the lock of the league's store\n";

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine commandLine;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.front() != kOptionMark) {
      if (!argument.empty()) commandLine.places.push_back(argument);
      continue;
    }
    if (takeValuedOption(argument, commandLine)) continue;
    const std::string upper = door::upperCaseText(argument);
    bool known = false;
    for (const OptionName& option : kOptions) {
      if (upper == option.name) {
        commandLine.*option.flag = true;
        known = true;
      }
    }
    if (!known) commandLine.unknownOptions.push_back(argument);
  }
  return commandLine;
}

void applyOptions(const CommandLine& commandLine, door::DoorSession& session) {
  session.wwivOption = commandLine.wwiv;
  session.vbbsOption = commandLine.vbbs;
  session.qbbsOption = commandLine.qbbs;
  session.door32Option = commandLine.door32;
  session.doorSysOption = commandLine.doorSys;
  session.ctsFlow = commandLine.cts;
  session.stdioOption = commandLine.stdio;
  session.utf8Option = commandLine.utf8;
  session.linkOption = commandLine.link;
}

std::vector<std::string> unknownOptionWarnings(const CommandLine& commandLine) {
  std::vector<std::string> warnings;
  for (const std::string& option : commandLine.unknownOptions) {
    warnings.push_back("gax: unknown option " + door::printableText(option) +
                       " ignored (gax --help lists them)");
  }
  if (commandLine.bulletinFormat) return warnings;
  const std::pair<const std::optional<std::string>*, std::string_view> bulletinOnly[] = {
      {&commandLine.outputFile, "--output"}, {&commandLine.title, "--title"}};
  for (const auto& [value, name] : bulletinOnly) {
    if (*value) warnings.push_back("gax: " + std::string(name) + " goes with --bulletin; ignored");
  }
  if (commandLine.league) warnings.push_back("gax: --league goes with --bulletin; ignored");
  return warnings;
}

std::string usageText() {
  return std::string(kUsage);
}

std::string versionText() {
  return std::string("gax ") + GAX_VERSION + "\n";
}

}  // namespace gax::frontend

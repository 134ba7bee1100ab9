/*
 * Reads the program's arguments into a CommandLine and supplies the warnings, usage and version
 * texts that go with it. Each argument that begins with a dash is looked up in one table of
 * options, whose rows name the function that stores the value; the others are kept as places. A
 * Reading carries the state between arguments, and the league and score commands are completed
 * only after the last one, so that their options may come before or after them. Faults are
 * recorded as errors or warnings in the result, and the caller decides what to do about them.
 */
#include "frontend/command_line.h"

#include <optional>
#include <string_view>
#include <utility>

#include "door/drop_text.h"
#include "door/upper_case.h"
#include "league/league_text.h"
#include "platform/text/printable_text.h"

#ifndef GAX_VERSION
#error "GAX_VERSION is set by the build"
#endif

namespace gax::frontend {

namespace {

// One dash is enough to make an argument an option, so a drop file whose name begins with a dash
// can't be given by its bare name; "./-name" works.
constexpr char kOptionMark = '-';
constexpr char kValueMark = '=';
// Every league option begins so; one of them that is no row is a fault of a league command.
constexpr std::string_view kLeagueFamily = "--LEAGUE";
// The league commands' own options beside them; like the family, never a packet file.
constexpr std::string_view kForPeer = "--FOR=";
// Compared whole in isLeagueOption, because it takes no value; the two above are compared as
// beginnings, so that whatever follows them is covered as well.
constexpr std::string_view kNextKey = "--NEXT";

using LeagueKind = LeagueCommand::Kind;

// The command line as far as it has been read.
struct Reading {
  CommandLine line;
  // Filled as options arrive, but it reaches the result only if a league command was given. An
  // error left here without one is dropped.
  LeagueCommand league;
  bool leagueChosen = false;
  // After --league-import, the later arguments are its packet files.
  bool importing = false;
  // Kept apart from leagueChosen so that parseCommandLine can tell an option without its command
  // from one that has it, in whichever order they came.
  bool leagueOptionGiven = false;  // --for or --next
  ScoreCommand scores;
  bool scoresChosen = false;
  bool scoreOptionGiven = false;  // --user or --json
};

// What an option takes after its name.
enum class Takes {
  // A row of this kind matches only the whole argument, so "--help=x" is an unknown option.
  Nothing,        // the name alone
  OptionalValue,  // the name alone (the empty value) or NAME=VALUE
  // The bare name doesn't match such a row: "--user" alone ends up among the unknown options,
  // while "--user=" reaches the row's function with an empty value.
  Value,          // NAME=VALUE only; the value may be empty
};

// One option: its name in upper case (an argument matches it in any case; a value is
// kept as given) and what it sets.
struct OptionRow {
  // Must be in upper case, since it is compared with the argument's upper-case form; a small
  // letter here would make the option impossible to give. It may hold a '=' itself: "--WHO=JSON"
  // is a whole name, and its value is thus accepted in any case.
  std::string_view name;
  Takes takes;
  // A plain function pointer, which lets the table be a compile-time constant. The templates below
  // make one such function for each field, all with this signature.
  void (*take)(Reading& reading, std::string value);
};

// The value is left unnamed because rows of kind Nothing pass an empty one.
template <bool CommandLine::*flag>
void setFlag(Reading& reading, std::string /*value*/) {
  reading.line.*flag = true;
}

// An option given twice keeps its last value. Given without a value it still sets the field, to an
// empty string, so "given" and "not empty" are separate questions for whoever reads it.
template <std::optional<std::string> CommandLine::*field>
void setValue(Reading& reading, std::string value) {
  reading.line.*field = std::move(value);
}

// A second command replaces the kind but leaves an error behind, even when it is the same command
// again, so a caller must look at the error before acting on the kind.
void chooseLeague(Reading& reading, LeagueKind kind) {
  if (reading.leagueChosen) reading.league.error = "give one league command at a time";
  reading.league.kind = kind;
  reading.leagueChosen = true;
}

template <LeagueKind kind>
void setLeagueCommand(Reading& reading, std::string /*value*/) {
  chooseLeague(reading, kind);
}

void setLeagueExport(Reading& reading, std::string file) {
  chooseLeague(reading, LeagueKind::Export);
  // The row's kind lets "--league-export=" through with an empty value, so the check has to be
  // here. It must come before the move below, which leaves the string's content unspecified.
  if (file.empty()) reading.league.error = "--league-export=FILE needs a file name";
  reading.league.exportFile = std::move(file);
}

void setLeagueImport(Reading& reading, std::string /*value*/) {
  chooseLeague(reading, LeagueKind::Import);
  reading.importing = true;
}

void setLeagueFor(Reading& reading, std::string tag) {
  // Only the form of the tag is checked. Whether the option suits the command is left to
  // checkLeagueOptions, as the command may not have been read yet.
  if (!league::isBoardTag(tag)) reading.league.error = "--for=TAG needs a board's tag";
  reading.league.forPeer = std::move(tag);
  reading.leagueOptionGiven = true;
}

void setLeagueNext(Reading& reading, std::string /*value*/) {
  reading.league.nextKey = true;
  reading.leagueOptionGiven = true;
}

bool isLeagueOption(std::string_view upper) {
  return upper.starts_with(kLeagueFamily) || upper.starts_with(kForPeer) || upper == kNextKey;
}

// What only one league command takes, given with another.
void checkLeagueOptions(LeagueCommand& command) {
  // An error found while reading stands, as it is nearer the cause than those below. It also means
  // that the kind tested below comes from a single command.
  if (!command.error.empty()) return;
  // Called after the last argument, so the order doesn't matter: "--next --league-key" and
  // "--league-key --next" both have nextKey set with kind Key, pass this test and end with the
  // error about --league-keygen.
  if (!command.forPeer.empty() && command.kind != LeagueKind::Export) {
    command.error = "--for=TAG goes with --league-export=FILE";
  } else if (command.nextKey && command.kind != LeagueKind::Keygen) {
    command.error = "--next goes with --league-keygen";
  } else if (command.kind == LeagueKind::Import && command.importFiles.empty()) {
    command.error = "--league-import needs the packet files to import";
  }
}

void setScores(Reading& reading, std::string verb) {
  // The flag is passed before it is set on the next line, so the call learns whether an earlier
  // --scores was given. Setting it first would make every command look like a second one.
  takeScoreVerb(reading.scores, "--scores=" + verb, verb, reading.scoresChosen);
  reading.scoresChosen = true;
}

void setScoreUser(Reading& reading, std::string number) {
  // Kept even when no --scores has been read yet; parseCommandLine drops it at the end if none
  // came.
  takeScoreUser(reading.scores, number);
  reading.scoreOptionGiven = true;
}

void setScoreJson(Reading& reading, std::string /*value*/) {
  reading.scores.json = true;
  reading.scoreOptionGiven = true;
}

// A new option is one more row.
constexpr OptionRow kOptions[] = {
    {"-WWIV", Takes::Nothing, setFlag<&CommandLine::wwiv>},
    {"-VBBS", Takes::Nothing, setFlag<&CommandLine::vbbs>},
    {"-QBBS", Takes::Nothing, setFlag<&CommandLine::qbbs>},
    {"-DOOR32", Takes::Nothing, setFlag<&CommandLine::door32>},
    {"-DOORSYS", Takes::Nothing, setFlag<&CommandLine::doorSys>},
    {"-CTS", Takes::Nothing, setFlag<&CommandLine::cts>},
    {"-STDIO", Takes::Nothing, setFlag<&CommandLine::stdio>},
    {"-UTF8", Takes::Nothing, setFlag<&CommandLine::utf8>},
    {"-LINK", Takes::Nothing, setFlag<&CommandLine::link>},
    {"--HELP", Takes::Nothing, setFlag<&CommandLine::help>},
    {"--VERSION", Takes::Nothing, setFlag<&CommandLine::version>},
    {"--WHO", Takes::Nothing, setFlag<&CommandLine::who>},
    {"--WHO=JSON", Takes::Nothing, setFlag<&CommandLine::whoJson>},
    {"--BULLETIN", Takes::OptionalValue, setValue<&CommandLine::bulletinFormat>},
    {"--OUTPUT", Takes::OptionalValue, setValue<&CommandLine::outputFile>},
    {"--TITLE", Takes::OptionalValue, setValue<&CommandLine::title>},
    {"--LEAGUE", Takes::Nothing, setFlag<&CommandLine::league>},
    {"--LEAGUE-KEYGEN", Takes::Nothing, setLeagueCommand<LeagueKind::Keygen>},
    {"--LEAGUE-KEY", Takes::Nothing, setLeagueCommand<LeagueKind::Key>},
    {"--LEAGUE-EXPORT", Takes::Value, setLeagueExport},
    {"--LEAGUE-IMPORT", Takes::Nothing, setLeagueImport},
    {"--LEAGUE-TABLE", Takes::Nothing, setLeagueCommand<LeagueKind::Table>},
    {"--LEAGUE-CHECKPOINT", Takes::Nothing, setLeagueCommand<LeagueKind::Checkpoint>},
    {"--FOR", Takes::Value, setLeagueFor},
    {"--NEXT", Takes::Nothing, setLeagueNext},
    {"--SCORES", Takes::OptionalValue, setScores},
    {"--USER", Takes::Value, setScoreUser},
    {"--JSON", Takes::Nothing, setScoreJson},
};

// The value that `argument` gives the option of `row` (the empty one for a name that
// takes none), or nothing when it is not that option.
std::optional<std::string> match(const OptionRow& row, const std::string& argument,
                                 std::string_view upper) {
  // A common beginning isn't a match yet: "--LEAGUE-KEYGEN" also begins with "--LEAGUE-KEY", and
  // the tests below turn it away from that row. The rows can therefore stand in any order.
  if (!upper.starts_with(row.name)) return std::nullopt;
  const std::size_t end = row.name.size();
  const bool bare = upper.size() == end;
  if (bare) {
    if (row.takes == Takes::Value) return std::nullopt;
    return std::string();
  }
  // For "--bulletin=json" the name ends at 10, where the '=' stands, and the value starts at 11.
  // "--bulletins" has an 'S' there and is refused. Reading upper[end] is in range because the bare
  // name has been dealt with above.
  if (row.takes == Takes::Nothing || upper[end] != kValueMark) return std::nullopt;
  // Cut from the argument as given, so that file names and titles keep their case. The position
  // comes from the upper-case copy, so upperCaseText must leave every byte at its place.
  return argument.substr(end + 1);
}

void readOption(Reading& reading, const std::string& argument) {
  const std::string upper = door::upperCaseText(argument);
  if (reading.importing && !isLeagueOption(upper)) {
    reading.league.importFiles.emplace_back(argument);
  }
  // The first row that matches takes the argument and ends the search, so what follows the loop is
  // reached only by an argument that no row knows.
  for (const OptionRow& row : kOptions) {
    if (std::optional<std::string> value = match(row, argument, upper)) {
      row.take(reading, std::move(*value));
      return;
    }
  }
  reading.line.unknownOptions.push_back(argument);
  // A mistyped league option is more than a warning when a league command was given: the error
  // goes with that command. Without one only the entry in unknownOptions remains.
  if (upper.starts_with(kLeagueFamily)) {
    reading.league.error = "unknown league option " + league::quoted(argument);
  }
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
    "The scores (run in the door directory; safe while nodes play; exit status 1 when\n"
    "the caller is not there or the command cannot be done):\n"
    "  --scores=list [--json]   every caller's record, as text or JSON (--scores=json)\n"
    "  --scores=rename OLD NEW  rename a caller (or --user=N NEW)\n"
    "  --scores=remove NAME     remove a caller (or --user=N)\n"
    "  --scores=season [NAME]   keep gaxscore.dat as gaxscore-NAME.dat (NAME: the year\n"
    "                           and month by default), and its bulletins in\n"
    "                           GAX_BULLETINS; the next game starts an empty table\n"
    "Other:\n"
    "  -LINK      callers on two nodes can play each other (menu choice P)\n"
    "  --who      list who is in the door (with -LINK) and exit; --who=json as JSON\n"
    "  --help     show this text and exit\n"
    "  --version  show the name and version and exit\n"
    "\n"
    "Score bulletins for the board's menus and web page (from the door directory):\n"
    "  --bulletin=FORMAT  write the score table and exit: ansi (code page 437 and\n"
    "                     colours), ascii, utf8 (plain text), json (every record) or\n"
    "                     html (a web page of every caller)\n"
    "  --output=FILE      to FILE, replaced whole at once (else standard output)\n"
    "  --title=TEXT       the table's title (default \"GAX High Scores\", or with\n"
    "                     --league \"GAX League \" and the league's name)\n"
    "  --league           the text forms show the league table (best 17 by wins)\n"
    "                     instead of the scores; json and html hold it always\n"
    "\n"
    "Options are whole arguments, in any case. An argument that names a directory is\n"
    "where the drop file is read from; one that names a file is the drop file itself.\n"
    "Otherwise the drop file is read from the current directory (any case of its name).\n"
    "\n"
    "Environment:\n"
    "  GAX_COM<n>  the line of COMn: a device path, \"stdio\", or \"fd:N\" for a\n"
    "              descriptor the board passes open (default /dev/ttyS<n-1>)\n"
    "  GAX_BULLETINS  a directory where gaxtop.ans, gaxtop.asc, gaxtop.txt,\n"
    "              gaxtop.json and gaxtop.html are rewritten after every game\n"
    "              (in a league also gaxltop.ans, gaxltop.asc and gaxltop.txt, its\n"
    "              table); wins over the settings file's bulletin.directory\n"
    "  GAX_LINK_ANSWER_SECONDS  how long a challenged caller has to answer (30)\n"
    "  GAX_LINK_TURN_SECONDS    how long the other node may take for a move (900)\n"
    "\n"
    "Files, kept in the current directory:\n"
    "  gax.toml      the sysop's settings (see gax.toml.example)\n"
    "  gaxscore.dat  the scores\n"
    "  gaxdaily.dat  each caller's games today, with a limit of games a day\n"
    "  bbs.log       the activity log\n"
    "  GAX.INS       the instructions (menu choice I)\n"
    "  gaxlink/      who is in the door, and each node's link socket (with -LINK)\n"
    "  gaxleague.cfg the league configuration, when the board is in a league (it\n"
    "                and the league's other files: where gax.toml's league.directory\n"
    "                says)\n"
    "  gaxleague.jnl this board's games for the league (append only; keep it)\n"
    "  gaxleague.dat every league entry the board knows (append only)\n"
    "  gaxleague.sum the last summary each peer sent\n"
    "  gaxleague.chk the newest checkpoint of each board\n"
    "  gaxleague.lck the lock of the league's store\n";

}  // namespace

// Arguments are expected without the program's own name, as each one is read, from the first on.
// Nothing is reported here; a caller finds faults in the commands' errors and through
// unknownOptionWarnings.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  Reading reading;
  for (const std::string& argument : arguments) {
    // Must come before the next test, since front() on an empty string is undefined.
    if (argument.empty()) continue;
    if (argument.front() == kOptionMark) {
      readOption(reading, argument);
      continue;
    }
    if (reading.importing) reading.league.importFiles.emplace_back(argument);
    reading.line.places.push_back(argument);
  }
  // From here on all arguments are known. At most one of leagueCommand and leagueOptionAlone is
  // set, so a stray --for or --next is either judged with its command or warned about, not both.
  if (reading.leagueChosen) {
    checkLeagueOptions(reading.league);
    reading.line.leagueCommand = std::move(reading.league);
  } else {
    reading.line.leagueOptionAlone = reading.leagueOptionGiven;
  }
  if (reading.scoresChosen) {
    // Needs the complete list of places, because the names of a command such as "--scores=rename
    // OLD NEW" arrive there as ordinary arguments.
    finishScoreCommand(reading.scores, reading.line.places);
    reading.line.scoreCommand = std::move(reading.scores);
  } else {
    reading.line.scoreOptionAlone = reading.scoreOptionGiven;
  }
  // A member of a local object isn't moved by a plain return, so without std::move the whole line
  // would be copied.
  return std::move(reading.line);
}

// Every flag is assigned, also when false, so earlier values in the session don't survive. A new
// switch for the game needs a line here besides its row in the table.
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

// The order is fixed: unknown options as they were given, then score, league and bulletin options
// that lack their command. An empty list means there is nothing to warn about.
std::vector<std::string> unknownOptionWarnings(const CommandLine& commandLine) {
  std::vector<std::string> warnings;
  for (const std::string& option : commandLine.unknownOptions) {
    // The option is text from outside, so it goes through printableText before it is shown.
    warnings.push_back("gax: unknown option " + platform::text::printableText(option) +
                       " ignored (gax --help lists them)");
  }
  if (commandLine.scoreOptionAlone) {
    warnings.push_back("gax: --user and --json go with --scores; ignored");
  }
  if (commandLine.leagueOptionAlone) {
    warnings.push_back("gax: --for and --next go with a league command; ignored");
  }
  // What follows concerns only options that need --bulletin. Its presence counts, not its value: a
  // bare "--bulletin" has an empty format and still returns here.
  if (commandLine.bulletinFormat) return warnings;
  // Pointers, so that the optional strings aren't copied into the array.
  const std::pair<const std::optional<std::string>*, std::string_view> bulletinOnly[] = {
      {&commandLine.outputFile, "--output"}, {&commandLine.title, "--title"}};
  for (const auto& [value, name] : bulletinOnly) {
    // This asks whether the option was given, so "--title=" with an empty value is warned about
    // too.
    if (*value) warnings.push_back("gax: " + std::string(name) + " goes with --bulletin; ignored");
  }
  if (commandLine.league) warnings.push_back("gax: --league goes with --bulletin; ignored");
  return warnings;
}

std::string usageText() {
  return std::string(kUsage);
}

std::string versionText() {
  // Starting from a std::string makes each + a joining of strings; two literals can't be added.
  return std::string("gax ") + GAX_VERSION + "\n";
}

}  // namespace gax::frontend

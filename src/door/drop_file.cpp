#include "door/drop_file.h"

#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "door/door32_sys.h"
#include "door/door_sys.h"
#include "door/drop_file_lines.h"
#include "door/drop_file_numbers.h"
#include "door/drop_text.h"
#include "door/end_program.h"
#include "door/upper_case.h"
#include "platform/files/text_files.h"
#include "platform/uart/registers.h"

namespace gax::door {

namespace {

namespace uart = platform::uart;

enum class DropFileKind { Chain, DoorInfo, Door32, DoorSys };

struct DropFileLayout {
  DropFileKind kind;
  std::string_view fileName;
  std::size_t linesNeeded;
  std::size_t linesKept;
};

constexpr DropFileLayout kChainLayout{DropFileKind::Chain, "CHAIN.TXT", 29, 29};
constexpr DropFileLayout kDoorInfoLayout{DropFileKind::DoorInfo, "DORINFO1.DEF", 12, 12};
constexpr DropFileLayout kDoor32Layout{DropFileKind::Door32, "DOOR32.SYS", kDoor32LinesNeeded,
                                       kDoor32LinesNeeded};
constexpr DropFileLayout kDoorSysLayout{DropFileKind::DoorSys, "DOOR.SYS", kDoorSysLinesNeeded,
                                        kDoorSysLinesKept};

// CHAIN.TXT, as WWIV and VBBS write it.
constexpr std::size_t kChainUserNumberLine = 1;
constexpr std::size_t kChainUserNameLine = 2;
constexpr std::size_t kChainRemoteLine = 15;
constexpr std::size_t kChainSecondsLeftLine = 16;
constexpr std::size_t kChainComPortLine = 21;
constexpr std::size_t kChainBoardNameLine = 22;
constexpr double kSecondsPerMinute = 60.0;

// DORINFO1.DEF, as QBBS and RBBS write it.
constexpr std::size_t kDoorInfoBoardNameLine = 1;
constexpr std::size_t kDoorInfoPortLine = 4;
constexpr std::size_t kDoorInfoFirstNameLine = 7;
constexpr std::size_t kDoorInfoLastNameLine = 8;
constexpr std::size_t kDoorInfoMinutesLine = 12;

// The sysop at the console, when no drop file is asked for.
constexpr std::string_view kLocalUserName = "Local User";
constexpr std::int16_t kLocalUserNumber = 1;
constexpr std::int16_t kLocalMinutes = 60;
constexpr std::string_view kLocalBoardName = "DOS";

constexpr int kMissingFileWaitSeconds = 2;
constexpr int kConfirmationWaitSeconds = 1;
constexpr std::uint8_t kAllInterruptsOff = 0;

std::optional<DropFileLayout> layoutFor(const DoorSession& session) {
  if (session.wwivOption || session.vbbsOption) return kChainLayout;
  if (session.qbbsOption) return kDoorInfoLayout;
  if (session.door32Option) return kDoor32Layout;
  if (session.doorSysOption) return kDoorSysLayout;
  return std::nullopt;
}

std::filesystem::path locateDropFile(const DropFileLocation& location, std::string_view name) {
  if (location.explicitFile) return *location.explicitFile;
  return platform::resolveFileName(location.directory, name);
}

[[noreturn]] void reportMissing(DoorContext& door, const std::string& shown) {
  door.devices.screen.writeLine("Missing " + printableText(shown) + ".");
  door.devices.speaker.beep();
  door.devices.waiter.waitSecondsOrLocalKey(kMissingFileWaitSeconds);
  endProgram(door);
}

// A drop file of no bytes says nothing about a caller: it is removed and the program
// ends, as when there is none. Anything but a plain file (a directory, a fifo, a link)
// is not the board's drop file and is left where it is.
[[noreturn]] void reportMissingDropFile(DoorContext& door, const std::filesystem::path& path) {
  platform::removeEmptyRegularFile(path);
  reportMissing(door, path.filename().string());
}

// Line 15 gives the rights of the console to a local call: only a plain 0 is one, and
// a line that is no number at all is refused rather than taken for 0.
bool chainCallIsRemote(const DropFileLines& lines) {
  std::string_view text = lines.trimmed(kChainRemoteLine);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (!beginsWithDecimalNumber(text)) {
    lines.fail(kChainRemoteLine,
               lines.quoted(kChainRemoteLine) + " is not 0 (a local call) or 1 (a remote call).");
  }
  return lines.number(kChainRemoteLine) != 0.0;
}

void convertChainFile(DoorSession& session, const DropFileLines& lines) {
  setUserNumber(session, lines, kChainUserNumberLine);
  session.userName = dropFileText(lines.text(kChainUserNameLine), session.utf8Option);
  bool remote = chainCallIsRemote(lines);
  session.minutesAllowed = lines.clamped(kChainSecondsLeftLine, kSecondsPerMinute);
  session.comPort = remote ? lines.rounded(kChainComPortLine) : std::int16_t{0};
  session.boardName = dropFileText(lines.text(kChainBoardNameLine), session.utf8Option);
  session.localMode = !remote;
  session.uartBase = uart::comPortBase(session.comPort);
  if (remote && session.uartBase == 0) {
    // The line is standard input and output with -STDIO, whatever port the file names;
    // without it there is no port to talk to, and a base of 0 must never be addressed.
    if (!session.stdioOption) {
      lines.fail(kChainComPortLine,
                 "port " + std::to_string(session.comPort) +
                     " is not COM1 to COM4 for a remote call; start the door with -STDIO when "
                     "the caller is on standard input and output.");
    }
    session.uartBase = uart::kCom1Base;
  }
}

// Only COM0 is the console's own call. Any other port is a caller: on standard input
// and output with -STDIO, else on COM1 to COM4; a port the door cannot reach is refused.
void convertDoorInfoPort(DoorSession& session, const DropFileLines& lines) {
  const std::optional<int> port = comPortNumber(lines.text(kDoorInfoPortLine));
  session.localMode = port == 0;
  if (session.localMode) {
    session.comPort = 0;
    session.uartBase = 0;
    return;
  }
  const bool reachable = port && *port >= 1 && *port <= static_cast<int>(uart::kComBases.size());
  if (!reachable && !session.stdioOption) {
    lines.fail(kDoorInfoPortLine,
               lines.quoted(kDoorInfoPortLine) +
                   " is not COM0 (a local call) or COM1 to COM4; start the door with -STDIO "
                   "when the caller is on standard input and output.");
  }
  session.comPort = reachable ? static_cast<std::int16_t>(*port) : std::int16_t{1};
  session.uartBase = uart::comPortBase(session.comPort);
}

// Boards that know one user name write it as both names; a one-word name has an empty
// last name. Either way the caller is that one word.
std::string doorInfoUserName(std::string_view firstName, std::string_view lastName, bool utf8) {
  firstName = withoutBlanksAround(firstName);
  lastName = withoutBlanksAround(lastName);
  if (lastName.empty() || upperCaseText(firstName) == upperCaseText(lastName)) {
    return dropFileText(firstName, utf8);
  }
  if (firstName.empty()) return dropFileText(lastName, utf8);
  return dropFileText(std::string(firstName) + " " + std::string(lastName), utf8);
}

void convertDoorInfoFile(DoorSession& session, const DropFileLines& lines,
                         const UserNumberLookup& lookupUserNumber) {
  session.boardName = dropFileText(lines.text(kDoorInfoBoardNameLine), session.utf8Option);
  convertDoorInfoPort(session, lines);
  session.userName = doorInfoUserName(lines.text(kDoorInfoFirstNameLine),
                                      lines.text(kDoorInfoLastNameLine), session.utf8Option);
  session.minutesAllowed = lines.clamped(kDoorInfoMinutesLine);
  // The board gives no user number here: the caller is known by name, and the number
  // shown is the score file's for that name until the game is recorded.
  session.knownByName = true;
  session.userNumber = lookupUserNumber(session.userName);
}

void setUpLocalSession(DoorSession& session) {
  session.userName = kLocalUserName;
  session.userNumber = kLocalUserNumber;
  // The number is the door's own, not a board's: recorded by it, the sysop's games would
  // land in the record of whichever caller has number 1.
  session.knownByName = true;
  session.minutesAllowed = kLocalMinutes;
  session.boardName = kLocalBoardName;
  session.comPort = 0;
  session.uartBase = 0;
  session.localMode = true;
}

void confirmMode(DoorContext& door, DropFileKind kind) {
  platform::LocalScreen& screen = door.devices.screen;
  if (kind == DropFileKind::DoorInfo) {
    screen.writeLine("QBBS/RBBS Mode Confirmed.");
    return;
  }
  if (kind == DropFileKind::Door32) {
    screen.writeLine("DOOR32.SYS Mode Confirmed.");
    return;
  }
  if (kind == DropFileKind::DoorSys) {
    screen.writeLine("DOOR.SYS Mode Confirmed.");
    return;
  }
  if (door.session.wwivOption) screen.writeLine("WWIV Mode Confirmed.");
  if (door.session.vbbsOption) screen.writeLine("VBBS Mode Confirmed.");
}

// A drop file that is there but out of reach stops the program with the reason.
void failIfUnexaminable(DoorContext& door, const std::filesystem::path& path) {
  if (std::optional<std::string> problem = platform::whyNotExaminable(path)) {
    door.devices.process.fail("Cannot read the drop file " +
                              printableText(path.lexically_normal().string()) + ": " + *problem +
                              ".");
  }
}

// The same file reached through another path (a link, "..", the directory or the file
// named) is the same node.
std::filesystem::path canonicalPath(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::absolute(path, error) : canonical;
}

void readCaller(DoorContext& door, const DropFileLocation& location, const DropFileLayout& layout,
                const UserNumberLookup& lookupUserNumber) {
  // Out of reach is the sysop's to fix, not missing, whether it is the node named on the
  // command line or the drop file in it.
  if (location.unreachableArgument) failIfUnexaminable(door, *location.unreachableArgument);
  // A node named on the command line that is not there is not this directory's node.
  if (location.missingArgument) reportMissing(door, location.missingArgument->string());
  std::filesystem::path path = locateDropFile(location, layout.fileName);
  failIfUnexaminable(door, path);
  if (platform::fileLength(path) == 0) {
    reportMissingDropFile(door, path);
  }
  DropFileLines lines = readDropFile(door, path, layout.linesNeeded, layout.linesKept);
  switch (layout.kind) {
    case DropFileKind::Chain:
      convertChainFile(door.session, lines);
      break;
    case DropFileKind::DoorInfo:
      convertDoorInfoFile(door.session, lines, lookupUserNumber);
      break;
    case DropFileKind::Door32:
      convertDoor32File(door.session, lines);
      break;
    case DropFileKind::DoorSys:
      convertDoorSysFile(door.session, lines);
      break;
  }
  // Shown until the game is recorded: the number of the record the name has.
  if (door.session.numberDidNotFit) {
    door.session.userNumber = lookupUserNumber(door.session.userName);
  }
  door.session.dropFile = canonicalPath(path);
}

}  // namespace

void loadDropFile(DoorContext& door, const DropFileLocation& location,
                  const UserNumberLookup& lookupUserNumber, const CallerKnown& callerKnown) {
  std::optional<DropFileLayout> layout = layoutFor(door.session);
  if (layout) {
    readCaller(door, location, *layout, lookupUserNumber);
  } else {
    setUpLocalSession(door.session);
  }
  callerKnown(door.session);

  if (layout) confirmMode(door, layout->kind);
  if (door.session.uartBase != 0) {
    door.devices.port.writePort(door.session.uartBase + uart::kInterruptEnable, kAllInterruptsOff);
  }
  if (door.session.localMode) door.devices.screen.writeLine("Running in LOCAL Mode.");
  door.devices.waiter.waitSecondsOrLocalKey(kConfirmationWaitSeconds);
}

}  // namespace gax::door

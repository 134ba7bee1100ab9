// CPU and wake-ups that gax costs while it waits for a key at its menu, against a bare
// loop around a 10 ms poll(): (a) the bare loop, (b) gax in a local session under a
// pty, (c) gax with the caller on a second pty named by GAX_COM1, (d) gax with the
// caller on an inherited socket (GAX_COM1=fd:3). A wait that sees nothing sleeps until
// something is due, so gax may take at most a tenth of the bare loop's CPU and wake at
// most once a second. The four run on one core and take turns waiting alone, in slices
// spread over the whole run; each is measured from outside in the same way, from
// /proc/<pid>/stat (utime + stime, in clock ticks), /proc/<pid>/schedstat (time on the
// CPU in nanoseconds, the finer of the two) and /proc/<pid>/status (voluntary context
// switches: the times it went to sleep, one per wake-up).
//
//   idle_cpu_bench [--seconds=N] [--gax=PATH]

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultSeconds = 10;
constexpr int kBarePollMilliseconds = 10;
constexpr double kTargetRatio = 0.1;
constexpr double kTargetWakeupsPerSecond = 1.0;
// The descriptor the socket's end is handed to gax on.
constexpr int kInheritedSocket = 3;
// Each process waits alone for a slice of the span in each of these rounds.
constexpr int kRounds = 10;
constexpr std::chrono::milliseconds kResumeSettle{50};
constexpr std::chrono::seconds kStartDeadline{30};
constexpr std::chrono::seconds kExitDeadline{10};
constexpr std::string_view kMenuPrompt = "Select [";
constexpr int kTerminalRows = 25;
constexpr int kTerminalColumns = 80;
constexpr int kStatUtimeField = 14;  // 1-based fields of /proc/<pid>/stat
constexpr int kStatStimeField = 15;

// A remote WWIV caller on COM1 with 90 minutes.
constexpr std::string_view kChainText =
    "12\nDark Knight\nBruce Wayne\n\n35\nM\n0\n12/21/26\n80\n25\n100\n0\n0\n1\n1\n5430\n"
    "/tmp/\n/tmp/\nnode.log\n38400\n1\nGotham City BBS\nThe Sysop\n0\n0\n0\n0\n0\n0\n8N1\n";

struct CpuReading {
  double statSeconds = 0;       // utime + stime
  double scheduledSeconds = 0;  // schedstat
  double voluntarySwitches = 0;
  Clock::time_point at{};
};

struct Figure {
  std::string name;
  double wallSeconds = 0;
  double statSeconds = 0;
  double scheduledSeconds = 0;
  double voluntarySwitches = 0;
  double share() const { return scheduledSeconds / wallSeconds; }
  double statShare() const { return statSeconds / wallSeconds; }
  double wakeupsPerSecond() const { return voluntarySwitches / wallSeconds; }
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CpuReading readCpu(pid_t pid) {
  CpuReading reading;
  reading.at = Clock::now();
  std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold blanks: count fields after it.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  constexpr int kFieldsBeforeState = 2;  // pid and (comm) were cut off
  if (values.size() > kStatStimeField - kFieldsBeforeState) {
    double ticks = std::stod(values[kStatUtimeField - kFieldsBeforeState - 1]) +
                   std::stod(values[kStatStimeField - kFieldsBeforeState - 1]);
    reading.statSeconds = ticks / static_cast<double>(ticksPerSecond);
  }
  std::istringstream schedule(readWhole("/proc/" + std::to_string(pid) + "/schedstat"));
  double nanoseconds = 0;
  if (schedule >> nanoseconds) reading.scheduledSeconds = nanoseconds / 1e9;
  std::istringstream status(readWhole("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    constexpr std::string_view kVoluntary = "voluntary_ctxt_switches:";
    if (line.starts_with(kVoluntary))
      reading.voluntarySwitches = std::stod(line.substr(kVoluntary.size()));
  }
  return reading;
}

void add(Figure& total, const Figure& part) {
  total.wallSeconds += part.wallSeconds;
  total.statSeconds += part.statSeconds;
  total.scheduledSeconds += part.scheduledSeconds;
  total.voluntarySwitches += part.voluntarySwitches;
}

Figure difference(std::string name, const CpuReading& before, const CpuReading& after) {
  return {std::move(name), std::chrono::duration<double>(after.at - before.at).count(),
          after.statSeconds - before.statSeconds, after.scheduledSeconds - before.scheduledSeconds,
          after.voluntarySwitches - before.voluntarySwitches};
}

// The master of a fresh pty of 80 x 25; its slave is opened by the child only.
struct Pty {
  int master = -1;
  std::string slave;
};

std::optional<Pty> openPty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, 128> name{};
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 ||
      ptsname_r(pty.master, name.data(), name.size()) != 0) {
    return std::nullopt;
  }
  pty.slave = name.data();
  winsize size{};
  size.ws_row = kTerminalRows;
  size.ws_col = kTerminalColumns;
  ioctl(pty.master, TIOCSWINSZ, &size);
  return pty;
}

// `inherited`, when given, is handed to the program as descriptor kInheritedSocket.
pid_t spawnOnTerminal(std::vector<std::string> command, const std::string& terminal,
                      const std::string& directory, std::vector<std::string> environment,
                      int inherited = -1) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setsid();
  int descriptor = open(terminal.c_str(), O_RDWR);
  ioctl(descriptor, TIOCSCTTY, 0);
  for (int standard = 0; standard <= 2; ++standard) dup2(descriptor, standard);
  if (inherited >= 0) dup2(inherited, kInheritedSocket);
  close_range(inherited >= 0 ? kInheritedSocket + 1 : kInheritedSocket, ~0U, 0);
  if (chdir(directory.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Reads what arrives on the masters until `until` (or the text, when one is given,
// has arrived on `watched`).
bool drain(const std::vector<int>& masters, Clock::time_point until, int watched = -1,
           std::string_view text = {}) {
  std::string seen;
  while (Clock::now() < until) {
    std::vector<pollfd> waits;
    for (int master : masters) waits.push_back({master, POLLIN, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    poll(waits.data(), waits.size(), static_cast<int>(left.count()) + 1);
    for (const pollfd& wait : waits) {
      if ((wait.revents & POLLIN) == 0) continue;
      std::array<char, 4096> chunk{};
      ssize_t count = read(wait.fd, chunk.data(), chunk.size());
      if (count > 0 && wait.fd == watched)
        seen.append(chunk.data(), static_cast<std::size_t>(count));
    }
    if (!text.empty() && seen.find(text) != std::string::npos) return true;
  }
  return text.empty();
}

void endChild(pid_t pid, const std::vector<int>& masters, int keyboard) {
  if (keyboard >= 0) {
    [[maybe_unused]] ssize_t written = write(keyboard, "q", 1);
    const auto deadline = Clock::now() + kExitDeadline;
    while (Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
      drain(masters, Clock::now() + std::chrono::milliseconds(50));
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A process being measured, with the pty masters the harness must keep reading.
struct Subject {
  std::string name;
  pid_t pid = -1;
  std::vector<int> masters;
  int keyboard = -1;  // where "q" ends it; -1 for the bare loop
  std::filesystem::path directory;
};

std::optional<Subject> startBarePoll() {
  std::array<int, 2> pipeEnds{};
  if (pipe(pipeEnds.data()) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd never{pipeEnds[0], POLLIN, 0};
    for (;;) poll(&never, 1, kBarePollMilliseconds);
  }
  return Subject{"a) bare poll(10 ms) loop", pid, {}, -1, {}};
}

std::vector<std::string> gaxEnvironment(const std::filesystem::path& directory) {
  return {"PATH=/usr/bin:/bin", "HOME=" + directory.string(), "TERM=xterm", "LANG=C.UTF-8"};
}

enum class Caller { None, Pty, Socket };

// Starts gax and waits until it waits at its menu.
std::optional<Subject> startGax(const std::string& name, const std::string& gax, Caller caller) {
  std::string pattern = (std::filesystem::temp_directory_path() / "gax-idle-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const std::filesystem::path directory = pattern;
  std::optional<Pty> local = openPty();
  std::optional<Pty> line = caller == Caller::Pty ? openPty() : std::nullopt;
  std::array<int, 2> socketEnds{-1, -1};
  if (caller == Caller::Socket &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds.data()) != 0) {
    return std::nullopt;
  }
  if (!local || (caller == Caller::Pty && !line)) return std::nullopt;
  std::vector<std::string> environment = gaxEnvironment(directory);
  std::vector<int> masters{local->master};
  int promptSide = local->master;
  if (caller != Caller::None) std::ofstream(directory / "CHAIN.TXT") << kChainText;
  if (caller == Caller::Pty) {
    environment.push_back("GAX_COM1=" + line->slave);
    promptSide = line->master;
  } else if (caller == Caller::Socket) {
    environment.push_back("GAX_COM1=fd:" + std::to_string(kInheritedSocket));
    promptSide = socketEnds[0];
  }
  if (promptSide != local->master) masters.push_back(promptSide);
  // The local session takes no options; the remote one reads CHAIN.TXT.
  std::vector<std::string> command{gax};
  if (caller != Caller::None) command.push_back("-WWIV");
  pid_t pid = spawnOnTerminal(command, local->slave, directory, environment, socketEnds[1]);
  if (socketEnds[1] >= 0) close(socketEnds[1]);
  Subject subject{name, pid, masters, promptSide, directory};
  if (!drain(masters, Clock::now() + kStartDeadline, promptSide, kMenuPrompt)) {
    std::cerr << name << ": gax did not reach its menu\n";
    endChild(pid, masters, promptSide);
    return std::nullopt;
  }
  return subject;
}

void stop(const Subject& subject) {
  if (subject.keyboard >= 0) {
    endChild(subject.pid, subject.masters, subject.keyboard);
  } else {
    kill(subject.pid, SIGKILL);
    waitpid(subject.pid, nullptr, 0);
  }
  for (int master : subject.masters) close(master);
  std::error_code ignored;
  if (!subject.directory.empty()) std::filesystem::remove_all(subject.directory, ignored);
}

// All three are measured over the same span, in turns of short slices, so that the
// machine's state (its clock speed, its idle states, other load) weighs on each alike.
std::optional<std::vector<Figure>> measureTogether(const std::string& gax,
                                                   std::chrono::seconds span) {
  std::vector<Subject> subjects;
  auto started = [&subjects](std::optional<Subject> subject) {
    if (subject) subjects.push_back(std::move(*subject));
    return subject.has_value();
  };
  bool ready = started(startBarePoll()) &&
               started(startGax("b) gax at the menu, local session", gax, Caller::None)) &&
               started(startGax("c) gax at the menu, caller on GAX_COM1 pty", gax, Caller::Pty)) &&
               started(startGax("d) gax at the menu, caller on a socket", gax, Caller::Socket));
  std::optional<std::vector<Figure>> figures;
  if (ready) {
    std::vector<int> masters;
    for (const Subject& subject : subjects) {
      masters.insert(masters.end(), subject.masters.begin(), subject.masters.end());
    }
    // Let the menus' last output settle before measuring the waits alone.
    drain(masters, Clock::now() + std::chrono::milliseconds(200));
    // Taking turns in short slices, each alone on the core while the others are
    // stopped: waking in the same ticks on one core, they would pay for each other's
    // switches.
    for (const Subject& subject : subjects) kill(subject.pid, SIGSTOP);
    figures.emplace();
    for (const Subject& subject : subjects) figures->push_back(Figure{subject.name});
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(span) / kRounds;
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t index = 0; index < subjects.size(); ++index) {
        kill(subjects[index].pid, SIGCONT);
        drain(masters, Clock::now() + kResumeSettle);
        const CpuReading before = readCpu(subjects[index].pid);
        drain(masters, Clock::now() + slice);
        add((*figures)[index], difference({}, before, readCpu(subjects[index].pid)));
        kill(subjects[index].pid, SIGSTOP);
      }
    }
  }
  for (const Subject& subject : subjects) kill(subject.pid, SIGCONT);
  for (const Subject& subject : subjects) stop(subject);
  return figures;
}

std::string defaultGaxPath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "gax").string();
}

void print(const Figure& figure) {
  std::printf(
      "%-42s wall %6.2f s  cpu %8.3f ms (%6.4f %%)  stat ticks %6.2f ms  wake-ups %7.2f/s\n",
      figure.name.c_str(), figure.wallSeconds, figure.scheduledSeconds * 1e3, figure.share() * 100,
      figure.statSeconds * 1e3, figure.wakeupsPerSecond());
}

void printRatio(const char* label, const Figure& measured, const Figure& reference) {
  double ratio = measured.share() / reference.share();
  std::printf(
      "%-42s cpu ratio %7.4f (target at most %.2f: %s)  wake-ups %.2f/s (at most %.0f: %s)\n",
      label, ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "NOT met",
      measured.wakeupsPerSecond(), kTargetWakeupsPerSecond,
      measured.wakeupsPerSecond() <= kTargetWakeupsPerSecond ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = kDefaultSeconds;
  std::string gax = defaultGaxPath();
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--seconds=")) seconds = std::atoi(argv[i] + 10);
    // Each child changes to a directory of its own before it starts gax: a relative
    // path must be made absolute here.
    if (argument.starts_with("--gax="))
      gax = std::filesystem::absolute(argument.substr(6)).string();
  }
  signal(SIGPIPE, SIG_IGN);
  // All three on one core, which the children inherit: cores of one machine sleep and
  // wake at different costs, and that difference is larger than the one measured. The
  // last core allowed is the one least likely to serve the machine's interrupts.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) last = cpu;
    }
    cpu_set_t oneCore;
    CPU_ZERO(&oneCore);
    CPU_SET(last, &oneCore);
    sched_setaffinity(0, sizeof oneCore, &oneCore);
  }
  const std::chrono::seconds span(seconds);
  std::optional<std::vector<Figure>> figures = measureTogether(gax, span);
  if (!figures) {
    std::cerr << "a measurement failed (gax at " << gax << ")\n";
    return 1;
  }
  for (const Figure& figure : *figures) print(figure);
  printRatio("b/a", (*figures)[1], (*figures)[0]);
  printRatio("c/a", (*figures)[2], (*figures)[0]);
  printRatio("d/a", (*figures)[3], (*figures)[0]);
  return 0;
}

#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace gax::frontend {

// What a command that runs instead of a session (--help, --who, --bulletin, the league's
// commands) has to show, and its exit status. The program ends every such command the
// same way: the pieces go out in the order they came, and standard output that cannot
// be written makes the exit status a failure, with a message that names `outputName`.
struct CommandRun {
  enum class Stream { Out, Error };
  struct Piece {
    Stream stream;
    std::string text;  // with its line ends
  };

  explicit CommandRun(std::string shownAs) : outputName(std::move(shownAs)) {}
  void out(std::string text) { pieces.push_back({Stream::Out, std::move(text)}); }
  void error(std::string text) { pieces.push_back({Stream::Error, std::move(text)}); }

  std::string outputName;  // "the bulletin"
  std::vector<Piece> pieces;
  int exitStatus = EXIT_SUCCESS;
};

}  // namespace gax::frontend

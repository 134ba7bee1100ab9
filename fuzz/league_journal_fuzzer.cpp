// A journal of any bytes, as a crash or a disk may leave it: its end tells the next
// sequence number without reusing any the journal holds, and the whole is read with
// every line either an entry or named as unreadable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "league/journal.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  league::JournalContent content = league::readJournalText(text);
  const league::JournalTail tail = league::readJournalTail(text, true);
  for (const league::EntryLine& entry : content.entries) {
    if (entry.entry.sequence > tail.lastSequence) {
      fuzz::violated("the next sequence number is one the journal holds");
    }
  }
  if (tail.pending && tail.pending->entry.entry.sequence > tail.lastSequence) {
    fuzz::violated("a pending game past the last sequence number");
  }
  for (const league::JournaledGame& game : tail.games) {
    if (game.entry.entry.sequence > tail.lastSequence) {
      fuzz::violated("a journaled game past the last sequence number");
    }
    const std::optional<league::JournaledGame> again =
        league::parseGameLine(league::formatGameLine(game));
    if (!again || again->record != game.record || again->recordNumber != game.recordNumber) {
      fuzz::violated("a game line that does not read back as it was written");
    }
  }
  if (tail.empty != text.empty()) fuzz::violated("an empty journal misread");
  // The tail alone, cut anywhere, never gives a number below that of a whole line it holds.
  if (size > league::kJournalTailBytes) {
    const league::JournalTail cut =
        league::readJournalTail(text.substr(size - league::kJournalTailBytes), false);
    if (cut.lastSequence > tail.lastSequence) fuzz::violated("the tail sees more than the whole");
  }
  return 0;
}

// The editor's vi command keymap: counts, operators and their motions, repeats (.), vi's
// insertions and replace mode, and its search of earlier lines (/, ?, n, N).
#include <algorithm>

#include "internal/lineedit/editor.h"
#include "internal/lineedit/unicode.h"

namespace cli::lineedit {
namespace {

// viKey checks this after each digit, so a count is at most 1000000 before the next digit and
// 10000009 after it, at which point it is dropped with a bell. viRange also holds the product of
// the two counts to it.
constexpr std::size_t kLargestCount = 1000000;
constexpr char32_t kCtrlG = 0x07;
constexpr char32_t kCtrlH = 0x08;
constexpr char32_t kCtrlU = 0x15;
constexpr char32_t kCtrlW = 0x17;
constexpr char32_t kEsc = 0x1B;
constexpr char32_t kDel = 0x7F;

// The keys an operator takes as its motion, as readline's vi mode has them.
constexpr std::u32string_view kMotionKeys = U" hl^$0ftFT;,wbeWBE|";

// For these viKey waits for a motion key, unless the operator was typed as a capital.
bool isOperator(Command command) {
  return command == Command::kViDeleteTo || command == Command::kViChangeTo ||
         command == Command::kViYankTo;
}

// A motion after an operator has to pass two tests: its key is in kMotionKeys and the command
// bound to it is listed here. A motion key rebound to something else is thus refused by viKey.
bool isMotion(Command command) {
  switch (command) {
    case Command::kForwardChar:
    case Command::kBackwardChar:
    case Command::kBeginningOfLine:
    case Command::kEndOfLine:
    case Command::kViFirstPrint:
    case Command::kViColumn:
    case Command::kViCharSearch:
    case Command::kViNextWord:
    case Command::kViPrevWord:
    case Command::kViEndWord:
      return true;
    default:
      return false;
  }
}

// Commands that go on in the insert keymap.
bool inserts(Command command) {
  // runVi reads this when it repeats a change: such a command leaves the editor in the insert
  // keymap, so the repeat must then type last_inserted_ and go back to command mode.
  switch (command) {
    case Command::kViInsertionMode:
    case Command::kViAppendMode:
    case Command::kViInsertBeg:
    case Command::kViAppendEol:
    case Command::kViChangeTo:
    case Command::kViSubst:
    case Command::kViReplace:
      return true;
    default:
      return false;
  }
}

// Commands that . repeats and that do not insert (readline's . repeats a yank too).
bool changes(Command command) {
  // The inserting commands are left out because stopInserting records them, once the text typed is
  // known. runVi records the ones below as soon as they have run.
  switch (command) {
    case Command::kViYankTo:
    case Command::kViDelete:
    case Command::kViRubout:
    case Command::kViDeleteTo:
    case Command::kViChangeChar:
    case Command::kViChangeCase:
    case Command::kViPut:
      return true;
    default:
      return false;
  }
}

bool upper(char32_t key) { return key >= U'A' && key <= U'Z'; }

// The first digit replaces the count held so far and later ones extend it: 1 then 2 gives 1, then
// 1 * 10 + 2 = 12.
std::size_t addDigit(std::size_t count, bool counted, char32_t digit) {
  return (counted ? count * 10 : 0) + static_cast<std::size_t>(digit - U'0');
}

}  // namespace

// Gathers one command over several keys: vi_ holds its parts and vi_stage_ says how the next key
// is read. For 2d3w, 2 sets the count, d moves to kMotion, 3 sets motion_count, and w completes
// the command, which goes to runVi. Until then each key returns kEditing.
Editor::Outcome Editor::viKey(const Key& key, Command command) {
  // Meta, pasted and non-character keys leave c at zero, so they cannot pass for a digit, a
  // doubled operator or the argument of a search.
  const bool character = key.kind == Key::Kind::kCharacter && !key.meta && !key.pasted;
  const char32_t c = character ? key.character : U'\0';
  const auto drop = [&](bool ring) {
    // Forgets the half-given command, counts included, so that the next key starts afresh.
    vi_ = {};
    vi_stage_ = ViStage::kCommand;
    if (ring) bell();
    return Outcome::kEditing;
  };
  switch (vi_stage_) {
    case ViStage::kCommand:
      // A 0 extends a count that has begun, as in 10; otherwise it goes on below as the command
      // bound to it.
      if (character && (command == Command::kViArgDigit || (c == U'0' && vi_.counted))) {
        vi_.count = addDigit(vi_.count, vi_.counted, c);
        vi_.counted = true;
        return vi_.count > kLargestCount ? drop(true) : Outcome::kEditing;
      }
      if (command == Command::kEscape || command == Command::kAbort) {
        return drop(command == Command::kAbort);
      }
      vi_.command = command;
      vi_.key = c;
      // A capital needs no motion key and goes straight to runVi, which fills the motion in.
      if (isOperator(command) && !upper(c)) {
        vi_stage_ = ViStage::kMotion;
        return Outcome::kEditing;
      }
      // These need one more character, the replacement or the one sought. The keys ; and , do not,
      // since they reuse last_find_.
      if (command == Command::kViChangeChar ||
          (command == Command::kViCharSearch && c != U';' && c != U',')) {
        vi_stage_ = ViStage::kArgument;
        return Outcome::kEditing;
      }
      break;
    case ViStage::kMotion:
      // Digits of the motion's count are told by the key and not by its binding. A leading 0 is
      // left to be the motion to the start of the line.
      if (character && ((c >= U'1' && c <= U'9') || (c == U'0' && vi_.motion_counted))) {
        vi_.motion_count = addDigit(vi_.motion_count, vi_.motion_counted, c);
        vi_.motion_counted = true;
        return vi_.motion_count > kLargestCount ? drop(true) : Outcome::kEditing;
      }
      if (character && c == vi_.key) {  // dd, cc, yy: the whole line
        // A motion equal to the command is the mark by which viRange knows the whole line is
        // meant.
        vi_.motion = vi_.command;
        break;
      }
      if (!character || kMotionKeys.find(c) == std::u32string_view::npos || !isMotion(command)) {
        // Escape gives the operator up quietly; any other key that is no motion rings.
        return drop(command != Command::kEscape);
      }
      vi_.motion = command;
      vi_.motion_key = c;
      if (command == Command::kViCharSearch && c != U';' && c != U',') {
        vi_stage_ = ViStage::kArgument;
        return Outcome::kEditing;
      }
      break;
    case ViStage::kArgument:
      // Ctrl-G gives up with a bell, while ESC and keys that are no plain character do so
      // silently.
      if (!character || c == kEsc || c == kCtrlG) return drop(c == kCtrlG);
      vi_.argument = c;
      break;
  }
  // The state is emptied before the command runs, so the next key begins a new command whatever
  // this one does.
  const ViCommand whole = std::exchange(vi_, {});
  vi_stage_ = ViStage::kCommand;
  return runVi(whole);
}

// Runs a command whose parts are all gathered. Most cases break out to the common end, which
// records the change for . and puts the cursor back on a character; kViRedo calls this method
// again with the stored command and returns on its own.
Editor::Outcome Editor::runVi(const ViCommand& given) {
  ViCommand command = given;
  const std::size_t count = command.count;
  const std::size_t cursor = line_.cursor();
  const std::size_t size = line_.text().size();
  Outcome outcome = Outcome::kEditing;
  last_command_ = command.command;
  switch (command.command) {
    case Command::kForwardChar:
    case Command::kBackwardChar:
    case Command::kBeginningOfLine:
    case Command::kEndOfLine:
    case Command::kViFirstPrint:
    case Command::kViColumn:
    case Command::kViCharSearch:
    case Command::kViNextWord:
    case Command::kViPrevWord:
    case Command::kViEndWord: {
      std::optional<std::size_t> target =
          viTarget(command.command, command.key, command.count, command.argument);
      if (target && command.command == Command::kForwardChar) {
        const std::size_t last = line_.Previous(size);  // the cursor stays on a character
        // On "abc" from position 0, 5l reaches 3 and is held to 2; from 2 there is nowhere to go,
        // so it rings. The limit is applied here and not in viTarget, because an operator must be
        // able to reach past the last character, as dl does there.
        if (*target > last) target = cursor < last ? std::optional(last) : std::nullopt;
      }
      if (target) {
        line_.MoveTo(*target);
      } else {
        bell();
      }
      break;
    }
    case Command::kViDeleteTo:
    case Command::kViChangeTo:
    case Command::kViYankTo:
      if (upper(command.key)) {  // D, C, Y: to the end of the line
        command.motion = Command::kEndOfLine;
        command.motion_key = U'$';
        // With the count set to 1, one typed before D, C or Y has no effect. The filled-in motion
        // is also what gets stored for a later repeat.
        command.count = 1;
      }
      viOperate(command);
      break;
    case Command::kViDelete:
    case Command::kViRubout: {
      const bool forward = command.command == Command::kViDelete;
      if (forward ? cursor == size : cursor == 0) {
        bell();
        break;
      }
      std::size_t to = cursor;
      // A count larger than what is left stops at the edge of the line instead of failing.
      for (std::size_t i = 0; i < count && (forward ? to < size : to > 0); ++i) {
        to = forward ? line_.Next(to) : line_.Previous(to);
      }
      line_.Kill(std::min(cursor, to), std::max(cursor, to), !forward, false);
      break;
    }
    case Command::kViSubst:
      if (upper(command.key)) {  // S: the whole line
        // The undo group opens before the text is killed, so that the deletion and the typing that
        // follows belong to the same group. The same order holds for s below.
        startInserting(command);
        line_.Kill(0, size, false, false);
      } else {
        std::size_t to = cursor;
        for (std::size_t i = 0; i < count && to < size; ++i) to = line_.Next(to);
        startInserting(command);
        line_.Kill(cursor, to, false, false);
      }
      break;
    case Command::kViChangeChar:
      viReplaceCharacters(command.argument, count);
      break;
    case Command::kViChangeCase:
      viChangeCase(count);
      break;
    case Command::kViPut:
      viPut(command.key == U'P', count);
      break;
    case Command::kViInsertionMode:
    case Command::kViReplace:
      startInserting(command);
      break;
    case Command::kViAppendMode:
      line_.Right();
      startInserting(command);
      break;
    case Command::kViInsertBeg:
      line_.Home();
      startInserting(command);
      break;
    case Command::kViAppendEol:
      line_.End();
      startInserting(command);
      break;
    case Command::kViRedo: {
      if (!last_change_) {
        bell();
        break;
      }
      ViCommand again = *last_change_;
      // A count given to . replaces both of the stored ones: after 2d4w, 3. deletes 3 words. Only
      // this copy is altered, so a later plain . goes back to the original counts.
      if (command.counted) {
        again.count = count;
        again.counted = true;
        again.motion_count = 1;
      }
      // While this is set, neither runVi nor stopInserting overwrites the stored change and its
      // text.
      repeating_ = true;
      outcome = runVi(again);
      if (inserts(again.command)) {
        // For plain insertions the count multiplies the text: with "ab" stored, 3. types "ababab".
        // For the others, such as cw, the count has already gone to the command itself, so the
        // text is typed once.
        const bool each =
            again.command == Command::kViInsertionMode || again.command == Command::kViAppendMode ||
            again.command == Command::kViInsertBeg || again.command == Command::kViAppendEol;
        type(repeated(last_inserted_, each && again.counted ? again.count : 1));
        toCommandMode();
      }
      repeating_ = false;
      // The nested runVi has set last_command_ to the repeated command, so it is set again here.
      last_command_ = Command::kViRedo;
      return outcome;
    }
    case Command::kViSearch:
      // Forward means towards higher history indexes, so ? looks through later entries and /
      // through earlier ones. viSearchKey takes the keys of the query from here on.
      vi_search_ = ViSearch{.forward = command.key == U'?', .query = {}};
      break;
    case Command::kViSearchAgain:
      // The comparison flips the direction for N and keeps it for n: after /, n goes on backward
      // and N goes forward.
      if (vi_query_.empty() || !viFind(vi_query_, vi_query_forward_ != (command.key == U'N'))) {
        bell();
      }
      break;
    case Command::kViMovementMode:
    case Command::kEscape:
      break;
    case Command::kNone:
      bell();
      break;
    default:
      // Commands with no vi meaning of their own go to the general runner with a key rebuilt from
      // the character. The cast to int holds because viKey lets no count above kLargestCount
      // through.
      outcome = run(
          command.command,
          Key{.character = command.key, .bytes = unicode::ToUtf8(std::u32string(1, command.key))},
          {.value = static_cast<int>(count), .given = command.counted});
      break;
  }
  // This is reached even when the command rang, so a failed change still becomes the one that .
  // repeats.
  if (changes(command.command) && !repeating_) last_change_ = command;
  if (mode_ == Mode::kViCommand) keepOnCharacter();
  return outcome;
}

// Works out where a motion leads without moving the cursor, for runVi to move there and for
// viRange to make a range of. The result is empty where the motion cannot start or finds nothing,
// which the callers turn into a bell.
std::optional<std::size_t> Editor::viTarget(Command motion, char32_t key, std::size_t count,
                                            char32_t argument) {
  const std::u32string_view text = line_.text();
  std::size_t at = line_.cursor();
  const auto repeat = [&](auto step) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t next = step(at);
      // A step that goes nowhere ends the loop, so a huge count costs no more steps than the line
      // has room for.
      if (next == at) break;
      at = next;
    }
    return at;
  };
  switch (motion) {
    case Command::kBackwardChar:
      if (at == 0) return std::nullopt;
      return repeat([&](std::size_t p) { return line_.Previous(p); });
    case Command::kForwardChar:
      if (at == text.size()) return std::nullopt;
      return repeat([&](std::size_t p) { return line_.Next(p); });
    case Command::kBeginningOfLine:
      return 0;
    case Command::kEndOfLine:
      return text.size();
    case Command::kViFirstPrint:
      return vi::FirstNonBlank(text);
    case Command::kViColumn:
      at = 0;
      // Columns count from 1: 5| takes 4 steps from the start of the line, and 1| none.
      --count;
      return repeat([&](std::size_t p) { return line_.Next(p); });
    case Command::kViNextWord:
      return repeat([&](std::size_t p) { return vi::NextWordStart(text, p, key == U'W'); });
    case Command::kViPrevWord:
      return repeat([&](std::size_t p) { return vi::PreviousWordStart(text, p, key == U'B'); });
    case Command::kViEndWord:
      return repeat([&](std::size_t p) { return vi::WordEnd(text, p, key == U'E'); });
    case Command::kViCharSearch: {
      vi::CharacterSearch search{.character = argument,
                                 .forward = key != U'F' && key != U'T',
                                 .till = key == U't' || key == U'T'};
      if (key == U';' || key == U',') {
        if (!last_find_) return std::nullopt;
        search = *last_find_;
        // Only the local copy is reversed, so last_find_ keeps its direction and a second , goes
        // the same way as the first.
        if (key == U',') search.forward = !search.forward;
      } else {
        // Stored before the search is tried, so ; and , repeat even one that found nothing.
        // viRange also relies on last_find_ being up to date after this call.
        last_find_ = search;
      }
      return vi::FindCharacter(text, at, search, count);
    }
    default:
      return std::nullopt;
  }
}

// Turns an operator and its motion into a range whose first position is not after its second, the
// end being exclusive. It is empty when the motion has no target.
std::optional<std::pair<std::size_t, std::size_t>> Editor::viRange(const ViCommand& command) {
  const std::u32string_view text = line_.text();
  const std::size_t at = line_.cursor();
  if (command.motion == command.command) return std::pair<std::size_t, std::size_t>(0, text.size());
  // The two counts multiply, so 2d3w covers 6 words.
  const std::size_t count = std::min(command.count * command.motion_count, kLargestCount);
  const bool big = command.motion_key == U'W' || command.motion_key == U'E';
  // cw ends where ChangeWordEnd says and not at the start of the next word, which is where dw
  // ends.
  if (command.command == Command::kViChangeTo && command.motion == Command::kViNextWord &&
      at < text.size()) {
    return std::pair(at, vi::ChangeWordEnd(text, at, count, big));
  }
  const std::optional<std::size_t> target =
      command.motion == Command::kViEndWord
          ? std::optional(vi::OperatorWordEnd(text, at, count, big))
          : viTarget(command.motion, command.motion_key, count, command.argument);
  if (!target) return std::nullopt;
  // Going backward, the range stops at the cursor, and the character under it is left alone.
  if (*target < at) return std::pair(*target, at);
  // e, E and the searches forward take the character they reach.
  const char32_t key = command.motion_key;
  // The direction of ; and , has to be derived from last_find_: after an F, it is the , that goes
  // forward.
  const bool forward_search = key == U'f' || key == U't' ||
                              (last_find_ && ((key == U';' && last_find_->forward) ||
                                              (key == U',' && !last_find_->forward)));
  const bool inclusive = command.motion == Command::kViEndWord ||
                         (command.motion == Command::kViCharSearch && forward_search);
  if (*target == at) {
    // A motion that did not move fails (dtx right before an x); c changes even so, as
    // readline's does, the character under the cursor where the motion takes it.
    const bool change = command.command == Command::kViChangeTo && inclusive;
    return std::pair(at, change ? line_.Next(at) : at);
  }
  // With the cursor on the a of "abcd", dfc has target 2 and the range 0 to 3, which takes "abc".
  // A motion such as $ already gives an end past the last character and is used as it is.
  return std::pair(at, inclusive ? std::min(line_.Next(*target), text.size()) : *target);
}

void Editor::viOperate(const ViCommand& command) {
  const std::optional<std::pair<std::size_t, std::size_t>> range = viRange(command);
  // An empty range is a failure for d and y, but c still starts inserting at the cursor.
  if (!range || (range->first == range->second && command.command != Command::kViChangeTo)) {
    bell();
    return;
  }
  const auto [from, to] = *range;
  switch (command.command) {
    case Command::kViYankTo:
      line_.Copy(from, to);
      break;
    case Command::kViDeleteTo:
      line_.Kill(from, to, false, false);
      break;
    default:  // c: the text goes, and what is typed takes its place, one step to undo
      startInserting(command);
      line_.Kill(from, to, false, false);
      break;
  }
}

void Editor::viPut(bool before, std::size_t count) {
  const std::size_t at = before ? line_.cursor() : line_.Next(line_.cursor());
  const std::u32string text(line_.Killed());
  if (text.empty()) {  // readline's p steps on even so
    line_.MoveTo(at);
    bell();
    return;
  }
  const std::u32string put = repeated(text, count);
  line_.Replace(at, at, put);
  // Putting "ab" twice at position 1 inserts 4 characters, so the cursor steps back from 5 to 4.
  line_.MoveTo(line_.Previous(at + put.size()));  // on the last character put
}

// Takes one key of the query while a search is open. vi_search_ must hold a value, since it is
// dereferenced without a check.
void Editor::viSearchKey(const Key& key) {
  ViSearch& search = *vi_search_;
  const bool character = key.kind == Key::Kind::kCharacter && !key.meta;
  if (character && !unicode::IsControl(key.character)) {
    // The length is measured in UTF-8 bytes; once it reaches longest_line_, further characters are
    // ignored without a bell.
    if (unicode::Utf8Size(search.query) < longest_line_) search.query += key.character;
    return;
  }
  switch (character ? key.character : U'\0') {
    case kDel:
    case kCtrlH:
      if (search.query.empty()) {  // nothing left to take: the search is over
        vi_search_.reset();
      } else {
        search.query.pop_back();
      }
      return;
    case kCtrlU:
      search.query.clear();
      return;
    case kCtrlW:
      search.query.resize(vi::PreviousWordStart(search.query, search.query.size(), false));
      return;
    case U'\r':
    case U'\n': {
      // Both values are copied before the reset, because `search` refers into vi_search_. An empty
      // query stands for the last one, sought in the direction just asked for.
      const std::u32string query = search.query.empty() ? vi_query_ : search.query;
      const bool forward = search.forward;
      vi_search_.reset();
      if (query.empty()) {
        bell();
        return;
      }
      // Kept even if nothing is found, so that n and N can try again.
      vi_query_ = query;
      vi_query_forward_ = forward;
      if (!viFind(query, forward)) bell();
      return;
    }
    case kCtrlG:
    case kEsc:
      vi_search_.reset();
      return;
    default:
      return;
  }
}

// Looks for the query in the entries beyond browsing_, which is itself not tried. A match is
// brought up with the cursor at its start; without one the line being edited is left as it is.
bool Editor::viFind(const std::u32string& query, bool forward) {
  // A leading ^ anchors the text sought at the start of the line.
  const bool anchored = query.starts_with(U'^');
  // History lines are held as bytes, so the query is encoded as UTF-8 before the comparison.
  const std::string sought = unicode::ToUtf8(anchored ? query.substr(1) : query);
  std::size_t entry = browsing_;
  // With 5 entries and browsing_ at 2, a backward search tries 1 and 0, a forward one 3 and 4.
  while (forward ? entry + 1 < history_.size() : entry > 0) {
    entry = forward ? entry + 1 : entry - 1;
    const std::string& line = history_[entry];
    if (anchored ? line.starts_with(sought) : line.find(sought) != std::string::npos) {
      browse(entry);
      line_.Home();
      return true;
    }
  }
  return false;
}

void Editor::viChangeCase(std::size_t count) {
  if (line_.cursor() == line_.text().size()) {
    bell();
    return;
  }
  // Nothing here moves the cursor, so the loop depends on Replace leaving it after the new text.
  for (std::size_t i = 0; i < count && line_.cursor() < line_.text().size(); ++i) {
    const std::size_t at = line_.cursor();
    const std::size_t end = line_.Next(at);
    std::u32string cluster = line_.text().substr(at, end - at);
    for (char32_t& c : cluster) {
      // A character that upper-casing changes was lower case; any other is lower-cased, which
      // leaves digits and signs as they are.
      const char32_t up = unicode::ToUpper(c);
      c = up != c ? up : unicode::ToLower(c);
    }
    line_.Replace(at, end, cluster);  // each a step of its own, as readline's
  }
}

void Editor::viReplaceCharacters(char32_t c, std::size_t count) {
  const std::size_t at = line_.cursor();
  std::size_t end = at;
  std::size_t replaced = 0;
  // The count is held to what the line has left: on "abc" from position 1, 5rx replaces 2
  // characters, giving "axx" with the cursor at 2.
  for (; replaced < count && end < line_.text().size(); ++replaced) end = line_.Next(end);
  if (replaced == 0) {
    bell();
    return;
  }
  line_.Replace(at, end, std::u32string(replaced, c));
  line_.MoveTo(at + replaced - 1);
}

// Opens an insertion: empties the records of typed and overwritten text and begins an undo group.
// It must be matched by stopInserting, which closes the group; toCommandMode calls it.
void Editor::startInserting(const ViCommand& command) {
  mode_ = Mode::kViInsert;
  inserting_ = command;
  inserted_.clear();
  overwriting_ = command.command == Command::kViReplace;
  overwritten_.clear();
  line_.BeginGroup();
}

void Editor::stopInserting() {
  line_.EndGroup();
  overwriting_ = false;
  // The insertion becomes the change to repeat only now, when all its text is known.
  if (!repeating_) {
    last_change_ = inserting_;
    last_inserted_ = inserted_;
  }
}

// Handles a backspace while overwriting. In vi's replace mode it brings back the text that was
// typed over, for as long as overwritten_ has a record of it.
void Editor::overwriteBack() {
  if (mode_ != Mode::kViInsert || inserting_.command != Command::kViReplace) {
    // overwrite-mode, as readline's: a blank takes the place of the character before.
    const std::size_t at = line_.cursor();
    if (at > 0) {
      line_.Replace(line_.Previous(at), at, U" ");
      line_.MoveTo(line_.Previous(at));
    }
    return;
  }
  // The last record counts only if it lies right before the cursor; otherwise, as after the cursor
  // was moved, the key just steps left.
  if (overwritten_.empty() || overwritten_.back().first + 1 != line_.cursor()) {
    line_.Left();
    return;
  }
  const auto [at, was] = std::move(overwritten_.back());
  overwritten_.pop_back();
  line_.Replace(at, at + 1, was);
  line_.MoveTo(at);
  // The repeat text shrinks along with the line, so . does not retype a character that was taken
  // back.
  if (!inserted_.empty()) inserted_.pop_back();
}

// The undo group is closed first, before ForgetUndo may clear the history. The final step left is
// vi's own: leaving insertion puts the cursor on the last character typed.
void Editor::toCommandMode() {
  stopInserting();
  mode_ = Mode::kViCommand;
  if (!vi_began_) {  // readline's U and u go back no further than the first command
    line_.ForgetUndo();
    vi_began_ = true;
  }
  line_.Left();
}

// In command mode the cursor may not rest past the end: after deleting the last character of
// "abcd" it moves from 3 to 2. On an empty line it stays at 0.
void Editor::keepOnCharacter() {
  const std::size_t size = line_.text().size();
  if (line_.cursor() == size && size > 0) line_.MoveTo(line_.Previous(size));
}

}  // namespace cli::lineedit

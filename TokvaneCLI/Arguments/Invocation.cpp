/*
 * Turns the command line's words into an Invocation: the action to take, plus either a parsed
 * request for report, status or share, or a help topic. parse first passes words the tray program
 * claims through untouched, then handles help and version, and rejects unknown commands. A command
 * whose later words include -h or --help goes to that command's help before its own options are
 * read. Each command's parser walks its words with ArgumentReader, which splits "--name=value" and
 * throws a UsageError prefixed with the command name at the first problem. A parse therefore
 * either returns a complete request or throws.
 */
#include "TokvaneCLI/Arguments/Invocation.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "TokvaneCLI/Arguments/UsageError.hpp"
#include "TokvaneCLI/Launch/TrayProgram.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"

namespace tokvane::cli {

namespace {

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// Lowers only the bytes A to Z, without consulting any locale; every other byte passes through
// unchanged.
std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "a, b, c": the names of a list of values, for an error's text.
template <class Values>
std::string names(const Values& values) {
  std::string text;
  for (const auto& value : values) {
    if (!text.empty()) text += ", ";
    text += std::string(name(value));
  }
  return text;
}

// Linear search for the value whose name matches exactly and case-sensitively; nullopt when none
// does.
template <class Value, std::size_t N>
std::optional<Value> named(std::string_view text, const std::array<Value, N>& values) {
  for (const Value value : values) {
    if (name(value) == text) return value;
  }
  return std::nullopt;
}

// Walks one command's arguments: options as "--name value" or
// "--name=value", the rest positional.
class ArgumentReader {
 public:
  // first is the index of the first word after the command. The reader keeps a reference, so
  // arguments must outlive it.
  ArgumentReader(std::string command, const std::vector<std::string>& arguments, std::size_t first)
      : command_(std::move(command)), arguments_(arguments), next_(first) {}

  bool done() const { return next_ >= arguments_.size(); }

  // The next argument; for an option, its name (without "=value").
  std::string take() {
    // Only words starting with "--" are split, at their first '=': "--format=x" yields "--format"
    // with inline value "x", while "-h=x" or a positional "a=b" stays whole.
    std::string argument = arguments_[next_++];
    // Cleared on every take, so an inline value never carries over to the option after it.
    inlineValue_.reset();
    if (argument.rfind("--", 0) == 0) {
      if (const auto equals = argument.find('='); equals != std::string::npos) {
        inlineValue_ = argument.substr(equals + 1);
        argument.resize(equals);
      }
    }
    return argument;
  }

  // The value of the option just taken.
  std::string value(std::string_view option) {
    // An inline value wins and is consumed. Otherwise the next word is taken even if it starts
    // with '-', so "--since --until" gives --since the value "--until".
    if (inlineValue_) return *std::exchange(inlineValue_, std::nullopt);
    if (done()) fail(std::string(option) + " needs a value");
    return arguments_[next_++];
  }

  // An option that takes no value was given one.
  void refuseValue(std::string_view option) const {
    // Only an inline value can be refused; a following word is left to the loop as its own
    // argument.
    if (inlineValue_) fail(std::string(option) + " takes no value");
  }

  [[noreturn]] void fail(const std::string& message) const { throw UsageError(command_ + ": " + message); }

 private:
  std::string command_;
  const std::vector<std::string>& arguments_;
  std::size_t next_;
  std::optional<std::string> inlineValue_;
};

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// Whether the command's own arguments ask for its help.
bool asksForHelp(const std::vector<std::string>& arguments) {
  // Skips the command word. Any later -h or --help counts, even one sitting where an option's
  // value would go.
  return std::any_of(arguments.begin() + 1, arguments.end(), [](const std::string& a) { return isHelp(a); });
}

DayBound day(ArgumentReader& reader, std::string_view option) {
  const std::string text = reader.value(option);
  const std::optional<DayBound> bound = DayBound::parse(text);
  if (!bound) {
    reader.fail(std::string(option) + ": " + inQuotes(text) + " is not a day (YYYY-MM-DD, or Nd for the last N days)");
  }
  return *bound;
}

// Splits the value at commas, lowercases each piece in ASCII, and appends each provider once in
// first-seen order: "Claude,claude" adds a single entry.
void addProviders(ArgumentReader& reader, std::vector<ProviderID>& providers) {
  const std::string text = reader.value("--provider");
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, substr takes the rest of the text.
    const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::optional<ProviderID> provider = providerFromRawValue(asciiLower(word));
    if (!provider) {
      std::string known;
      // The error lists the raw values of all providers.
      for (const ProviderID id : allProviders) known += (known.empty() ? "" : ", ") + std::string(rawValue(id));
      reader.fail("--provider: " + inQuotes(word) + " is not one of " + known);
    }
    if (std::find(providers.begin(), providers.end(), *provider) == providers.end()) providers.push_back(*provider);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

ReportRequest parseReport(const std::vector<std::string>& arguments) {
  ReportRequest request;
  ArgumentReader reader("report", arguments, 1);
  // The first positional word is the report kind; any later positional word is refused.
  bool kindGiven = false;
  while (!reader.done()) {
    const std::string argument = reader.take();
    if (argument == "--since") {
      request.since = day(reader, argument);
    } else if (argument == "--until") {
      request.until = day(reader, argument);
    } else if (argument == "--provider") {
      addProviders(reader, request.providers);
    } else if (argument == "--format") {
      const std::string text = reader.value(argument);
      const auto format = named(text, ReportRequest::allFormats);
      if (!format) reader.fail("--format: " + inQuotes(text) + " is not one of " + names(ReportRequest::allFormats));
      request.format = *format;
    } else if (argument == "--machines") {
      const std::string text = reader.value(argument);
      const auto scope = machineScopeFromRawValue(text);
      if (!scope) reader.fail("--machines: " + inQuotes(text) + " is not one of this, all");
      request.machines = *scope;
    } else if (argument.size() > 1 && argument[0] == '-') {
      reader.fail("unknown option " + inQuotes(argument));
    } else if (!kindGiven) {
      const auto kind = named(argument, ReportRequest::allKinds);
      if (!kind) reader.fail(inQuotes(argument) + " is not a report (" + names(ReportRequest::allKinds) + ")");
      request.kind = *kind;
      kindGiven = true;
    } else {
      reader.fail("unexpected argument " + inQuotes(argument));
    }
  }
  // The machines report lists every machine whatever the choice.
  if (request.kind == ReportRequest::Kind::machines && request.machines) {
    reader.fail("--machines does not apply to the machines report");
  }
  return request;
}

StatusRequest parseStatus(const std::vector<std::string>& arguments) {
  StatusRequest request;
  ArgumentReader reader("status", arguments, 1);
  while (!reader.done()) {
    const std::string argument = reader.take();
    if (argument == "--format") {
      const std::string text = reader.value(argument);
      const auto format = named(text, StatusRequest::allFormats);
      if (!format) reader.fail("--format: " + inQuotes(text) + " is not one of " + names(StatusRequest::allFormats));
      request.format = *format;
    } else if (argument == "--follow") {
      reader.refuseValue(argument);
      request.follow = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      reader.fail("unknown option " + inQuotes(argument));
    } else {
      reader.fail("unexpected argument " + inQuotes(argument));
    }
  }
  return request;
}

ShareRequest parseShare(const std::vector<std::string>& arguments) {
  ShareRequest request;
  ArgumentReader reader("share", arguments, 1);
  bool changeGiven = false;
  while (!reader.done()) {
    const std::string argument = reader.take();
    if (argument == "--folder") {
      const std::string text = reader.value(argument);
      if (text.empty()) reader.fail("--folder: the folder cannot be empty");
      request.folder = text;
    } else if (argument == "--name") {
      const std::string text = reader.value(argument);
      // Not quoted: a refused name may hold a line break.
      if (const auto problem = MachineFile::nameProblem(text)) reader.fail("--name: " + *problem);
      request.name = text;
    } else if (argument.size() > 1 && argument[0] == '-') {
      reader.fail("unknown option " + inQuotes(argument));
    } else if (!changeGiven && (argument == "on" || argument == "off")) {
      request.change = argument == "on" ? ShareRequest::Change::on : ShareRequest::Change::off;
      changeGiven = true;
    } else if (!changeGiven) {
      reader.fail(inQuotes(argument) + " is not one of on, off");
    } else {
      reader.fail("unexpected argument " + inQuotes(argument));
    }
  }
  // Without 'on', either 'off' or no change at all, --folder and --name are refused. When both are
  // given, the message names --folder.
  if (request.change != ShareRequest::Change::on && (request.folder || request.name)) {
    reader.fail(std::string(request.folder ? "--folder" : "--name") + " goes with 'share on' alone");
  }
  return request;
}

// A command that takes no arguments.
void parseBare(const std::string& command, const std::vector<std::string>& arguments) {
  // Fails on the first word found; an option-like word gets a different message than a positional
  // one.
  ArgumentReader reader(command, arguments, 1);
  if (reader.done()) return;
  const std::string argument = reader.take();
  if (argument.size() > 1 && argument[0] == '-') reader.fail("unknown option " + inQuotes(argument));
  reader.fail("unexpected argument " + inQuotes(argument));
}

}  // namespace

const std::vector<std::string>& Invocation::commands() {
  // Built once. It serves both for recognising commands and for checking help topics.
  static const std::vector<std::string> list = {"report", "status", "share", "open", "refresh", "help"};
  return list;
}

Invocation Invocation::parse(const std::vector<std::string>& arguments) {
  Invocation invocation;
  // Checked before anything else, so words the tray program takes never reach the command checks
  // below.
  if (TrayProgram::takes(arguments)) {
    invocation.trayArguments = arguments;
    return invocation;
  }
  // The command is the first word; each parser therefore starts its reader at index 1.
  const std::string& command = arguments.front();
  const auto known = [](std::string_view word) {
    return std::find(commands().begin(), commands().end(), word) != commands().end();
  };
  // -h or --help in the command's place gives general help, before the known-command check.
  if (isHelp(command)) {
    invocation.action = Action::help;
    return invocation;
  }
  if (command == "--version") {
    invocation.action = Action::version;
    return invocation;
  }
  if (!known(command)) {
    if (command.size() > 1 && command[0] == '-') throw UsageError("unknown option " + inQuotes(command));
    throw UsageError("unknown command " + inQuotes(command) + " (see tokvane --help)");
  }
  // help takes at most one word: a command name for that command's topic, or -h or --help for help
  // on help itself.
  if (command == "help") {
    invocation.action = Action::help;
    if (arguments.size() > 2) throw UsageError("help: unexpected argument " + inQuotes(arguments[2]));
    if (arguments.size() == 2) {
      if (isHelp(arguments[1])) {
        invocation.topic = "help";
      } else if (!known(arguments[1])) {
        throw UsageError("help: unknown command " + inQuotes(arguments[1]));
      } else {
        invocation.topic = arguments[1];
      }
    }
    return invocation;
  }
  // A help word anywhere after the command wins over parsing: "report --format bad -h" shows
  // report help instead of a format error.
  if (asksForHelp(arguments)) {
    invocation.action = Action::help;
    invocation.topic = command;
    return invocation;
  }
  if (command == "report") {
    invocation.action = Action::report;
    invocation.report = parseReport(arguments);
  } else if (command == "status") {
    invocation.action = Action::status;
    invocation.status = parseStatus(arguments);
  } else if (command == "share") {
    invocation.action = Action::share;
    invocation.share = parseShare(arguments);
  } else {
    // Only open and refresh reach this branch; both refuse any further word.
    invocation.action = command == "open" ? Action::open : Action::refresh;
    parseBare(command, arguments);
  }
  return invocation;
}

}  // namespace tokvane::cli

// Starting outside programs. A child is always named by its full path and
// started without a shell, leading a process group of its own, so that the
// whole tree it starts can be ended at once; its standard output and standard
// error share one pipe that read_pipe_lines cuts into lines. run_capture serves
// short queries, spawn_detached the programs the launcher does not wait for.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// --- Program paths and arguments ---------------------------------------------
// One program path or argument as the bytes the child receives. Wide text is
// written as UTF-8; a path keeps its own bytes, since a file name need not be
// UTF-8 (an old archive's Latin-1 names) and must reach the child unchanged.
struct ProcessArg {
  std::string bytes;

  ProcessArg(std::u16string_view text);
  ProcessArg(const std::u16string& text) : ProcessArg(std::u16string_view(text)) {}
  ProcessArg(const char16_t* text) : ProcessArg(std::u16string_view(text ? text : u"")) {}
  ProcessArg(const std::filesystem::path& path) : bytes(path.native()) {}
  // An option that ends in a path ("-DNAME=" and the path's bytes).
  ProcessArg(std::u16string_view prefix, const std::filesystem::path& path);

  // For the Activity log and error texts only: bytes that are not UTF-8 show
  // as U+FFFD there.
  std::u16string text() const;
};

// An argument list: a braced list may mix wide texts and paths, and a vector
// of wide texts converts as it is.
struct ProcessArgs {
  std::vector<ProcessArg> items;

  ProcessArgs() = default;
  ProcessArgs(std::initializer_list<ProcessArg> list) : items(list) {}
  ProcessArgs(std::vector<ProcessArg> list) : items(std::move(list)) {}
  ProcessArgs(const std::vector<std::u16string>& texts) : items(texts.begin(), texts.end()) {}

  // The wide texts, for the "$ " echo lines.
  std::vector<std::u16string> texts() const;
};

// --- Environment of children ------------------------------------------------
// Every spawn builds its child's environment block from the installed
// provider ("NAME=value" entries). Core knows nothing of the tool PATH: the
// project layer installs a provider at start-up that adds it (and
// PYTHONUTF8=1). Without a provider children get the launcher's own
// environment. The provider runs on the spawning thread, once per spawn, so it
// must be safe to call from any thread.
using EnvironmentProvider = std::function<std::vector<std::string>()>;
void set_child_environment_provider(EnvironmentProvider provider);
// What the next child gets: the provider's entries, or own_environment().
std::vector<std::string> child_environment();
// The launcher's own environment as "NAME=value" entries.
std::vector<std::string> own_environment();

// --- Command lines ----------------------------------------------------------
// Windows argv quoting; on this platform it makes the "$ " echo lines of the
// Activity log, while the argument vector itself is passed unchanged.
std::u16string quote_arg(std::u16string_view arg);
std::u16string build_command_line(std::u16string_view program, const std::vector<std::u16string>& args);

// --- Children with an output pipe -------------------------------------------
// Whether a child's tree ends with the launcher. The launcher's own work
// (downloads, unpacking, the build's tools) must not run on without it, even
// when it is killed outright: a curl would keep its partial file open, and a
// build would go on writing into a game folder whose lock has just been
// freed. The game is the player's and runs on.
enum class ChildLife { ends_with_launcher, outlives_launcher };

// What starting a child yields. Closing ends whatever still runs of the
// child's tree (end_child_tree), reaps the child and closes the pipe; the
// destructor closes too, so a child is never left behind as a zombie.
struct ChildProcess {
  int pid = 0;    // 0: no child
  int group = 0;  // process group that holds the child's tree; 0: none
  int pipe = -1;  // read end carrying standard output and standard error
  // A tree that ends with the launcher has a guard in its group: a small
  // process that waits on a pipe whose other end only the launcher holds,
  // and ends the tree should that end close while the tree runs.
  int guard = 0;        // 0: none
  int guard_pipe = -1;  // the launcher's end

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  void close();
};

// Starts the program (never searched for on the PATH) in working_dir (the
// launcher's current folder when empty), standard input from /dev/null,
// standard output and standard error on one pipe. On false *error holds
// "cannot start %ls: %ls" or "cannot create a pipe: %ls" and *child holds
// nothing. Unless the child outlives the launcher, its guard starts with it
// (a child that cannot be guarded is ended and counts as not started).
bool spawn_with_pipe(const ProcessArg& program, const ProcessArgs& args,
                     const std::filesystem::path& working_dir, ChildProcess* child, std::u16string* error,
                     ChildLife life = ChildLife::ends_with_launcher);

// Waits until the child has ended and returns its exit status, without
// reaping it: its id, and so its process group's, stays reserved until
// ChildProcess::close, so ending the group in between never hits a stranger.
// A normal exit gives its code, a death by signal the negative signal number,
// a status that cannot be read 1.
int wait_exit_status(const ChildProcess& child);

// Ends every process of the group at once. Safe only while the group's
// leader is not yet reaped (see wait_exit_status).
void kill_group(int group);

// How long a child's leader gets to end after SIGTERM before its group is
// killed outright.
constexpr int kEndGraceMs = 500;

// Ends the child's whole tree as a Windows job object would, without reaping
// the leader: SIGTERM to the group first, so a leader that runs its own
// children in groups of their own (ninja puts every command in one) passes
// the end on to them; up to kEndGraceMs for the leader to end; then SIGKILL to
// the group. Returns within the grace and a few milliseconds. Every cancel,
// kill, time limit and close goes through here.
void end_child_tree(const ChildProcess& child);

using LineCallback = std::function<void(const std::u16string&)>;

// Cuts a byte stream into UTF-16 lines: each line without its line feed (and
// without one carriage return before it) decoded and given "\n"; what is left
// at the end gets "\n". Of a line longer than kLongestKept bytes only its
// start is kept, followed by " … [N more bytes cut]", so whatever a tool
// prints, a line costs at most that much memory here and downstream.
class LineCutter {
 public:
  static constexpr size_t kLongestKept = 2048;
  void feed(std::string_view bytes, const LineCallback& on_piece);
  void finish(const LineCallback& on_piece);
  // The bytes held of the line being read: never more than kLongestKept.
  std::size_t held_bytes() const { return buffer_.size(); }

 private:
  // Keeps what fits of a part of the line being read and counts the rest.
  void hold(std::string_view part);
  void emit(std::string_view bytes, std::uint64_t cut, const LineCallback& on_piece);
  std::string buffer_;      // the kept start of the line being read
  std::uint64_t cut_ = 0;   // bytes of it past kLongestKept
  bool cut_ends_in_cr_ = false;
  std::u16string piece_;
};

// Reads the pipe to its end on the calling thread, handing every piece to the
// callback as LineCutter cuts it.
void read_pipe_lines(int pipe, const LineCallback& on_piece);

// The owner's watch over a running child, on the thread that reads it: reads
// its output to the end (as read_pipe_lines) and waits for it to end (as
// wait_exit_status, leaving it unreaped). Once `stop` turns true, which is
// seen within a few milliseconds, it ends the child's tree (end_child_tree),
// hands on the output already waiting in the pipe and sets *ended when not
// null. Returns the child's exit status as wait_exit_status does.
int follow_child(const ChildProcess& child, const LineCallback& on_piece, const std::atomic<bool>& stop,
                 bool* ended = nullptr);

// --- Short runs -------------------------------------------------------------
// What run_capture holds of a child's output unless told otherwise: far more
// than any short query answers, and still a bound on a child that floods.
inline constexpr std::size_t kCaptureDefaultCap = std::size_t(16) << 20;

// Runs the program to its end (standard output captured, standard error left
// on the launcher's own) and returns true when it ran; *output is replaced
// and *exit_code set, each when not null. The run ends when the program
// exits: the output is what reached the pipe by then, also from processes it
// started, and whatever it left running in its group is ended with it, so a
// leftover that holds the pipe open keeps no one waiting. With a time limit (milliseconds,
// 0 = none) the child's tree is ended (end_child_tree) when it is reached: then
// *timed_out is set, the output read so far is kept and the exit code is 1.
// A stop flag (when not null) that turns true, which is seen within a few
// milliseconds, ends the run the same way, as if the limit had been reached.
// Output past output_cap bytes is never held: the child's tree is ended at
// once, *over_cap is set, *output keeps the first output_cap bytes and the
// exit code is 1. Without an output string nothing is held and no cap applies.
// With an error string, standard error is read on a pipe of its own: its
// first error_cap bytes are kept there and the rest is read and dropped.
bool run_capture(const ProcessArg& program, const ProcessArgs& args, std::string* output,
                 int* exit_code, int time_limit_ms = 0, bool* timed_out = nullptr,
                 const std::atomic<bool>* stop = nullptr, std::size_t output_cap = kCaptureDefaultCap,
                 bool* over_cap = nullptr, std::string* error_output = nullptr, std::size_t error_cap = 4096);

// Starts the program in a session of its own with every standard stream on
// /dev/null and returns at once; the launcher keeps no link to it.
bool spawn_detached(const ProcessArg& program, const ProcessArgs& args, std::u16string* error = nullptr);

}  // namespace kvl

// Work spread over child processes, at most N at a time. Each task runs in
// a child of its own (fork): the emulated PC and the player keep their
// state in globals of the process, so one process renders one module at a
// time, and a task that crashes takes nothing else with it. A child tells
// the parent what it does through a pipe, one line at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace introtool {

// The child's end of its pipe.
class ChildChannel {
 public:
  explicit ChildChannel(int fd) : fd_(fd) {}
  // Sends `text` as one line; the parent's `line` gets it as it was, line
  // breaks and all.
  void Send(std::string text);

 private:
  int fd_;
};

// How a child ended.
struct ChildEnd {
  int status = -1;    // its exit status; -1 when a signal ended it or it never started
  int signal = 0;     // the signal that ended it
  std::string error;  // set when the child could not be started
};

struct ChildTasks {
  // In the child: the task's work; what it returns is the child's exit
  // status. support::Stopped gives 128 + its signal, any other exception 70.
  std::function<int(size_t task, ChildChannel& channel)> run;
  // In the parent: a line a task's child sent, and its end (after its last line).
  std::function<void(size_t task, const std::string& line)> line;
  std::function<void(size_t task, const ChildEnd& end)> ended;
  // In the parent, at least every 0.1 s while children run (a progress line).
  std::function<void()> tick;
};

// Runs tasks 0 to count - 1 in that order, at most `jobs` at once, and
// waits for all. Returns 0, or the signal of a stop asked for with SIGINT or
// SIGTERM (support/stop.h): then no task starts any more, the children
// running get the signal too (they stop at their next safe point and clean
// up after themselves), and the parent waits for them; the tasks never
// started get no end.
int RunInChildren(size_t count, int jobs, const ChildTasks& tasks);

// The processors this process may run on (at least 1).
int AvailableProcessors();

}  // namespace introtool

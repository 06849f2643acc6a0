#include "tools/introtool/child_pool.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "support/stop.h"

namespace introtool {

namespace {

// EX_SOFTWARE: a task's child ended by an exception nobody caught.
constexpr int kUncaught = 70;
constexpr int kTickMilliseconds = 100;

struct Running {
  size_t task;
  pid_t pid;
  int fd;
  std::string pending;  // bytes after the last full line
};

[[noreturn]] void RunChild(size_t task, int fd, pid_t parent, const ChildTasks& tasks) {
  // A parent killed outright takes its children with it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(128 + SIGTERM);
  ChildChannel channel(fd);
  int status = kUncaught;
  try {
    status = tasks.run(task, channel);
  } catch (const support::Stopped& e) {
    status = 128 + e.signal;
  } catch (...) {
    status = kUncaught;
  }
  // Nothing of the parent's (stdio buffers, destructors) runs twice.
  _exit(status);
}

std::string Unescape(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      text += line[++i] == 'n' ? '\n' : line[i];
    } else {
      text += line[i];
    }
  }
  return text;
}

ChildEnd Reap(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  ChildEnd end;
  if (WIFEXITED(raw)) end.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) end.signal = WTERMSIG(raw);
  return end;
}

}  // namespace

// A line on the channel carries any text: a newline (a file name may hold
// one) goes as \n and a backslash as \\, and Unescape gives them back.
void ChildChannel::Send(std::string text) {
  std::string line;
  for (char c : text) line += c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the parent is gone; the child ends soon by its death signal
    done += static_cast<size_t>(n);
  }
}

int RunInChildren(size_t count, int jobs, const ChildTasks& tasks) {
  jobs = std::max(1, jobs);
  std::vector<Running> running;
  size_t next = 0;
  int forwarded = 0;  // the stop signal, once passed on to the children
  const pid_t self = getpid();

  auto finish = [&](size_t at) {
    Running r = running[at];
    running.erase(running.begin() + static_cast<long>(at));
    close(r.fd);
    if (!r.pending.empty() && tasks.line) tasks.line(r.task, Unescape(r.pending));
    ChildEnd end = Reap(r.pid);
    if (tasks.ended) tasks.ended(r.task, end);
  };

  while (next < count || !running.empty()) {
    int stop = support::StopSignal();
    if (stop && !forwarded) {
      for (const Running& r : running) kill(r.pid, stop);
      forwarded = stop;
    }
    while (!stop && next < count && static_cast<int>(running.size()) < jobs) {
      size_t task = next;
      int fds[2];
      pid_t pid = -1;
      int err = 0;
      if (pipe(fds) != 0) {
        err = errno;
      } else {
        pid = fork();
        if (pid < 0) {
          err = errno;
          close(fds[0]);
          close(fds[1]);
        }
      }
      if (pid == 0) {
        close(fds[0]);
        for (const Running& r : running) close(r.fd);
        RunChild(task, fds[1], self, tasks);
      }
      if (pid < 0) {
        // Out of processes: wait for a running child to end, else give up on the task.
        if (!running.empty()) break;
        ++next;
        ChildEnd end;
        end.error = std::string("cannot start a process: ") + std::strerror(err);
        if (tasks.ended) tasks.ended(task, end);
        continue;
      }
      close(fds[1]);
      running.push_back({task, pid, fds[0], {}});
      ++next;
    }
    if (running.empty()) {
      if (stop) break;  // the tasks left never start
      continue;
    }

    std::vector<pollfd> polls;
    for (const Running& r : running) polls.push_back({r.fd, POLLIN, 0});
    // A signal interrupts the wait (the stop handlers do not restart calls).
    int ready = poll(polls.data(), polls.size(), kTickMilliseconds);
    if (ready > 0) {
      for (size_t i = polls.size(); i-- > 0;) {
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = read(running[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          finish(i);
          continue;
        }
        std::string& pending = running[i].pending;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
          if (tasks.line) tasks.line(running[i].task, Unescape(pending.substr(start, end - start)));
        }
        pending.erase(0, start);
      }
    }
    if (tasks.tick) tasks.tick();
  }
  return forwarded ? forwarded : support::StopSignal();
}

int AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace introtool

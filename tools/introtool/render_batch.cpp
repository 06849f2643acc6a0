#include "tools/introtool/render_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "support/failure.h"
#include "support/files.h"
#include "support/printable.h"
#include "support/progress.h"
#include "support/stop.h"
#include "tools/introtool/child_pool.h"

namespace introtool {

namespace {

namespace fs = std::filesystem;

using support::kBadInput;
using support::kCannotWrite;
// A child sends its progress at most this often.
constexpr double kProgressSeconds = 0.1;

struct Item {
  std::string file;
  std::string name;  // in the out folder
  enum State { kWaiting, kRendered, kRefused, kUnwritable, kNotDone } state = kWaiting;
  std::string why;
  std::vector<std::string> notes;
  double planned = -1;  // seconds of one pass; -1 unknown
  double done = 0;      // virtual seconds rendered so far, all passes
  double seconds = 0;   // the length rendered
  bool answered = false;  // the child said how it ended
};

void Refuse(Item* item, Item::State state, const std::string& why) {
  item->state = state;
  item->why = why;
  item->answered = true;
}

// "p 12.5" and the like: a letter, a space, the rest.
char KindOf(const std::string& line) { return line.size() >= 2 && line[1] == ' ' ? line[0] : '\0'; }

// The out folder must be there and writable before any work.
void CheckFolder(const fs::path& folder) {
  std::string error;
  if (!support::CheckOutputFolder(folder, "--out-dir", &error)) throw support::Failure(error, kCannotWrite);
}

}  // namespace

std::string OutputName(const std::string& file, const std::string& extension) {
  std::string base = fs::path(file).filename().string();
  std::string stem = fs::path(base).stem().string();
  std::string prefix = base.substr(0, std::min<size_t>(4, base.size()));
  std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
  if (prefix == "mod." && base.size() > 4 && base.find('.', 4) == std::string::npos) stem = base.substr(4);
  return stem.empty() ? std::string() : stem + extension;
}

int RenderBatch(const BatchOptions& options, const ModuleReader& read) {
  CheckFolder(options.outDir);
  const std::string extension =
      options.render.raw ? ".raw" : std::string(".") + EntryOf(options.render.format).extension;
  std::vector<Item> items(options.files.size());
  std::map<std::string, size_t> owners;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    item.file = options.files[i];
    item.name = OutputName(item.file, extension);
    if (item.file == "-") {
      Refuse(&item, Item::kRefused, "standard input has no name to write under; render it alone with --wav OUT");
    } else if (item.name.empty()) {
      Refuse(&item, Item::kRefused, "not a file name");
    } else if (auto [at, added] = owners.emplace(item.name, i); !added) {
      Refuse(&item, Item::kRefused,
             "its output " + item.name + " is that of " + items[at->second].file +
                 " too, which comes first; rename one or render it apart");
    }
  }

  // First the songs' lengths, a few milliseconds each, spread over the
  // children like the renders: the longest then go first. A file that
  // cannot be read or played is refused here.
  std::vector<size_t> waiting;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].state == Item::kWaiting) waiting.push_back(i);
  }
  const size_t planners = std::min(waiting.size(), static_cast<size_t>(std::max(1, options.jobs)));
  ChildTasks plan;
  plan.run = [&](size_t task, ChildChannel& channel) {
    for (size_t k = task; k < waiting.size(); k += planners) {
      support::ThrowIfStopRequested();
      const Item& item = items[waiting[k]];
      std::string index = std::to_string(waiting[k]);
      // A file that cannot be read or played is a refusal in the list, not the end.
      std::vector<uint8_t> plain;
      try {
        plain = read(item.file);
      } catch (const support::Failure& e) {
        channel.Send("r " + index + " " + e.what());
        continue;
      }
      std::string why;
      if (!support::CheckOutput(options.outDir / item.name, &why)) {
        channel.Send("w " + index + " " + why);
        continue;
      }
      double seconds = 0;
      try {
        seconds = PlannedSeconds(plain, item.file, options.render.render);
      } catch (const support::Failure& e) {
        // No work folder (TMPDIR) is an output that cannot be written.
        channel.Send((e.status() == kCannotWrite ? "w " : "r ") + index + " " + e.what());
        continue;
      }
      char text[64];
      std::snprintf(text, sizeof text, "l %s %.17g", index.c_str(), seconds);
      channel.Send(text);
    }
    return 0;
  };
  plan.line = [&](size_t, const std::string& line) {
    char kind = KindOf(line);
    char* end = nullptr;
    size_t index = std::strtoul(line.c_str() + 2, &end, 10);
    if (index >= items.size() || *end != ' ') return;
    std::string rest = end + 1;
    if (kind == 'l') items[index].planned = std::strtod(rest.c_str(), nullptr);
    if (kind == 'r') Refuse(&items[index], Item::kRefused, rest);
    if (kind == 'w') Refuse(&items[index], Item::kUnwritable, rest);
  };
  int stopped = RunInChildren(planners, options.jobs, plan);

  // Then the renders, the longest first; one not planned (its planner
  // crashed) goes first, as it may be long, and shows what it does alone.
  std::vector<size_t> order;
  for (size_t i : waiting) {
    if (items[i].state == Item::kWaiting) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    auto key = [&](size_t i) { return items[i].planned < 0 ? 1e300 : items[i].planned; };
    return key(a) > key(b);
  });
  const int runs = RenderRuns(options.render);
  double total = 0;
  for (size_t i : order) total += runs * std::max(0.0, items[i].planned);
  size_t filesDone = 0;
  support::Progress progress(total);
  // For the clean-up after a crash: a file older than this is not a render's.
  auto done = [&] {
    double sum = 0;
    for (size_t i : order) sum += items[i].done;
    return sum;
  };

  ChildTasks render;
  render.run = [&](size_t task, ChildChannel& channel) {
    const Item& item = items[order[task]];
    double sentAt = 0;
    auto sendProgress = [&](double seconds) {
      double now = support::SteadySeconds();
      if (now - sentAt < kProgressSeconds) return;
      sentAt = now;
      char text[48];
      std::snprintf(text, sizeof text, "p %.3f", seconds);
      channel.Send(text);
    };
    // A file that cannot be read, played or written: its refusal, with the status it calls for.
    RenderFileReport report;
    try {
      report = RenderToFile(read(item.file), item.file, options.outDir / item.name, options.render, sendProgress);
    } catch (const support::Failure& e) {
      channel.Send("e " + std::to_string(e.status()) + " " + e.what());
      return e.status();
    }
    for (const std::string& note : report.notes) channel.Send("n " + note);
    char text[64];
    std::snprintf(text, sizeof text, "d %.17g ", report.seconds);
    channel.Send(text + report.level);
    return 0;
  };
  render.line = [&](size_t task, const std::string& line) {
    Item& item = items[order[task]];
    std::string rest = line.size() > 2 ? line.substr(2) : std::string();
    switch (KindOf(line)) {
      case 'p':
        item.done = std::strtod(rest.c_str(), nullptr);
        break;
      case 'n':
        item.notes.push_back(rest);
        break;
      case 'd':
        item.state = Item::kRendered;
        item.answered = true;
        item.seconds = std::strtod(rest.c_str(), nullptr);
        item.done = runs * item.seconds;
        break;
      case 'e': {
        int status = std::atoi(rest.c_str());
        size_t space = rest.find(' ');
        Refuse(&item, status == kCannotWrite ? Item::kUnwritable : Item::kRefused,
               space == std::string::npos ? rest : rest.substr(space + 1));
        break;
      }
      default:
        break;
    }
  };
  render.ended = [&](size_t task, const ChildEnd& end) {
    Item& item = items[order[task]];
    ++filesDone;
    if (item.answered) return;
    int stop = support::StopSignal();
    if (!end.error.empty()) {
      Refuse(&item, Item::kRefused, item.file + ": " + end.error);
    } else if (stop && (end.signal == stop || end.status == 128 + stop)) {
      item.state = Item::kNotDone;
    } else {
      // It ended without a word (a crash): what it had begun to write may
      // be left beside its output, under its process id, which is gone.
      support::RemoveLeftOutputs(options.outDir / item.name);
      Refuse(&item, Item::kRefused,
             item.file + (end.signal ? ": the render crashed (" + support::SignalName(end.signal) + ")"
                                     : ": the render ended with status " + std::to_string(end.status)));
    }
  };
  render.tick = [&] {
    progress.Update(done(), std::to_string(filesDone) + " / " + std::to_string(order.size()) + " files  ", " of sound");
  };
  if (!stopped) stopped = RunInChildren(order.size(), options.jobs, render);
  progress.Finish();
  double wall = progress.elapsed();

  size_t rendered = 0, refused = 0, unwritable = 0, notDone = 0;
  for (const Item& item : items) {
    for (const std::string& note : item.notes) {
      std::fprintf(stderr, "introtool: %s: %s\n", support::Printable(item.file).c_str(),
                   support::Printable(note).c_str());
    }
    switch (item.state) {
      case Item::kRendered:
        ++rendered;
        break;
      case Item::kRefused:
      case Item::kUnwritable: {
        ++(item.state == Item::kRefused ? refused : unwritable);
        std::string why = item.why;
        // Say which file, once.
        if (why.rfind(item.file, 0) != 0) why = item.file + ": " + why;
        std::fprintf(stderr, "introtool: refused %s\n", support::Printable(why).c_str());
        break;
      }
      case Item::kWaiting:
      case Item::kNotDone:
        ++notDone;
        break;
    }
  }
  double sound = 0;
  for (const Item& item : items) sound += item.state == Item::kRendered ? item.seconds : 0;
  std::fprintf(stderr, "rendered %zu of %zu modules into %s: %s of sound in %.2f s (%.0fx real time)", rendered,
               items.size(), support::Printable(options.outDir.string()).c_str(),
               support::Progress::FormatTime(sound).c_str(), wall, wall > 0 ? runs * sound / wall : 0.0);
  if (refused + unwritable > 0) std::fprintf(stderr, "; %zu refused", refused + unwritable);
  std::fprintf(stderr, "\n");
  if (stopped) {
    std::fprintf(stderr, "introtool: stopped by %s; %zu not rendered, and nothing of them written\n",
                 support::SignalName(stopped).c_str(), notDone);
    return 128 + stopped;
  }
  if (unwritable > 0) return kCannotWrite;
  return refused > 0 ? kBadInput : 0;
}

}  // namespace introtool

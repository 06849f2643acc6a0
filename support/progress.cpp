/*
 * Keeps one status line up to date on a terminal by returning to its start and writing over it.
 * Update drops calls that come too soon and hands the rest to Draw, which records the line's
 * length and time; Finish uses that length to wipe the line.
 */
#include "support/progress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

namespace support {

namespace {

constexpr double kRedrawSeconds = 0.1;

}  // namespace

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Progress::Progress(double totalSeconds, std::FILE* out)
    : Progress(totalSeconds, out, SteadySeconds) {
  shown_ = isatty(fileno(out)) != 0;
}

// clock_ must be declared before started_ in the class, because started_ is set by calling it.
Progress::Progress(double totalSeconds, std::FILE* out, Clock clock)
    : total_(totalSeconds), out_(out), clock_(std::move(clock)), shown_(true), started_(clock_()) {}

void Progress::Update(double doneSeconds, const std::string& before, const std::string& afterTotal) {
  if (!shown_) return;
  double now = clock_();
  // The first call after the start or after Finish draws at once.
  if (drawn_ && now - drawnAt_ < kRedrawSeconds) return;
  Draw(doneSeconds, now, before, afterTotal);
}

void Progress::Draw(double doneSeconds, double now, const std::string& before, const std::string& afterTotal) {
  double wall = now - started_;
  std::string line = before + FormatTime(doneSeconds) + " / " + FormatTime(total_) + afterTotal;
  if (wall > 0) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "  speed %.0fx", doneSeconds / wall);
    line += speed;
  }
  // Pads over what a longer line before left.
  size_t length = line.size();
  if (length < width_) line.append(width_ - length, ' ');
  // Kept without the padding, as those cells are already blank.
  width_ = length;
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
  drawn_ = true;
  drawnAt_ = now;
}

void Progress::Finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(out_);
  drawn_ = false;
  width_ = 0;
}

std::string Progress::FormatTime(double seconds) {
  // Written this way round to catch NaN too.
  if (!(seconds >= 0)) seconds = 0;
  // Rounded before splitting, so 59.96 gives 1:00.0 and not 0:60.0.
  auto tenths = static_cast<long long>(std::floor(seconds * 10 + 0.5));
  long long s = tenths / 10, hours = s / 3600, minutes = s / 60 % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", hours, minutes, s % 60, tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, s % 60, tenths % 10);
  }
  return text;
}

}  // namespace support

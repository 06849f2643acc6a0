/*
 * Turns shot lists and key scripts into events at virtual times and plays the key events into the
 * machine. Both parsers split at commas, read the times with ParseSeconds and convert them with
 * TicksFromSeconds; an empty list succeeds and adds nothing, and items before a bad one stay in
 * the output. ScriptedKeys sorts its events once and then moves next_ through them, so that
 * NextTime and RunDue look only at the front.
 */
#include "hosts/common/scripted_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hosts/common/key_names.h"
#include "support/decimal.h"

namespace hosts {

std::vector<std::string> SplitList(const std::string& list, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = list.find(separator, start);
    // For the last part `at` is npos, and substr cuts the huge count at the end of the string.
    // "a,,b" gives "a", an empty part and "b".
    parts.push_back(list.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

bool ParseSeconds(const std::string& text, double* seconds) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (!support::IsDecimalNumber(text) || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 ||
      v > 1e6) {
    return false;
  }
  *seconds = v;
  return true;
}

pc::Ticks TicksFromSeconds(double seconds) {
  return static_cast<pc::Ticks>(std::llround(seconds * pc::kPitClockHz));
}

bool ParseShotList(const std::string& list, std::vector<ShotTime>* shots, std::string* error) {
  if (list.empty()) return true;
  for (const std::string& item : SplitList(list, ',')) {
    double seconds;
    if (item == "end") {
      shots->push_back({pc::kNever, 0});
    } else if (ParseSeconds(item, &seconds)) {
      shots->push_back({TicksFromSeconds(seconds), std::lround(seconds * 1000)});
    } else {
      *error = "bad shot time '" + item + "'";
      return false;
    }
  }
  return true;
}

bool ParseKeyScript(const std::string& list, std::vector<KeyEvent>* events, std::string* error) {
  if (list.empty()) return true;
  for (const std::string& item : SplitList(list, ',')) {
    size_t colon = item.find(':');
    double seconds;
    if (colon == std::string::npos || !ParseSeconds(item.substr(0, colon), &seconds)) {
      *error = "bad key item '" + item + "': expected SECONDS:KEY";
      return false;
    }
    std::string name = item.substr(colon + 1);
    bool press = true, release = true;
    // The length test lets "+" and "-" name keys themselves: "2:+" is a full stroke of the plus
    // key, "2:++" a press of it alone.
    if (name.size() > 1 && name.back() == '+') {
      release = false;
      name.pop_back();
    } else if (name.size() > 1 && name.back() == '-') {
      press = false;
      name.pop_back();
    }
    auto stroke = KeyFromName(name);
    if (!stroke) {
      *error = "unknown key '" + name + "' in '" + item + "'";
      return false;
    }
    pc::Ticks t = TicksFromSeconds(seconds);
    // A release alone happens at the item's own time, not 0.1 s after it.
    pc::Ticks up = press ? t + pc::TicksFromMilliseconds(100) : t;
    if (press) {
      if (stroke->shift) events->push_back({t, true, pc::keys::kLeftShift});
      events->push_back({t, true, stroke->key});
    }
    if (release) {
      events->push_back({up, false, stroke->key});
      if (stroke->shift) events->push_back({up, false, pc::keys::kLeftShift});
    }
  }
  return true;
}

ScriptedKeys::ScriptedKeys(std::vector<KeyEvent> events) : events_(std::move(events)) {
  // "1:a,1.05:b" presses b before a is released at 1.1, so the list is not in time order as
  // parsed. The sort must be stable because Shift and its key share a tick, and Shift has to go
  // down first and come up last.
  std::stable_sort(events_.begin(), events_.end(), [](const KeyEvent& a, const KeyEvent& b) { return a.time < b.time; });
}

pc::Ticks ScriptedKeys::NextTime() const { return next_ < events_.size() ? events_[next_].time : pc::kNever; }

void ScriptedKeys::RunDue(pc::Machine& machine, pc::Ticks now) {
  while (next_ < events_.size() && events_[next_].time <= now) {
    const KeyEvent& e = events_[next_++];
    if (e.press) {
      machine.keyboard().Press(e.key);
    } else {
      machine.keyboard().Release(e.key);
    }
  }
}

}  // namespace hosts

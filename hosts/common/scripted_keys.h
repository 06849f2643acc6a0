// Keys at given virtual times, as introcap's --keys gives them: a list of
// SECONDS:KEY items. KEY is a key name (hosts/common/key_names.h); KEY+ is
// a press alone, KEY- a release alone, and a plain KEY a press with its
// release 0.1 s later. A character that needs Shift holds it.
#pragma once

#include <string>
#include <vector>

#include "hosts/common/host_parts.h"

namespace hosts {

// The parts of a comma-separated list (one empty part for an empty list).
std::vector<std::string> SplitList(const std::string& list, char separator);
// A decimal number of seconds from 0 to 1e6; false for anything else.
bool ParseSeconds(const std::string& text, double* seconds);
pc::Ticks TicksFromSeconds(double seconds);

// A shot's time and its name in milliseconds; "end" in a shot list is the
// screen the run leaves, at kNever.
struct ShotTime {
  pc::Ticks time;
  long milliseconds;
};
// The comma-separated SECONDS (or end) of a shot list; false with *error
// naming the bad item.
bool ParseShotList(const std::string& list, std::vector<ShotTime>* shots, std::string* error);

struct KeyEvent {
  pc::Ticks time;
  bool press;
  pc::KeyCode key;
};

// The key list's presses and releases, in the order given; false with
// *error for a bad item.
bool ParseKeyScript(const std::string& list, std::vector<KeyEvent>* events, std::string* error);

// Presses and releases keys at their times; those of the same time in the
// order given.
class ScriptedKeys : public TimedPart {
 public:
  explicit ScriptedKeys(std::vector<KeyEvent> events);
  pc::Ticks NextTime() const override;
  void RunDue(pc::Machine& machine, pc::Ticks now) override;
  // The time of the last press or release, 0 for none.
  pc::Ticks lastTime() const { return events_.empty() ? 0 : events_.back().time; }

 private:
  std::vector<KeyEvent> events_;
  size_t next_ = 0;
};

}  // namespace hosts

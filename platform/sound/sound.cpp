#include "platform/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/sound/blip_steps.h"
#include "platform/sound/vector_width.h"

namespace pc {

namespace {

// Rendering goes in slices of this many samples, so that a device caught
// up lazily never piles up more steps than this in its buffer.
constexpr size_t kSliceSamples = 2048;

// floor(mixed * kFullScaleSample + 0.5), held to 16 bits. The bounds are
// whole numbers, so holding before rounding down gives the same; in bounds,
// rounding down is truncation, less one for a negative fraction. Without a
// branch on the sign, which would be a coin toss for the processor.
int16_t ToSample(double mixed) {
  double v = mixed * kFullScaleSample + 0.5;
  v = v < -32768.0 ? -32768.0 : v;
  v = v > 32767.0 ? 32767.0 : v;
  auto whole = static_cast<int32_t>(v);
  whole -= static_cast<double>(whole) > v ? 1 : 0;
  return static_cast<int16_t>(whole);
}

// `lanes` at a time (4 or 8): the same multiplication, addition, holding,
// truncation and comparison in each lane as ToSample's, so the same
// samples, at every vector width (vector_width.h); the widest unit takes
// eight, the others four.
template <int lanes>
struct SampleLanes;
template <>
struct SampleLanes<4> {
  using Doubles = double __attribute__((vector_size(32)));
  using Ints = int32_t __attribute__((vector_size(16)));
  using Shorts = int16_t __attribute__((vector_size(8)));
};
template <>
struct SampleLanes<8> {
  using Doubles = double __attribute__((vector_size(64)));
  using Ints = int32_t __attribute__((vector_size(32)));
  using Shorts = int16_t __attribute__((vector_size(16)));
};

template <int lanes>
[[gnu::always_inline]] inline void MixedToSamplesBody(const double* mixed, int16_t* out, size_t count) {
  using Doubles = typename SampleLanes<lanes>::Doubles;
  using Ints = typename SampleLanes<lanes>::Ints;
  using Shorts = typename SampleLanes<lanes>::Shorts;
  const Doubles scale = Doubles{} + kFullScaleSample;
  const Doubles half = Doubles{} + 0.5;
  const Doubles low = Doubles{} - 32768.0;
  const Doubles high = Doubles{} + 32767.0;
  size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    Doubles v;
    std::memcpy(&v, mixed + i, sizeof v);
    v = v * scale + half;
    v = v < low ? low : v;
    v = v > high ? high : v;
    Ints whole = __builtin_convertvector(v, Ints);
    // A true lane of the comparison is -1.
    whole += __builtin_convertvector(__builtin_convertvector(whole, Doubles) > v, Ints);
    Shorts samples = __builtin_convertvector(whole, Shorts);
    std::memcpy(out + i, &samples, sizeof samples);
  }
  for (; i < count; ++i) out[i] = ToSample(mixed[i]);
}

SOUND_TARGET_AVX512 void MixedToSamplesAvx512(const double* mixed, int16_t* out, size_t count) {
  MixedToSamplesBody<8>(mixed, out, count);
}
SOUND_TARGET_AVX2 void MixedToSamplesAvx2(const double* mixed, int16_t* out, size_t count) {
  MixedToSamplesBody<4>(mixed, out, count);
}

}  // namespace

void MixedToSamples(const double* mixed, int16_t* out, size_t count) {
  switch (sound_vectors::Widest()) {
    case sound_vectors::Width::kAvx512:
      return MixedToSamplesAvx512(mixed, out, count);
    case sound_vectors::Width::kAvx2:
      return MixedToSamplesAvx2(mixed, out, count);
    case sound_vectors::Width::kBase:
      break;
  }
  MixedToSamplesBody<4>(mixed, out, count);
}

namespace {

// An output's next `count` samples through its stage, each handed to
// sink(i, y): the steps go in a block of samples ahead of the samples read
// (or, dense on a 512-bit unit, all before), and the level is integrated
// from the steps' differences.
template <bool wide, typename Sink>
[[gnu::always_inline]] inline void RenderOutput(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                                size_t stepCount, size_t count, Sink sink) {
  // On a 512-bit unit, steps denser than one in kDenseSamples samples (the
  // speaker's, two a pulse) go in all at once first, through the
  // registers' window that a run of steps takes there (blip_steps.h):
  // added a few at a time they would wait on each other's stores more than
  // the stage's chain hides. Sparser ones (a DAC's, one a timer interrupt)
  // go beside the stage's chain. The same sums either way.
  constexpr size_t kDenseSamples = 3;
  size_t added = 0;
  if (wide && stepCount * kDenseSamples > count) {
    blip.AddSteps(steps, stepCount);
    added = stepCount;
  } else {
    blip.MakeRoom(steps, stepCount);
  }
  auto ahead = [&](size_t, size_t end) {
    if (added < stepCount) added += blip.AddStepsBefore(steps + added, stepCount - added, end);
  };
  double* differences = blip.Differences(count);
  double level = blip.level();
  auto source = [&](size_t i) {
    level += differences[i];
    differences[i] = 0;
    return level;
  };
  filter.Run(blip.position(), count, ahead, source, sink);
  // Steps whose first sample lies past this block stay for the next one.
  if (added < stepCount) blip.AddStepsBefore(steps + added, stepCount - added, ~size_t{0});
  blip.Drop(count, level);
}

// The same, stored in `mix` or added to it, built for each vector width: the
// wider units have twice the registers, enough for every section's
// coefficients and state at once (the operations are the same scalar ones,
// so the samples are the same bits).
template <bool wide>
[[gnu::always_inline]] inline void RenderOutputBody(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                                    size_t stepCount, double* mix, size_t count, bool first) {
  if (first) {
    RenderOutput<wide>(blip, filter, steps, stepCount, count, [mix](size_t i, double y) { mix[i] = y; });
  } else {
    RenderOutput<wide>(blip, filter, steps, stepCount, count, [mix](size_t i, double y) { mix[i] += y; });
  }
}

SOUND_TARGET_AVX512 void RenderOutputAvx512(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                            size_t stepCount, double* mix, size_t count, bool first) {
  RenderOutputBody<true>(blip, filter, steps, stepCount, mix, count, first);
}
SOUND_TARGET_AVX2 void RenderOutputAvx2(BlipBuffer& blip, OutputFilter& filter, const BlipStep* steps,
                                        size_t stepCount, double* mix, size_t count, bool first) {
  RenderOutputBody<false>(blip, filter, steps, stepCount, mix, count, first);
}

// The second half on two threads: levels through the stage, stored in
// `mix` or added to it, built for each vector width as RenderOutputBody is.
[[gnu::always_inline]] inline void StageOutputBody(OutputFilter& filter, const double* levels, uint64_t position,
                                                   double* mix, size_t count, bool first) {
  auto source = [levels](size_t i) { return levels[i]; };
  if (first) {
    filter.Run(position, count, source, [mix](size_t i, double y) { mix[i] = y; });
  } else {
    filter.Run(position, count, source, [mix](size_t i, double y) { mix[i] += y; });
  }
}

SOUND_TARGET_AVX512 void StageOutputAvx512(OutputFilter& filter, const double* levels, uint64_t position,
                                           double* mix, size_t count, bool first) {
  StageOutputBody(filter, levels, position, mix, count, first);
}
SOUND_TARGET_AVX2 void StageOutputAvx2(OutputFilter& filter, const double* levels, uint64_t position, double* mix,
                                       size_t count, bool first) {
  StageOutputBody(filter, levels, position, mix, count, first);
}

}  // namespace

bool SoundOutput::StillSilent(size_t stepCount, size_t count) {
  active_ = active_ || stepCount > 0;
  if (!active_) blip_.Skip(count);
  return !active_;
}

bool SoundOutput::LevelsInto(const BlipStep* steps, size_t stepCount, std::vector<double>& levels, size_t at,
                             size_t count) {
  if (StillSilent(stepCount, count)) return false;
  if (levels.size() < at + count) levels.resize(at + count);
  // All the slice's steps, then its samples: the same sums as added ahead
  // of the samples read (blip.h).
  blip_.AddSteps(steps, stepCount);
  blip_.Read(levels.data() + at, count);
  return true;
}

void SoundOutput::StageInto(const double* levels, uint64_t position, double* mix, size_t count, bool first) {
  switch (sound_vectors::Widest()) {
    case sound_vectors::Width::kAvx512:
      return StageOutputAvx512(filter_, levels, position, mix, count, first);
    case sound_vectors::Width::kAvx2:
      return StageOutputAvx2(filter_, levels, position, mix, count, first);
    case sound_vectors::Width::kBase:
      break;
  }
  StageOutputBody(filter_, levels, position, mix, count, first);
}

bool SoundOutput::MixInto(const BlipStep* steps, size_t stepCount, double* mix, size_t count, bool first) {
  if (StillSilent(stepCount, count)) return false;
  switch (sound_vectors::Widest()) {
    case sound_vectors::Width::kAvx512:
      RenderOutputAvx512(blip_, filter_, steps, stepCount, mix, count, first);
      return true;
    case sound_vectors::Width::kAvx2:
      RenderOutputAvx2(blip_, filter_, steps, stepCount, mix, count, first);
      return true;
    case sound_vectors::Width::kBase:
      break;
  }
  RenderOutputBody<false>(blip_, filter_, steps, stepCount, mix, count, first);
  return true;
}

// The rendering thread, or two. RenderTo decides slices into the open
// piece, which is handed over once it is long enough or everything is
// taken; the thread renders the pieces in their order, each into its
// samples, and gives them to the sink or keeps them to be taken. Two
// threads take each piece in turn: the first works the outputs' levels
// out, the second, on the piece the first has finished, runs the stages
// and gives the samples. Pieces are reused, so that their vectors keep
// their room.
class Sound::Background {
 public:
  // A piece is handed over once it is this long (1.4 s): each hand-over
  // wakes the thread, which costs the machine's thread a system call.
  static constexpr size_t kPieceSamples = 1 << 16;
  // Pieces the threads may have to go before the machine's thread waits.
  static constexpr size_t kMaxQueued = 2;

  Background(Sound& sound, SampleSink sink, int threads) : sound_(sound), sink_(std::move(sink)), split_(threads > 1) {
    workers_.emplace_back([this] { Work(split_ ? kLevels : kWhole); });
    if (split_) workers_.emplace_back([this] { Work(kStages); });
  }
  ~Background() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wakeFirst_.notify_all();
    wakeStages_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // The outputs' queued steps and the slice's length, into the open piece.
  // The steps stay in the outputs' queues, which go on filling, until the
  // piece is handed over: the piece notes how many each slice takes.
  void Decide(size_t count) {
    if (!open_) open_ = NewPiece();
    Piece& piece = *open_;
    if (piece.sliceCounts.empty()) piece.firstSample = sound_.produced_;
    size_t outputs = sound_.sources_.size();
    piece.steps.resize(outputs);
    piece.decided.resize(outputs, 0);
    for (size_t o = 0; o < outputs; ++o) {
      size_t queued = sound_.sources_[o].output->queued_;
      piece.stepCounts.push_back(queued - piece.decided[o]);
      piece.decided[o] = queued;
    }
    piece.sliceCounts.push_back(count);
    piece.sampleCount += count;
    if (piece.sampleCount >= kPieceSamples) HandOver(kMaxQueued);
  }

  // Appends the samples of every finished piece to *out (when not null) and
  // returns how many they were; `all`: hands the open piece over first and
  // waits for every piece.
  size_t Take(bool all, std::vector<int16_t>* out) {
    if (all) HandOver(0);
    std::deque<std::unique_ptr<Piece>> finished;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (failure_) std::rethrow_exception(failure_);
      finished.swap(finished_);
    }
    size_t n = 0;
    for (std::unique_ptr<Piece>& piece : finished) {
      auto first = piece->samples.begin();
      if (out) out->insert(out->end(), first, first + static_cast<ptrdiff_t>(piece->sampleCount));
      n += piece->sampleCount;
      Reuse(std::move(piece));
    }
    return n;
  }

 private:
  // What a worker does to a piece: all of it, or one of the two halves.
  enum Task { kWhole, kLevels, kStages };

  struct Piece {
    std::vector<size_t> sliceCounts;
    std::vector<std::vector<BlipStep>> steps;  // each output's: the slices' steps in order, then room
    std::vector<size_t> stepCounts;            // [slice * outputs + output]
    std::vector<size_t> decided;               // each output's steps taken by the slices so far
    size_t sampleCount = 0;
    uint64_t firstSample = 0;                  // the index of the piece's first sample in the stream
    std::vector<int16_t> samples;              // what the thread made of them: the first sampleCount
    // On two threads, the first's work for the second: each output's
    // levels, and whether it had them in a slice ([slice * outputs + output]).
    std::vector<std::vector<double>> levels;
    std::vector<uint8_t> leveled;
    int tasksDone = 0;  // of the piece's one or two
  };

  std::unique_ptr<Piece> NewPiece() {
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_.empty()) return std::make_unique<Piece>();
    std::unique_ptr<Piece> piece = std::move(spare_.back());
    spare_.pop_back();
    return piece;
  }
  void Reuse(std::unique_ptr<Piece> piece) {
    piece->sliceCounts.clear();
    // The steps' vectors keep their length, so that the copies of the
    // next hand-overs fit without growing.
    piece->decided.clear();
    piece->stepCounts.clear();
    piece->sampleCount = 0;
    piece->tasksDone = 0;
    std::lock_guard<std::mutex> hold(lock_);
    spare_.push_back(std::move(piece));
  }

  // Hands the open piece over, then waits while more than `queued` pieces
  // are to go.
  void HandOver(size_t queued) {
    if (open_) {
      // The piece gets a copy of each output's decided steps, and the queue
      // keeps the steps that came after the last slice (there are none when
      // the hand-over follows a slice). The queue stays the machine's
      // thread's own memory: a buffer that the other thread has read would
      // have to be fetched back from its core line by line, at every step
      // the interrupts write, where the copy fetches the piece's lines in
      // one run.
      Piece& piece = *open_;
      for (size_t o = 0; o < piece.decided.size(); ++o) {
        SoundOutput& out = *sound_.sources_[o].output;
        const size_t decided = piece.decided[o];
        const size_t later = out.queued_ - decided;
        std::vector<BlipStep>& steps = piece.steps[o];
        if (steps.size() < decided) steps.resize(decided);
        std::copy_n(out.queue_.begin(), decided, steps.begin());
        std::copy_n(out.queue_.begin() + static_cast<ptrdiff_t>(decided), later, out.queue_.begin());
        out.queued_ = later;
      }
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (open_) {
      queue_.push_back(std::move(open_));
      // Told with the lock free, so that the thread woken need not wait for it.
      hold.unlock();
      wakeFirst_.notify_one();
      hold.lock();
    }
    done_.wait(hold, [&] { return queue_.size() <= queued || failure_; });
  }

  // The piece a worker's task is due on, or null: the first the levels
  // have not been worked out for yet, or, for the stages, the oldest once
  // its levels are.
  Piece* Due(Task task) {
    if (task == kStages) return !queue_.empty() && queue_.front()->tasksDone == 1 ? queue_.front().get() : nullptr;
    for (std::unique_ptr<Piece>& piece : queue_) {
      if (piece->tasksDone == 0) return piece.get();
    }
    return nullptr;
  }

  void Work(Task task) {
    const bool last = task != kLevels;  // the piece is finished once this task is done
    // Each task has its own to wait on, so that a hand-over wakes only the
    // thread it gives work, and finished levels only the stages' thread.
    std::condition_variable& wake = task == kStages ? wakeStages_ : wakeFirst_;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      Piece* due = nullptr;
      wake.wait(hold, [&] { return stop_ || (due = Due(task)) != nullptr; });
      if (stop_) return;
      // After a failure the pieces are only dropped: the sound has a gap,
      // and the machine's thread is told at its next take.
      bool failed = failure_ != nullptr;
      hold.unlock();
      Piece& piece = *due;
      std::exception_ptr failure;
      try {
        if (!failed && task == kWhole) Render(piece);
        if (!failed && task == kLevels) WorkLevelsOut(piece);
        if (!failed && task == kStages) RunStages(piece);
        if (!failed && last && sink_) sink_(piece.samples.data(), piece.sampleCount);
      } catch (...) {
        failure = std::current_exception();
      }
      hold.lock();
      if (failure && !failure_) failure_ = failure;
      ++piece.tasksDone;
      if (last) {
        // The oldest piece: both tasks take the pieces in their order.
        std::unique_ptr<Piece> done = std::move(queue_.front());
        queue_.pop_front();
        if (sink_ || failed || failure) {
          hold.unlock();
          Reuse(std::move(done));
          hold.lock();
        } else {
          finished_.push_back(std::move(done));
        }
        done_.notify_all();
      } else {
        wakeStages_.notify_one();  // the stages' thread waits for these levels
        if (failure) done_.notify_all();  // and a hand-over for the failure
      }
    }
  }

  void Render(Piece& piece) {
    size_t outputs = piece.steps.size();
    if (piece.samples.size() < piece.sampleCount) piece.samples.resize(piece.sampleCount);
    std::vector<const BlipStep*> steps(outputs);
    for (size_t o = 0; o < outputs; ++o) steps[o] = piece.steps[o].data();
    size_t at = 0;
    for (size_t k = 0; k < piece.sliceCounts.size(); ++k) {
      const size_t* counts = piece.stepCounts.data() + k * outputs;
      sound_.MixSlice(piece.sliceCounts[k], steps.data(), counts, piece.samples.data() + at);
      for (size_t o = 0; o < outputs; ++o) steps[o] += counts[o];
      at += piece.sliceCounts[k];
    }
  }

  // The first half on two threads: every output's levels, slice by slice.
  void WorkLevelsOut(Piece& piece) {
    size_t outputs = piece.steps.size();
    piece.levels.resize(outputs);
    piece.leveled.assign(piece.sliceCounts.size() * outputs, 0);
    size_t at = 0;
    std::vector<const BlipStep*> steps(outputs);
    for (size_t o = 0; o < outputs; ++o) steps[o] = piece.steps[o].data();
    for (size_t k = 0; k < piece.sliceCounts.size(); ++k) {
      const size_t* counts = piece.stepCounts.data() + k * outputs;
      for (size_t o = 0; o < outputs; ++o) {
        SoundOutput& out = *sound_.sources_[o].output;
        piece.leveled[k * outputs + o] = out.LevelsInto(steps[o], counts[o], piece.levels[o], at, piece.sliceCounts[k]);
        steps[o] += counts[o];
      }
      at += piece.sliceCounts[k];
    }
  }

  // The second half: the levels through the stages, mixed, into the samples.
  void RunStages(Piece& piece) {
    size_t outputs = piece.levels.size();
    if (piece.samples.size() < piece.sampleCount) piece.samples.resize(piece.sampleCount);
    std::vector<const double*> levels(outputs);
    size_t at = 0;
    for (size_t k = 0; k < piece.sliceCounts.size(); ++k) {
      const uint8_t* leveled = piece.leveled.data() + k * outputs;
      for (size_t o = 0; o < outputs; ++o) levels[o] = leveled[o] ? piece.levels[o].data() + at : nullptr;
      sound_.StageSlice(piece.sliceCounts[k], piece.firstSample + at, levels.data(), piece.samples.data() + at);
      at += piece.sliceCounts[k];
    }
  }

  Sound& sound_;
  const SampleSink sink_;        // called on the last task's thread, when given
  const bool split_;             // two threads
  std::unique_ptr<Piece> open_;  // RenderTo's, not yet handed over
  std::mutex lock_;              // guards what follows
  std::condition_variable wakeFirst_;   // the first task's thread: a piece handed over
  std::condition_variable wakeStages_;  // the stages' thread: a piece's levels worked out
  std::condition_variable done_;        // a piece finished
  std::deque<std::unique_ptr<Piece>> queue_;     // handed over and not yet finished, oldest first
  std::deque<std::unique_ptr<Piece>> finished_;  // rendered, to take
  std::vector<std::unique_ptr<Piece>> spare_;
  std::exception_ptr failure_;
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last: they start once the rest is made
};

Sound::Sound(Clock& clock) : clock_(clock) { clock_.Schedule(EventSlot::kSound, kRenderDueTicks); }

Sound::~Sound() = default;

SoundOutput& Sound::AddOutput(OutputStage stage, std::function<void(Ticks)> catchUp) {
  sources_.push_back(Source{std::make_unique<SoundOutput>(stage), std::move(catchUp)});
  return *sources_.back().output;
}

void Sound::RenderInBackground(SampleSink sink, int threads) {
  if (waiting_ != 0) throw std::logic_error("the sound renders in the background only with every sample taken");
  if (!background_) background_ = std::make_unique<Background>(*this, std::move(sink), threads);
}

void Sound::RenderTo(Ticks t) {
  if (rendering_) return;
  t = std::min(t, clock_.now());
  if (t <= renderedTo_) return;
  rendering_ = true;
  struct Done {
    bool& rendering;
    ~Done() { rendering = false; }
  } done{rendering_};
  uint64_t end = SamplesBefore(t);
  while (produced_ < end) {
    uint64_t sliceEnd = std::min<uint64_t>(end, produced_ + kSliceSamples);
    // Every step before the slice's last sample must be in: catch up to just
    // past that sample's time (at most t).
    Ticks sampleTime = (sliceEnd - 1) * kPitClockHz / kSoundRate;
    Ticks caughtUpTo = sliceEnd == end ? t : std::min<Ticks>(t, sampleTime + 1);
    for (Source& s : sources_) {
      if (s.catchUp) s.catchUp(caughtUpTo);
    }
    RenderSlice(static_cast<size_t>(sliceEnd - produced_));
    produced_ = sliceEnd;
  }
  renderedTo_ = t;
  clock_.Schedule(EventSlot::kSound, renderedTo_ + kRenderDueTicks);
}

void Sound::OnRenderDue() {
  RenderTo(clock_.now());
  // Rendered or not (a render already under way), the event moves on.
  Ticks now = clock_.now();
  if (clock_.When(EventSlot::kSound) <= now) clock_.Schedule(EventSlot::kSound, now + kRenderDueTicks);
}

void Sound::RenderSlice(size_t count) {
  if (dropping_) {
    for (Source& s : sources_) s.output->queued_ = 0;
    return;
  }
  if (background_) return background_->Decide(count);
  size_t outputs = sources_.size();
  sliceSteps_.resize(outputs);
  sliceStepCounts_.resize(outputs);
  for (size_t o = 0; o < outputs; ++o) {
    sliceSteps_[o] = sources_[o].output->queue_.data();
    sliceStepCounts_[o] = sources_[o].output->queued_;
  }
  // The samples' room grows to what a host lets wait and is kept from then on.
  if (samples_.size() < waiting_ + count) samples_.resize(std::max(waiting_ + count, 2 * samples_.size()));
  MixSlice(count, sliceSteps_.data(), sliceStepCounts_.data(), samples_.data() + waiting_);
  waiting_ += count;
  for (Source& s : sources_) s.output->queued_ = 0;
}

void Sound::MixSlice(size_t count, const BlipStep* const* steps, const size_t* stepCounts, int16_t* out) {
  if (mix_.size() < count) mix_.resize(count);
  bool first = true;
  for (size_t o = 0; o < sources_.size(); ++o) {
    if (sources_[o].output->MixInto(steps[o], stepCounts[o], mix_.data(), count, first)) first = false;
  }
  if (first) std::fill_n(mix_.data(), count, 0.0);  // every output still silent
  MixedToSamples(mix_.data(), out, count);
}

void Sound::StageSlice(size_t count, uint64_t position, const double* const* levels, int16_t* out) {
  if (mix_.size() < count) mix_.resize(count);
  bool first = true;
  for (size_t o = 0; o < sources_.size(); ++o) {
    if (!levels[o]) continue;
    sources_[o].output->StageInto(levels[o], position, mix_.data(), count, first);
    first = false;
  }
  if (first) std::fill_n(mix_.data(), count, 0.0);  // every output still silent
  MixedToSamples(mix_.data(), out, count);
}

size_t Sound::TakeSamples(std::vector<int16_t>* out) {
  if (background_) {
    size_t n = background_->Take(true, out);
    taken_ += n;
    return n;
  }
  size_t n = waiting_;
  if (out) out->insert(out->end(), samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(n));
  waiting_ = 0;
  taken_ = produced_;
  return n;
}

size_t Sound::TakeFinishedSamples(std::vector<int16_t>* out) {
  if (!background_) return TakeSamples(out);
  size_t n = background_->Take(false, out);
  taken_ += n;
  return n;
}

}  // namespace pc

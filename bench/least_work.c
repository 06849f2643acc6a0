/*
 * The least work of a render, the yardstick of bench/compare_players.sh:
 * what `introtool render --device sb` has to do at the very least, as a
 * plain C program with nothing emulated. Four voices of 8-bit samples are
 * mixed 12175 times a second (the mixer's timer: 1193181 Hz / 98), each
 * with a 16.16 step, a volume table and a loop test, and every voice gets
 * a new note each row (six ticks of 50 Hz). The mixed value goes to an
 * 8-bit DAC, whose every change is a band-limited step (32 taps, 64
 * phases, at its exact timer time) into a 48000 Hz buffer, integrated into
 * 16-bit samples and written as a mono WAV in blocks. No output stage and
 * no sequencer effects: that is ours alone.
 *
 *   least_work SECONDS OUT.wav
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  kPitHz = 1193181,
  kDivisor = 98,
  kRate = 48000,
  kTaps = 32,
  kPhases = 64,
  kVoices = 4,
  kRowInterrupts = 1461, /* six ticks of 50 Hz at 12175 Hz */
  kBlock = 8192,         /* samples integrated and written at a time */
  kSampleBytes = 1 << 16,
  kTail = kTaps + 8, /* past a block: where the steps of its last interrupts reach */
};

static double table[kPhases][kTaps];
static int8_t volumes[65][256];
static int8_t samples[kSampleBytes];
static double deltas[kBlock + kTail];
static int16_t out[kBlock];

struct Voice {
  uint32_t position; /* 16.16 */
  uint32_t step;
  uint32_t end, loop; /* loop 0: none */
  int volume;
};

/* A windowed-sinc step's differences at each phase, each row summing to 1. */
static void MakeTable(void) {
  const double pi = 3.14159265358979323846;
  for (int p = 0; p < kPhases; ++p) {
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) {
      double x = k + 1 - (double)p / kPhases - kTaps / 2.0;
      double w = 0.42 + 0.5 * cos(2 * pi * x / kTaps) + 0.08 * cos(4 * pi * x / kTaps);
      double s = x == 0 ? 1 : sin(pi * x * 0.9) / (pi * x * 0.9);
      table[p][k] = s * w;
      sum += table[p][k];
    }
    for (int k = 0; k < kTaps; ++k) table[p][k] /= sum;
  }
}

static uint32_t seed = 12345;
static uint32_t Random(void) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

static void NewNotes(struct Voice* v) {
  static const int periods[] = {856, 762, 678, 640, 570, 508, 453, 428, 381, 339, 320, 285, 254, 226, 214, 190, 170, 160, 143, 127, 113};
  for (int i = 0; i < kVoices; ++i) {
    uint32_t r = Random();
    int period = periods[r % (sizeof periods / sizeof periods[0])];
    uint32_t start = (r >> 8) % 4 * 16384;
    v[i].position = start << 16;
    v[i].step = (uint32_t)((3546895.0 / period / (kPitHz / (double)kDivisor)) * 65536.0);
    v[i].end = start + 4000 + (r >> 4) % 12000;
    v[i].loop = (r & 1) ? start + 2000 : 0;
    v[i].volume = (int)((r >> 12) % 65);
  }
}

static void WriteAll(FILE* f, const void* data, size_t bytes) {
  if (fwrite(data, 1, bytes, f) != bytes) {
    perror("least_work: write");
    exit(1);
  }
}

static void Header(FILE* f, uint32_t count) {
  uint8_t h[44];
  uint32_t data = count * 2;
  memcpy(h, "RIFF", 4);
  uint32_t v = 36 + data;
  memcpy(h + 4, &v, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  v = 16;
  memcpy(h + 16, &v, 4);
  uint16_t s = 1;
  memcpy(h + 20, &s, 2); /* PCM */
  memcpy(h + 22, &s, 2); /* mono */
  v = kRate;
  memcpy(h + 24, &v, 4);
  v = kRate * 2;
  memcpy(h + 28, &v, 4);
  s = 2;
  memcpy(h + 32, &s, 2);
  s = 16;
  memcpy(h + 34, &s, 2);
  memcpy(h + 36, "data", 4);
  memcpy(h + 40, &data, 4);
  WriteAll(f, h, sizeof h);
}

/* Integrates the next `count` samples (at most kBlock) and writes them. */
static void Flush(FILE* f, size_t count, double* level) {
  double l = *level;
  for (size_t s = 0; s < count; ++s) {
    l += deltas[s];
    double x = l * 16384 + 0.5;
    x = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
    int whole = (int)x;  /* x rounded down: truncation, less one below a negative fraction */
    out[s] = (int16_t)(whole - (whole > x));
  }
  *level = l;
  memmove(deltas, deltas + count, (kBlock + kTail - count) * sizeof deltas[0]);
  memset(deltas + kBlock + kTail - count, 0, count * sizeof deltas[0]);
  WriteAll(f, out, count * 2);
}

int main(int argc, char** argv) {
  if (argc != 3 || atof(argv[1]) <= 0) {
    fprintf(stderr, "usage: least_work SECONDS OUT.wav\n");
    return 64;
  }
  uint64_t interrupts = (uint64_t)(atof(argv[1]) * kPitHz / kDivisor);
  uint64_t total = (interrupts * kDivisor * kRate + kPitHz - 1) / kPitHz;
  FILE* f = fopen(argv[2], "wb");
  if (!f) {
    perror(argv[2]);
    return 74;
  }
  MakeTable();
  for (int v = 0; v <= 64; ++v)
    for (int b = 0; b < 256; ++b) volumes[v][b] = (int8_t)((int8_t)b * v / 64);
  for (int i = 0; i < kSampleBytes; ++i) samples[i] = (int8_t)(Random() >> 3);
  Header(f, (uint32_t)total);

  struct Voice voices[kVoices];
  NewNotes(voices);
  uint64_t base = 0;  /* the sample deltas[0] belongs to */
  uint64_t written = 0;
  double level = 0, dacLevel = 0;
  for (uint64_t i = 0; i < interrupts; ++i) {
    if (i % kRowInterrupts == kRowInterrupts - 1) NewNotes(voices);
    int sum = 512;
    for (int k = 0; k < kVoices; ++k) {
      struct Voice* v = &voices[k];
      v->position += v->step;
      uint32_t p = v->position >> 16;
      sum += volumes[v->volume][(uint8_t)samples[p & (kSampleBytes - 1)]];
      if (p >= v->end) {
        if (v->loop) {
          v->position = v->loop << 16;
        } else {
          v->volume = 0;
        }
      }
    }
    /* The DAC's new level as a step at this interrupt's time. */
    double newLevel = ((sum >> 2) - 128) / 128.0;
    double delta = newLevel - dacLevel;
    dacLevel = newLevel;
    uint64_t scaled = i * kDivisor * (uint64_t)kRate;
    uint64_t n = scaled / kPitHz;
    if (delta != 0) {
      int phase = (int)((scaled % kPitHz) * kPhases / kPitHz);
      double* d = deltas + (n + 1 - base);
      for (int k = 0; k < kTaps; ++k) d[k] += delta * table[phase][k];
    }
    /* A block is complete once no later step can reach it. */
    if (n + 1 - base >= kBlock) {
      uint64_t count = total - written < kBlock ? total - written : kBlock;
      Flush(f, (size_t)count, &level);
      base += kBlock;
      written += count;
    }
  }
  while (written < total) {
    uint64_t count = total - written < kBlock ? total - written : kBlock;
    Flush(f, (size_t)count, &level);
    written += count;
  }
  if (fclose(f) != 0) {
    perror(argv[2]);
    return 74;
  }
  return 0;
}

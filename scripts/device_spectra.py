#!/usr/bin/python3
"""Plots the power spectrum of one passage of the tune as each sound device
plays it: a Welch estimate of the power spectral density in dB relative to
full scale, averaged over 1/6-octave bands so that lines that lie close
together stay apart, 20 Hz to 24 kHz on a log frequency axis, one line per
device.

    device_spectra.py OUT.png --start S --end E LABEL=FILE.wav ...

Each FILE.wav is 16-bit mono as `introtool render --wav` writes it; the
seconds from S to E are analysed. Used by scripts/readme-pictures.
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.ticker import FixedLocator, NullFormatter  # noqa: E402
from scipy.io import wavfile  # noqa: E402
from scipy.signal import welch  # noqa: E402

SEGMENT = 16384  # samples a Welch segment (Hann, half overlapping): 2.9 Hz bins at 48000 Hz
BANDS_PER_OCTAVE = 6  # the averaging band's width: 1/6 octave
POINTS_PER_OCTAVE = 48  # where the averaged spectrum is drawn
# The last two devices play nearly alike: the last is drawn dashed and thin
# over the one before it, so that both stay visible.
STYLES = ["-", "-", "-", (0, (4, 3))]
WIDTHS = [1.4, 1.4, 2.6, 1.0]
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#000000"]


def spectrum(path, start, end):
    rate, samples = wavfile.read(path)
    if samples.dtype != np.int16 or samples.ndim != 1:
        sys.exit(f"device_spectra: {path}: not 16-bit mono")
    first, last = int(start * rate), int(end * rate)
    if last > len(samples):
        sys.exit(f"device_spectra: {path}: {len(samples) / rate:.2f} s, shorter than {end} s")
    x = samples[first:last].astype(np.float64) / 32768.0
    freqs, density = welch(x, fs=rate, window="hann", nperseg=SEGMENT, scaling="density")
    octaves = np.log2((rate / 2) / 20)
    centres = 20 * 2 ** (np.arange(int(octaves * POINTS_PER_OCTAVE) + 1) / POINTS_PER_OCTAVE)
    half = 2 ** (0.5 / BANDS_PER_OCTAVE)
    averaged = np.empty_like(centres)
    for i, centre in enumerate(centres):
        band = (freqs >= centre / half) & (freqs < centre * half)
        # A band holding fewer than two bins (at the lowest frequencies) takes
        # the density interpolated between the bins at its centre instead.
        averaged[i] = density[band].mean() if band.sum() >= 2 else np.interp(centre, freqs, density)
    density_db = 10 * np.log10(averaged + 1e-20)
    level_db = 10 * np.log10(np.mean(x * x) + 1e-20)
    return rate, centres, density_db, level_db


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--start", type=float, required=True)
    parser.add_argument("--end", type=float, required=True)
    parser.add_argument("--title", default="")
    parser.add_argument("--mark", action="append", default=[], metavar="HZ=TEXT",
                        help="write TEXT beside the highest line at HZ")
    parser.add_argument("inputs", nargs="+", metavar="LABEL=FILE.wav")
    args = parser.parse_args()

    plt.rcParams.update({"font.family": "DejaVu Sans", "font.size": 10})
    fig, ax = plt.subplots(figsize=(9, 5), dpi=100)
    top_rate = 0
    lines = []
    for i, item in enumerate(args.inputs):
        label, sep, path = item.partition("=")
        if not sep:
            sys.exit(f"device_spectra: '{item}': expected LABEL=FILE.wav")
        rate, freqs, power_db, level_db = spectrum(path, args.start, args.end)
        top_rate = max(top_rate, rate)
        lines.append((freqs, power_db))
        ax.semilogx(freqs, power_db, linestyle=STYLES[i % len(STYLES)],
                    color=COLOURS[i % len(COLOURS)], linewidth=WIDTHS[i % len(WIDTHS)],
                    label=f"{label}  ({level_db:.1f} dBFS RMS)")

    for item in args.mark:
        hz, sep, text = item.partition("=")
        if not sep:
            sys.exit(f"device_spectra: '{item}': expected HZ=TEXT")
        hz = float(hz)
        level = max(np.interp(np.log(hz), np.log(f), db) for f, db in lines)
        ax.annotate(text.replace("\\n", "\n"), xy=(hz, level), xytext=(hz / 1.5, level - 36),
                    fontsize=9, ha="right", va="center",
                    arrowprops={"arrowstyle": "->", "color": "#555555", "linewidth": 0.8})

    ax.set_xlim(20, top_rate / 2)
    ax.set_ylim(-130, -30)
    ticks = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
    ax.xaxis.set_major_locator(FixedLocator(ticks))
    ax.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.grid(True, which="major", color="#cccccc", linewidth=0.6)
    ax.grid(True, which="minor", color="#eeeeee", linewidth=0.4)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("power spectral density (dB re full scale / Hz)")
    ax.set_title(args.title or f"The tune from {args.start:g} to {args.end:g} s through each device "
                 f"(Welch, 1/{BANDS_PER_OCTAVE}-octave average)")
    ax.legend(loc="upper right", frameon=True, fontsize=9)
    fig.tight_layout()
    # No software version or date in the file: the same sound gives the same picture.
    fig.savefig(args.out, dpi=100, metadata={"Software": None}, pil_kwargs={"optimize": True})


if __name__ == "__main__":
    main()

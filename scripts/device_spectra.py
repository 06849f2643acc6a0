#!/usr/bin/python3
"""Plots the power spectrum of one passage of the tune as each sound device
plays it: a Welch estimate of the power spectral density in dB relative to
full scale, averaged over 1/6-octave bands so that lines that lie close
together stay apart, 20 Hz to 24 kHz on a log frequency axis, one line per
device; and below, each device relative to the one named by --reference.

    device_spectra.py --png OUT.png --data DATA.tsv --start S --end E LABEL=FILE.wav ...
    device_spectra.py --check DATA.tsv --start S --end E LABEL=FILE.wav ...

Each FILE.wav is 16-bit mono as `introtool render --wav` writes it; the
seconds from S to E are analysed. --data writes the plotted values (each
device's level and its averaged spectrum, rounded to 0.01 dB) beside the
picture; --check draws nothing and compares the values these files give
with DATA.tsv instead, within 0.02 dB, so that the comparison does not
depend on the versions of numpy, scipy or matplotlib: status 0 when they
agree, 1 (with the first difference) when not. Used by
scripts/readme-pictures.
"""
import argparse
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import welch

TOLERANCE_DB = 0.02  # the values are written to 0.01 dB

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


def write_data(path, labels, levels, freqs, spectra):
    with open(path, "w") as out:
        out.write("# The values docs/device-spectra.png plots: each device's RMS level (dBFS)\n")
        out.write("# and its power spectral density (dB re full scale / Hz, 1/6-octave average)\n")
        out.write("# at each frequency (Hz). Made by scripts/readme-pictures.\n")
        out.write("\t".join(["hz"] + labels) + "\n")
        out.write("\t".join(["rms"] + [f"{v:.2f}" for v in levels]) + "\n")
        for i, f in enumerate(freqs):
            out.write("\t".join([f"{f:.2f}"] + [f"{s[i]:.2f}" for s in spectra]) + "\n")


def check_data(path, labels, levels, freqs, spectra):
    """The first difference from the values in `path`, or None."""
    try:
        rows = [line.rstrip("\n").split("\t") for line in open(path) if not line.startswith("#")]
    except OSError as e:
        return f"{path}: {e.strerror}"
    if not rows or rows[0] != ["hz"] + labels:
        return f"{path}: the devices are {rows[0][1:] if rows else 'none'}, not {labels}"
    now = [["rms"] + levels] + [[f] + [s[i] for s in spectra] for i, f in enumerate(freqs)]
    if len(rows) - 1 != len(now):
        return f"{path}: {len(rows) - 2} frequencies, the build gives {len(now) - 1}"
    for kept, made in zip(rows[1:], now):
        where = kept[0] if kept[0] == "rms" else f"{float(kept[0]):g} Hz"
        if kept[0] != "rms" and abs(float(kept[0]) - made[0]) > 0.01:
            return f"{path}: a frequency of {kept[0]} Hz, the build gives {made[0]:.2f}"
        for label, k, m in zip(labels, kept[1:], made[1:]):
            if abs(float(k) - m) > TOLERANCE_DB:
                return f"{path}: {label} at {where}: {k} dB, the build gives {m:.2f} dB"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--png", metavar="OUT.png", help="draw the picture here")
    parser.add_argument("--data", metavar="DATA.tsv", help="write the plotted values here")
    parser.add_argument("--check", metavar="DATA.tsv", help="compare with these values; draw nothing")
    parser.add_argument("--start", type=float, required=True)
    parser.add_argument("--end", type=float, required=True)
    parser.add_argument("--reference", type=int, default=0, metavar="N",
                        help="the input (counted from 0) the lower panel relates the others to")
    parser.add_argument("--title", default="")
    parser.add_argument("--mark", action="append", default=[], metavar="HZ=TEXT",
                        help="write TEXT beside the highest line at HZ")
    parser.add_argument("inputs", nargs="+", metavar="LABEL=FILE.wav")
    args = parser.parse_args()
    if (args.png is None) == (args.check is None):
        parser.error("give --png OUT.png or --check DATA.tsv")

    labels, paths = [], []
    for item in args.inputs:
        label, sep, path = item.partition("=")
        if not sep:
            sys.exit(f"device_spectra: '{item}': expected LABEL=FILE.wav")
        labels.append(label)
        paths.append(path)
    if not 0 <= args.reference < len(paths):
        sys.exit(f"device_spectra: --reference {args.reference}: there are {len(paths)} inputs")
    results = [spectrum(path, args.start, args.end) for path in paths]
    top_rate = max(r[0] for r in results)
    freqs = results[0][1]
    if any(len(r[1]) != len(freqs) or not np.allclose(r[1], freqs) for r in results):
        sys.exit("device_spectra: the files have different sample rates")
    spectra = [r[2] for r in results]
    levels = [r[3] for r in results]
    short = [label.split(" (")[-1].rstrip(")") if " (" in label else label for label in labels]

    if args.check:
        difference = check_data(args.check, short, levels, list(freqs), spectra)
        if difference:
            print(f"device_spectra: {difference}", file=sys.stderr)
            sys.exit(1)
        return
    if args.data:
        write_data(args.data, short, levels, freqs, spectra)

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FixedLocator, MultipleLocator, NullFormatter

    plt.rcParams.update({"font.family": "DejaVu Sans", "font.size": 10})
    fig, (ax, rel) = plt.subplots(2, 1, figsize=(9, 8), dpi=100, sharex=True,
                                  gridspec_kw={"height_ratios": [5, 3]})
    lines = []
    for i, (label, power_db, level_db) in enumerate(zip(labels, spectra, levels)):
        style = {"linestyle": STYLES[i % len(STYLES)], "color": COLOURS[i % len(COLOURS)],
                 "linewidth": WIDTHS[i % len(WIDTHS)]}
        lines.append((freqs, power_db))
        ax.semilogx(freqs, power_db, label=f"{label}  ({level_db:.1f} dBFS RMS)", **style)
        rel.semilogx(freqs, power_db - spectra[args.reference], **style)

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
    for a in (ax, rel):
        a.xaxis.set_major_locator(FixedLocator(ticks))
        a.xaxis.set_minor_formatter(NullFormatter())
        a.grid(True, which="major", color="#cccccc", linewidth=0.6)
        a.grid(True, which="minor", color="#eeeeee", linewidth=0.4)
    rel.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
    rel.set_xlabel("frequency (Hz)")
    ax.set_ylabel("power spectral density (dB re full scale / Hz)")
    ax.set_title(args.title or f"The tune from {args.start:g} to {args.end:g} s through each device "
                 f"(Welch, 1/{BANDS_PER_OCTAVE}-octave average)")
    ax.legend(loc="upper right", frameon=True, fontsize=9)
    # Fine enough to read a tenth of a dB near 0 and a few dB below it; the
    # speaker's missing bass lies below the panel.
    rel.set_ylim(-14, 2)
    rel.yaxis.set_major_locator(MultipleLocator(2))
    rel.yaxis.set_minor_locator(MultipleLocator(0.5))
    rel.grid(True, which="minor", axis="y", color="#eeeeee", linewidth=0.4)
    rel.set_ylabel(f"dB relative to the\n{labels[args.reference]}")
    fig.tight_layout()
    # No software version or date in the file: the same sound gives the same picture.
    fig.savefig(args.png, dpi=100, metadata={"Software": None}, pil_kwargs={"optimize": True})


if __name__ == "__main__":
    main()

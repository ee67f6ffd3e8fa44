#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Turns the CSV files of bench/quality into the PNG plots of docs/quality.md.

    bench/quality --out DIR && /usr/bin/python3 bench/plot_quality.py DIR [--png PNG_DIR]

Needs Debian's python3-matplotlib, python3-numpy and python3-pil (hence /usr/bin/python3: a python3 of
pyenv or a virtual environment on PATH does not see them). The PNGs go to docs/quality/ unless
--png names another folder. The side-by-side table of key figures is printed in Markdown.
"""
import argparse
import csv
import math
import pathlib
import sys

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker
    import numpy as np
    from PIL import Image
except ImportError as e:
    sys.exit(f"plot_quality: {e}; install python3-matplotlib, python3-numpy and python3-pil and run "
             "this script with /usr/bin/python3")

CONVERSIONS = ["44.1k->48k", "48k->44.1k", "48k->96k", "96k->48k"]
LIBRARY = "library"
FAMILY_COLOURS = {"soxr": "#1f77b4", "samplerate": "#2ca02c", "speex": "#ff7f0e",
                  "swresample": "#9467bd"}
LINE_STYLES = ["-", "--", "-.", ":"]


def read(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def resamplers(rows):
    names = []
    for r in rows:
        if r["resampler"] not in names:
            names.append(r["resampler"])
    return names


def style(name, names):
    """The library thick and red in front; each peer in its family's colour, one dash per
    setting."""
    if name == LIBRARY:
        return dict(color="#d62728", linewidth=2.4, zorder=10)
    family = name.split()[0]
    rank = [n for n in names if n.split()[0] == family].index(name)
    return dict(color=FAMILY_COLOURS.get(family, "grey"), linewidth=1.0, alpha=0.8,
                linestyle=LINE_STYLES[rank % len(LINE_STYLES)], zorder=2)


def series(rows, conversion, name, x, y):
    xs = [float(r[x]) for r in rows if r["conversion"] == conversion and r["resampler"] == name]
    ys = [float(r[y]) for r in rows if r["conversion"] == conversion and r["resampler"] == name]
    return np.array(xs), np.array(ys)


def lower_nyquist(conversion):
    rates = [float(side.rstrip("k")) * 1000 for side in conversion.split("->")]
    return min(rates) / 2


def four_panels(title):
    fig, axes = plt.subplots(2, 2, figsize=(11, 7.5), dpi=80)
    fig.suptitle(title)
    return fig, axes.flat


def legend_below(fig, axes):
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=5, fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0.09, 1, 0.97))


def save(fig, png_dir, name):
    """Saves with a palette of 256 colours: a quarter of the bytes, no visible change."""
    path = png_dir / name
    fig.savefig(path, dpi=80)
    plt.close(fig)
    image = Image.open(path).convert("RGB")
    image.quantize(colors=256, method=Image.Quantize.MEDIANCUT).save(path, optimize=True)
    print(f"{path}: {path.stat().st_size // 1024} KB")


def plot_response(rows, png_dir, top_octave):
    names = resamplers(rows)
    title = ("Frequency response, top octave" if top_octave
             else "Frequency response, the whole band within 1 dB") + " (gain of sine tones)"
    fig, axes = four_panels(title)
    for ax, conversion in zip(axes, CONVERSIONS):
        nyquist = lower_nyquist(conversion)
        for name in names:
            f, gain = series(rows, conversion, name, "frequency_hz", "gain_db")
            ax.plot(f / 1000, gain, label=name, **style(name, names))
        if top_octave:
            ax.set_xlim(nyquist / 2000, nyquist / 1000)
            ax.set_ylim(-12, 1)
        else:
            ax.set_xscale("log")
            ax.set_xlim(0.02, nyquist / 1000)
            ax.set_ylim(-1, 0.2)
            ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: f"{v:g}"))
        ax.axvline(nyquist / 1000, color="black", linewidth=0.6)
        ax.set_title(conversion)
        ax.set_xlabel("frequency (kHz)")
        ax.set_ylabel("gain (dB)")
        ax.grid(True, which="both", alpha=0.3)
    legend_below(fig, list(fig.axes))
    save(fig, png_dir, "response_top_octave.png" if top_octave else "response.png")


def plot_alias(rows, png_dir):
    names = resamplers(rows)
    fig, axes = four_panels("Aliasing (downsampling) and images (upsampling): the strongest "
                            "component that is not the tone")
    for ax, conversion in zip(axes, CONVERSIONS):
        for name in names:
            f, level = series(rows, conversion, name, "tone_hz", "strongest_db")
            ax.plot(f / 1000, np.maximum(level, -240), label=name, **style(name, names))
        down = conversion in ("48k->44.1k", "96k->48k")
        ax.set_title(conversion + (": tones above the output band" if down
                                   else ": tones in the band"))
        ax.set_xlabel("input tone (kHz)")
        ax.set_ylabel("dB against the tone")
        ax.set_ylim(-240, 5)
        ax.grid(True, alpha=0.3)
    legend_below(fig, list(fig.axes))
    save(fig, png_dir, "alias.png")


def plot_thdn(rows, png_dir):
    rows = [r for r in rows if r["conversion"] == "48k->44.1k"]
    names = resamplers(rows)
    fig, axes = plt.subplots(1, 2, figsize=(11, 5.5), dpi=80, sharey=True)
    fig.suptitle("THD+N of 997 Hz, 48k->44.1k (dB against the tone, DC left out; lower is "
                 "better)")
    bits_shades = {"32": 1.0, "24": 0.65, "16": 0.35}
    x = np.arange(len(names))
    for ax, level in zip(axes, ["-1", "-60"]):
        for i, bits in enumerate(["32", "24", "16"]):
            values = []
            for name in names:
                match = [r for r in rows if r["resampler"] == name and r["level_dbfs"] == level
                         and r["bits"] == bits]
                values.append(float(match[0]["thdn_db"]) if match else math.nan)
            colours = [style(n, names)["color"] for n in names]
            ax.bar(x + (i - 1) * 0.27, values, width=0.27, color=colours,
                   alpha=bits_shades[bits], label=f"{bits}-bit output")
        ax.set_xticks(x)
        ax.set_xticklabels(names, rotation=60, ha="right", fontsize=8)
        ax.set_title(f"tone at {level} dBFS")
        ax.set_ylim(-200, 0)
        ax.grid(True, axis="y", alpha=0.3)
    axes[0].set_ylabel("THD+N (dB)")
    axes[0].legend(fontsize=8, loc="lower right")
    fig.tight_layout(rect=(0, 0, 1, 0.95))
    save(fig, png_dir, "thdn.png")


def plot_impulse(rows, png_dir):
    names = resamplers(rows)
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.8), dpi=80)
    fig.suptitle("Impulse response: output around the sample where the input impulse falls "
                 "(offset 0 = no delay)")
    for ax, conversion in zip(axes, ["48k->44.1k", "44.1k->48k"]):
        for name in names:
            offset, value = series(rows, conversion, name, "offset", "value")
            ax.plot(offset, value, label=name, **style(name, names))
        ax.set_title(conversion)
        ax.set_xlabel("output samples after the impulse")
        ax.set_xlim(-40, 150)
        ax.grid(True, alpha=0.3)
    axes[0].set_ylabel("output / impulse height")
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=5, fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0.14, 1, 0.95))
    save(fig, png_dir, "impulse.png")


# Column heads of the table for the key figures of bench/quality (any other keeps its name).
SHORT_HEADS = {
    "48k->44.1k gain at 20 kHz (dB)": "gain 20 kHz (dB)",
    "48k->44.1k gain at 22 kHz (dB)": "gain 22 kHz (dB)",
    "48k->44.1k -0.1 dB point (Hz)": "-0.1 dB (Hz)",
    "48k->44.1k -3 dB point (Hz)": "-3 dB (Hz)",
    "48k->44.1k alias of 22.5 kHz (dB)": "alias of 22.5 kHz (dB)",
    "48k->44.1k alias of 23 kHz (dB)": "alias of 23 kHz (dB)",
    "96k->48k alias of 40 kHz (dB)": "96k->48k: alias of 40 kHz (dB)",
    "44.1k->48k images of 20 kHz (dB)": "44.1k->48k: images of 20 kHz (dB)",
    "48k->44.1k THD+N of 997 Hz at -1 dBFS in 24 bits (dB)": "THD+N 24-bit (dB)",
    "48k->44.1k THD+N of 997 Hz at -1 dBFS in 16 bits (dB)": "THD+N 16-bit (dB)",
}


def print_table(figures, delays):
    """The side-by-side table of docs/quality.md, in Markdown, from key_figures.csv and
    delay.csv."""
    names = resamplers(figures)
    columns = resamplers([{"resampler": r["figure"]} for r in figures])
    heads = [SHORT_HEADS.get(c, c) for c in columns]
    print("| resampler | " + " | ".join(heads) + " | delay (µs) |")
    print("|---" * (len(columns) + 2) + "|")
    for name in names:
        values = {r["figure"]: float(r["value"]) for r in figures if r["resampler"] == name}
        cells = [f"{values[c]:.0f}" if "(Hz)" in c else f"{values[c]:.2f}" for c in columns]
        cells = ["0.00" if c == "-0.00" else c for c in cells]
        delay = [float(r["delay_us"]) for r in delays
                 if r["resampler"] == name and r["conversion"] == "48k->44.1k"]
        cells.append(f"{delay[0]:.0f}" if delay else "")
        label = f"**{name}**" if name == LIBRARY else name
        print(f"| {label} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv_dir", type=pathlib.Path, help="the --out folder of bench/quality")
    default_png = pathlib.Path(__file__).resolve().parent.parent / "docs" / "quality"
    parser.add_argument("--png", type=pathlib.Path, default=default_png,
                        help="folder for the PNG files (default: docs/quality)")
    args = parser.parse_args()
    args.png.mkdir(parents=True, exist_ok=True)
    response = read(args.csv_dir / "response.csv")
    plot_response(response, args.png, top_octave=False)
    plot_response(response, args.png, top_octave=True)
    plot_alias(read(args.csv_dir / "alias.csv"), args.png)
    plot_thdn(read(args.csv_dir / "thdn.csv"), args.png)
    plot_impulse(read(args.csv_dir / "impulse.csv"), args.png)
    print_table(read(args.csv_dir / "key_figures.csv"), read(args.csv_dir / "delay.csv"))


if __name__ == "__main__":
    main()

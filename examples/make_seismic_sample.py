#!/usr/bin/python3
"""Writes the seismic sample data into a folder of its own.

    /usr/bin/python3 make_seismic_sample.py OUT_DIR

OUT_DIR is created when it is missing. When it already holds something, the
sample goes into its subfolder seismic-sample instead (created, and refused
when it is not empty), and the folder written is named on standard error.

Run it with Debian's interpreter: it needs python3-segyio, python3-numpy and
python3-zarr, which `scripts/setup` installs. Everything is computed,
nothing is random, so two runs write the same bytes. The folder written then
holds:

  F3_Sample/                 an OpendTect survey directory
    .survey                  survey F3_Sample: inlines 100-119, crosslines
                             300-323, 0-600 ms at 4 ms, EPSG:23031
                             (ED50 / UTM zone 31N)
    Rawdata/Seismic_data.sgy the post-stack volume (SEG-Y, IEEE
                             floats, 480 traces of 151 samples): three
                             reflectors (a dipping one, an anticline with its
                             crest at inline 110 / crossline 312, a flat one)
                             convolved with a 30 Hz Ricker wavelet. Trace
                             (i, j) lies at (605000 + 25 j, 6073000 + 25 i)
                             metres, written in centimetres (scalar -100)
                             with the coordinate-units header set to 1
                             (length), so that the survey is placed on the map
    Seismics/Prestack.cbvs   an empty stand-in for a CBVS gather volume: the
                             scan lists it as a volume that OpendTect must
                             export; its bytes are never read
    Seismics/Far_Stack.cbvs  an empty stand-in for a CBVS far-angle stack
    Proc/Prestack_export.par the parameters of an earlier OpendTect export,
                             which name Prestack's storage id 100020.2
    Attribs/stacks.attr      an attribute set naming Far_Stack's storage id
                             100020.3
    WellInfo/Well_A.*        a vertical well at the anticline's crest: track,
                             markers, a GR log and a time-depth model
  gathers.qmgath/            a gather store standing for the export of
                             Prestack: 4 x 4 offset gathers (inlines 108-111,
                             crosslines 310-313), 24 offsets 0-575 m, 151
                             samples at 4 ms, three NMO hyperbolas with
                             t0 200, 320, 460 ms and velocities 1900, 2300,
                             2700 m/s
  exports/Far_Stack.mdio/    an MDIO (version 2, Zarr) store standing for the
                             export of Far_Stack: the same survey with a
                             brighter anticline reflection, CDP X/Y in metres
  horizons/                  a Petrel export folder holding the anticline
    Seismic Interpretation (time)/Anticline.dat
                             picked as x y twt points on every trace
  tops/Well_A_lithostratigraphy.txt
                             Well_A's tops as a tab-separated NLOG-style
                             lithostratigraphy export
  refusals/                  inputs for the refusals shown in the guide
    F3_NoUnits/              the same survey with the coordinate-units header
                             left at 0 (as in many real files)
    F3_Prestack/             a survey whose SEG-Y holds three offsets per bin
    horizons_crs_name/       the horizon export with a coordinate reference
                             line that gives a name only
"""

import json
import math
import os
import sys

import numpy as np
import segyio
import zarr

NI, NX, NS = 20, 24, 151
FIRST_INLINE, FIRST_XLINE = 100, 300
DT_MS = 4.0
ORIGIN_X, ORIGIN_Y, BIN = 605000.0, 6073000.0, 25.0
CREST_I, CREST_J = 10, 12
SUBFOLDER = "seismic-sample"
TIMES = np.arange(NS) * DT_MS


def ricker(t_ms, f_hz):
    a = (math.pi * f_hz * t_ms / 1000.0) ** 2
    return (1.0 - 2.0 * a) * np.exp(-a)


def anticline_ms(i, j):
    r2 = ((i - CREST_I) / 6.0) ** 2 + ((j - CREST_J) / 7.0) ** 2
    return 340.0 - 48.0 * math.exp(-r2)


def reflectors(i, j, far=False):
    """Two-way times (ms) and reflection strengths of trace (i, j); the far
    stack's gas sand at the anticline is brighter."""
    return [(150.0 + 2.0 * i + 1.0 * j, 0.7 if far else 0.8), (anticline_ms(i, j), -1.6 if far else -1.0),
            (500.0, 0.5 if far else 0.6)]


def trace(i, j, far=False):
    samples = np.zeros(NS)
    for t0, strength in reflectors(i, j, far):
        samples += strength * ricker(TIMES - t0, 30.0)
    # A little deterministic "noise" so that filters and attributes have
    # something to remove.
    samples += 0.03 * np.sin(0.9 * TIMES + 1.7 * i + 2.3 * j) * np.cos(0.37 * TIMES * (1 + j % 3))
    return samples.astype(np.float32)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def write_segy(path, units, offsets=(1,)):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    spec = segyio.spec()
    spec.ilines = [FIRST_INLINE + i for i in range(NI)]
    spec.xlines = [FIRST_XLINE + j for j in range(NX)]
    spec.offsets = list(offsets)
    spec.samples = list(range(NS))
    spec.sorting = segyio.TraceSortingFormat.INLINE_SORTING
    spec.format = 5
    with segyio.create(path, spec) as f:
        f.text[0] = segyio.tools.create_text_header({
            1: "QUARVEL SEISMIC SAMPLE: SYNTHETIC POST-STACK SURVEY F3_SAMPLE",
            2: "INLINE BYTES 189-192, CROSSLINE BYTES 193-196, CDP X/Y 181/185",
            3: "ED50 / UTM ZONE 31N, 25 M BINS, 4 MS SAMPLES",
        })
        f.bin[segyio.BinField.Interval] = int(DT_MS * 1000)
        f.bin[segyio.BinField.Samples] = NS
        t = 0
        for i in range(NI):
            for j in range(NX):
                x = ORIGIN_X + BIN * j
                y = ORIGIN_Y + BIN * i
                for offset in offsets:
                    header = {
                        segyio.TraceField.INLINE_3D: FIRST_INLINE + i,
                        segyio.TraceField.CROSSLINE_3D: FIRST_XLINE + j,
                        segyio.TraceField.offset: offset,
                        segyio.TraceField.TRACE_SAMPLE_INTERVAL: int(DT_MS * 1000),
                        segyio.TraceField.TRACE_SAMPLE_COUNT: NS,
                    }
                    if units:
                        header[segyio.TraceField.CDP_X] = int(round(x * 100))
                        header[segyio.TraceField.CDP_Y] = int(round(y * 100))
                        header[segyio.TraceField.SourceGroupScalar] = -100
                        header[segyio.TraceField.CoordinateUnits] = 1
                    else:
                        header[segyio.TraceField.CDP_X] = int(x)
                        header[segyio.TraceField.CDP_Y] = int(y)
                    f.header[t] = header
                    f.trace[t] = trace(i, j)
                    t += 1


def write_survey(root, name, units=True, offsets=(1,), wells=True, cbvs=True):
    write(os.path.join(root, ".survey"),
          "dTect V7.0\nSurvey Info\nQuarvel seismic sample\n!\n"
          f"Name: {name}\n"
          f"In-line range: {FIRST_INLINE}`{FIRST_INLINE + NI - 1}`1\n"
          f"Cross-line range: {FIRST_XLINE}`{FIRST_XLINE + NX - 1}`1\n"
          f"Z range: 0`{(NS - 1) * DT_MS / 1000:.3f}`{DT_MS / 1000:.3f}`T\n"
          "Survey Data Type: Only 3D\n"
          "Coordinate System.Projection.ID: EPSG`23031\n"
          "Coordinate System.Projection.Name: ED50 / UTM zone 31N\n!\n")
    write_segy(os.path.join(root, "Rawdata", "Seismic_data.sgy"), units, offsets)
    if cbvs:
        write(os.path.join(root, "Seismics", "Prestack.cbvs"), b"")
        write(os.path.join(root, "Seismics", "Far_Stack.cbvs"), b"")
        # The batch parameters of an earlier export and an attribute set
        # name the volumes' storage ids, which the export bridge needs.
        write(os.path.join(root, "Proc", "Prestack_export.par"),
              "dTect V7.0\nParameters\n!\nInput.ID: 100020.2\nOutput.File name: Prestack.sgy\n!\n")
        write(os.path.join(root, "Attribs", "stacks.attr"),
              "dTect V7.0\nAttribute Set\n!\n1.UserRef: Far_Stack\n1.Definition: Storage id=100020.3 output=0\n!\n")
    if wells:
        write_well(root)


def write_well(root):
    x = ORIGIN_X + BIN * CREST_J
    y = ORIGIN_Y + BIN * CREST_I
    kb = 30.0
    # A vertical well: z is the depth below sea level, the last column MD.
    write(os.path.join(root, "WellInfo", "Well_A.well"),
          "dTect V7.0\nWell\n!\nName: Well_A\n!\n"
          + "".join(f"{x:.0f} {y:.0f} {md - kb:.1f} {md:.1f}\n" for md in (0.0, 400.0, 800.0)))
    # Depth (m) against two-way time (s) with 2000 m/s one way below the datum.
    write(os.path.join(root, "WellInfo", "Well_A.wlt"),
          "dTect V7.0\nD2T Model\n!\nName: Well_A time-depth\n!\n"
          + "".join(f"{d:.0f} {2 * d / 2000:.3f}\n" for d in (0, 200, 400, 600, 800)))
    crest_md = anticline_ms(CREST_I, CREST_J) / 1000 / 2 * 2000
    write(os.path.join(root, "WellInfo", "Well_A.wlm"),
          "dTect V7.0\nWell markers\n!\n"
          f"1.Name: Top_Anticline\n1.Depth along hole: {crest_md:.1f}\n1.Color: 200`40`40\n"
          "2.Name: Flat_Reflector\n2.Depth along hole: 500\n!\n")
    depths = np.arange(100.0, 700.0, 5.0)
    gr = 60 + 40 * np.exp(-((depths - crest_md) / 12.0) ** 2) + 10 * np.sin(depths / 17.0)
    write(os.path.join(root, "WellInfo", "Well_A^1.wll"),
          b"dTect V7.0\nWell Log\n!\nName: GR\nMnemonic: GR\nUnit of Measure: API\nDepth-Unit: Meter\n!\n"
          + np.column_stack([depths, gr]).astype("<f4").tobytes())


def write_gathers(root):
    ils = list(range(108, 112))
    xls = list(range(310, 314))
    offsets = np.arange(24) * 25.0
    events = [(200.0, 1900.0, 1.0), (320.0, 2300.0, -0.8), (460.0, 2700.0, 0.6)]
    data = np.zeros((len(ils), len(xls), len(offsets), NS), dtype="<f4")
    for k, x in enumerate(offsets):
        trace_k = np.zeros(NS)
        for t0, v, a in events:
            tx = math.sqrt(t0 ** 2 + (1000.0 * x / v) ** 2)
            trace_k += a * ricker(TIMES - tx, 25.0)
        data[:, :, k, :] = trace_k.astype(np.float32)
    manifest = {
        "format": "qmgath",
        "version": 1,
        "volume": {
            "kind": "Source",
            "store_id": "quarvel-sample-gathers",
            "source": {
                "source_path": "Prestack (OpendTect export)",
                "file_size": 0,
                "trace_count": len(ils) * len(xls) * len(offsets),
                "samples_per_trace": NS,
                "sample_interval_us": int(DT_MS * 1000),
                "sample_format_code": 5,
                "sample_data_fidelity": {
                    "source_sample_type": "ieee_float32",
                    "working_sample_type": "f32",
                    "conversion": "identity",
                    "preservation": "exact",
                    "notes": [],
                },
                "geometry": {
                    "inline_field": {"name": "INLINE_3D", "start_byte": 189, "value_type": "I32"},
                    "crossline_field": {"name": "CROSSLINE_3D", "start_byte": 193, "value_type": "I32"},
                    "third_axis_field": {"name": "offset", "start_byte": 37, "value_type": "I32"},
                },
                "regularization": None,
            },
            "shape": [len(ils), len(xls), NS],
            "axes": {
                "ilines": [float(v) for v in ils],
                "xlines": [float(v) for v in xls],
                "sample_axis_domain": "time",
                "sample_axis_unit": "ms",
                "sample_axis_ms": [float(t) for t in TIMES],
            },
            "created_by": "quarvel seismic sample",
        },
        "layout": "pre_stack3_d_offset",
        "gather_axis_kind": "offset",
        "gather_axis_values": [float(v) for v in offsets],
        "sample_type": "f32",
        "endianness": "little",
        "amplitude_trace_bytes": NS * 4,
    }
    os.makedirs(root)
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    data.tofile(os.path.join(root, "amplitude.bin"))


def write_mdio(path):
    """The far stack as an MDIO (version 2) store, as an export would give it."""
    group = zarr.open_group(zarr.DirectoryStore(path), mode="w")
    group.attrs["createdOn"] = "2024-05-01T10:00:00"
    cube = np.stack([np.stack([trace(i, j, far=True) for j in range(NX)]) for i in range(NI)])
    seismic = group.create_dataset("seismic", data=cube, chunks=(8, 8, NS))
    seismic.attrs["_ARRAY_DIMENSIONS"] = ["inline", "crossline", "time"]
    axes = [("inline", np.arange(FIRST_INLINE, FIRST_INLINE + NI, dtype="<i4")),
            ("crossline", np.arange(FIRST_XLINE, FIRST_XLINE + NX, dtype="<i4")),
            ("time", TIMES.astype("<f4"))]
    for name, values in axes:
        axis = group.create_dataset(name, data=values)
        axis.attrs["_ARRAY_DIMENSIONS"] = [name]
    group["time"].attrs["unitsV1"] = {"time": "ms"}
    i, j = np.meshgrid(np.arange(NI), np.arange(NX), indexing="ij")
    group.create_dataset("trace_mask", data=np.ones((NI, NX), dtype=bool))
    group.create_dataset("cdp-x", data=ORIGIN_X + BIN * j).attrs["unitsV1"] = {"length": "m"}
    group.create_dataset("cdp-y", data=ORIGIN_Y + BIN * i)


def write_horizon_export(root, crs_line=None):
    lines = ["# Petrel Points with attributes", "# Unit in X and Y direction: m", "# Unit in depth: ms", "VERSION 1"]
    for i in range(NI):
        for j in range(NX):
            lines.append(f"{ORIGIN_X + BIN * j:.2f} {ORIGIN_Y + BIN * i:.2f} {anticline_ms(i, j):.3f}")
    write(os.path.join(root, "Seismic Interpretation (time)", "Anticline.dat"), "\n".join(lines) + "\n")
    if crs_line is not None:
        write(os.path.join(root, "export_info.txt"), f"Petrel export\n!     COORDINATE REFERENCE SYSTEM:   {crs_line}\n")


def write_tops(path):
    crest_md = anticline_ms(CREST_I, CREST_J) / 1000 / 2 * 2000
    write(path,
          "Well Name:\tWell_A\nDepth Ref Point:\tKB\nSource:\tQuarvel seismic sample\n\n"
          "Top(m)\tBase(m)\tUnit\tAnomaly\tQuality\tNote\n"
          f"{crest_md:.1f}\t500\tAnticline Sand\t\tgood\tcrest of the anticline\n"
          "500\t\tFlat Reflector\t\tgood\t\n")


def empty_folder(path):
    """Whether path is an empty folder once it has been created if missing."""
    if os.path.exists(path) and not os.path.isdir(path):
        sys.exit(f"{path} is not a folder")
    os.makedirs(path, exist_ok=True)
    return not os.listdir(path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    if not empty_folder(out):
        # Never mixed with what is there already: a folder of its own inside.
        out = os.path.join(out, SUBFOLDER)
        if not empty_folder(out):
            sys.exit(f"{out} is not empty: name a missing or empty folder")
        print(f"{sys.argv[1]} is not empty: writing the sample into {out}", file=sys.stderr)
    write_survey(os.path.join(out, "F3_Sample"), "F3_Sample")
    write_gathers(os.path.join(out, "gathers.qmgath"))
    write_mdio(os.path.join(out, "exports", "Far_Stack.mdio"))
    write_horizon_export(os.path.join(out, "horizons"))
    write_tops(os.path.join(out, "tops", "Well_A_lithostratigraphy.txt"))
    refusals = os.path.join(out, "refusals")
    write_survey(os.path.join(refusals, "F3_NoUnits"), "F3_NoUnits", units=False, wells=False, cbvs=False)
    write_survey(os.path.join(refusals, "F3_Prestack"), "F3_Prestack", offsets=(100, 200, 300),
                 wells=False, cbvs=False)
    write_horizon_export(os.path.join(refusals, "horizons_crs_name"), crs_line="ED50 / UTM zone 31N")


main()

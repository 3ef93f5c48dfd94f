#!/usr/bin/python3
"""The NumPy side of bench/neighborhood_bench.cpp: similarity, the variance
statistic and inline dip of a dense float32 volume, vectorised over whole
slabs of inlines (numbers of the same formulas, float64 sums, float32 where
the run rounds to float32).

  neighborhood_numpy_peer.py IN NI NX NS DT_MS GATE_MS INLINE_STEPOUT XLINE_STEPOUT ATTRIBUTE OUT
      ATTRIBUTE is similarity, variance or inline_dip; IN and OUT are
      little-endian float32 volumes, trace-major; prints "seconds S"

Windowed sums add the shifted products one after the other over arrays
padded with zeros in time, so a window clipped at a trace end sums the same
terms in the same order. Every trace is live (the benchmark volume has no
dead traces); missing neighbours at the volume edges are masked out.
"""
import sys
import time

import numpy as np

FLOOR32 = np.float32(1e-8)
SLAB = 16  # inlines per slab


def gate_half_samples(dt, gate):
    # f32 quotient rounded half away from zero
    q = np.float32(gate) / np.float32(dt)
    whole = np.floor(abs(q))
    r = whole + (1 if abs(q) - whole >= np.float32(0.5) else 0)
    n = int(r) if q > 0 else 0
    return max(n, 1) // 2


def window_sum(x, h, ns, pad):
    # x is padded by `pad` samples on both ends; returns the sums over
    # [s - h, s + h] for s in [0, ns), first term first.
    acc = x[..., pad - h:pad - h + ns].copy()
    for k in range(-h + 1, h + 1):
        acc += x[..., pad + k:pad + k + ns]
    return acc


def neighbours(si, sx):
    return [(di, dx) for di in range(-si, si + 1) for dx in range(-sx, sx + 1)]


def slab_with_halo(data, i0, i1, si, sx, pad):
    """Traces [i0 - si, i1 + si) x [-sx, nx + sx), zero-padded by `pad` in
    time, and the mask of traces inside the volume."""
    ni, nx, ns = data.shape
    lo, hi = i0 - si, i1 + si
    block = np.zeros((hi - lo, nx + 2 * sx, ns + 2 * pad), dtype=np.float64)
    live = np.zeros((hi - lo, nx + 2 * sx), dtype=bool)
    a, b = max(lo, 0), min(hi, ni)
    block[a - lo:b - lo, sx:sx + nx, pad:pad + ns] = data[a:b]
    live[a - lo:b - lo, sx:sx + nx] = True
    return block, live


def shifted(block, di, dx, si, sx, n_i, nx):
    return block[si + di:si + di + n_i, sx + dx:sx + dx + nx]


def similarity(data, h, si, sx):
    ni, nx, ns = data.shape
    out = np.zeros(data.shape, dtype=np.float32)
    pad = h
    for i0 in range(0, ni, SLAB):
        i1 = min(i0 + SLAB, ni)
        n_i = i1 - i0
        block, live = slab_with_halo(data, i0, i1, si, sx, pad)
        c = shifted(block, 0, 0, si, sx, n_i, nx)
        norm = np.sqrt(window_sum(c * c, h, ns, pad)).astype(np.float32)
        total = np.zeros((n_i, nx, ns), dtype=np.float32)
        count = np.zeros((n_i, nx), dtype=np.int64)
        for di, dx in neighbours(si, sx):
            if di == 0 and dx == 0:
                continue
            r = shifted(block, di, dx, si, sx, n_i, nx)
            ok = shifted(live, di, dx, si, sx, n_i, nx)
            dot = window_sum(c * r, h, ns, pad).astype(np.float32)
            rr = np.sqrt(window_sum(r * r, h, ns, pad)).astype(np.float32)
            den = norm * rr
            with np.errstate(divide="ignore", invalid="ignore"):
                corr = np.where(den > FLOOR32, np.clip(np.abs(dot / den), 0, 1), np.float32(0)).astype(np.float32)
            total += np.where(ok[..., None], corr, np.float32(0))
            count += ok
        with np.errstate(divide="ignore", invalid="ignore"):
            mean = np.clip(total / count[..., None].astype(np.float32), 0, 1).astype(np.float32)
        out[i0:i1] = np.where((norm <= FLOOR32) | (count[..., None] == 0), np.float32(0), mean)
    return out


def variance(data, h, si, sx):
    ni, nx, ns = data.shape
    out = np.zeros(data.shape, dtype=np.float32)
    pad = h
    s = np.arange(ns)
    length = (np.minimum(s + h + 1, ns) - np.maximum(s - h, 0)).astype(np.float64)
    for i0 in range(0, ni, SLAB):
        i1 = min(i0 + SLAB, ni)
        n_i = i1 - i0
        block, live = slab_with_halo(data, i0, i1, si, sx, pad)
        total = np.zeros((n_i, nx, ns))
        total_sq = np.zeros((n_i, nx, ns))
        traces = np.zeros((n_i, nx))
        for di, dx in neighbours(si, sx):
            r = shifted(block, di, dx, si, sx, n_i, nx)
            total += window_sum(r, h, ns, pad)
            total_sq += window_sum(r * r, h, ns, pad)
            traces += shifted(live, di, dx, si, sx, n_i, nx)
        n = traces[..., None] * length
        mean = total / n
        out[i0:i1] = np.maximum(total_sq / n - mean * mean, 0.0).astype(np.float32)
    return out


def inline_dip(data, h, si, sx, dt):
    ni, nx, ns = data.shape
    out = np.zeros(data.shape, dtype=np.float32)
    lag_limit = max(h, 1)
    pad = h + lag_limit
    s = np.arange(ns)
    start = np.maximum(s - h, 0)
    m = np.minimum(s + h + 1, ns) - start
    lo = np.maximum(-start, -lag_limit)
    hi = np.minimum(ns - m - start, lag_limit)
    # Samples of the centre window, padded like the traces.
    inside = np.zeros(ns + 2 * pad)
    inside[pad:pad + ns] = 1.0
    for i0 in range(0, ni, SLAB):
        i1 = min(i0 + SLAB, ni)
        n_i = i1 - i0
        block, live = slab_with_halo(data, i0, i1, si, sx, pad)
        c = shifted(block, 0, 0, si, sx, n_i, nx)
        norm = np.sqrt(window_sum(c * c, h, ns, pad)).astype(np.float32)
        sxx = np.zeros((n_i, nx, ns))
        sxy = np.zeros((n_i, nx, ns))
        syy = np.zeros((n_i, nx, ns))
        sxt = np.zeros((n_i, nx, ns))
        syt = np.zeros((n_i, nx, ns))
        for di, dx in neighbours(si, sx):
            if di == 0 and dx == 0:
                continue
            r = shifted(block, di, dx, si, sx, n_i, nx)
            ok = shifted(live, di, dx, si, sx, n_i, nx)
            r2 = r * r
            best = np.zeros((n_i, nx, ns), dtype=np.float32)
            best_lag = np.zeros(ns, dtype=np.int64) + np.zeros((n_i, nx, 1), dtype=np.int64)
            for lag in range(-lag_limit, lag_limit + 1):
                moved = np.zeros_like(r)
                moved2 = np.zeros_like(r)
                a, b = max(0, -lag), min(ns + 2 * pad, ns + 2 * pad - lag)
                moved[..., a:b] = r[..., a + lag:b + lag]
                moved2[..., a:b] = r2[..., a + lag:b + lag] * inside[a:b]
                dot = window_sum(c * moved, h, ns, pad).astype(np.float32)
                rr = np.sqrt(window_sum(moved2, h, ns, pad)).astype(np.float32)
                den = norm * rr
                with np.errstate(divide="ignore", invalid="ignore"):
                    corr = np.where(den > FLOOR32, np.clip(np.abs(dot / den), 0, 1), np.float32(0)).astype(np.float32)
                valid = (lag >= lo) & (lag <= hi)
                take = valid & ((corr > best + FLOOR32) |
                                ((np.abs(corr - best) <= FLOOR32) & (abs(lag) < np.abs(best_lag))))
                best = np.where(take, corr, best)
                best_lag = np.where(take, lag, best_lag)
            w = np.where(ok[..., None] & (best > FLOOR32) & (norm > FLOOR32), best, np.float32(0)).astype(np.float64)
            t = (best_lag.astype(np.float32) * np.float32(dt)).astype(np.float64)
            sxx += w * di * di
            sxy += w * di * dx
            syy += w * dx * dx
            sxt += w * di * t
            syt += w * dx * t
        det = sxx * syy - sxy * sxy
        with np.errstate(divide="ignore", invalid="ignore"):
            p = np.where(np.abs(det) > 1e-12, (sxt * syy - sxy * syt) / det,
                         np.where(np.abs(sxx) > 1e-12, sxt / sxx, 0.0))
        out[i0:i1] = p.astype(np.float32)
    return out


def main(argv):
    path, ni, nx, ns = argv[1], int(argv[2]), int(argv[3]), int(argv[4])
    dt, gate, si, sx = float(argv[5]), float(argv[6]), int(argv[7]), int(argv[8])
    attribute, out_path = argv[9], argv[10]
    data = np.fromfile(path, dtype="<f4").reshape(ni, nx, ns)
    h = gate_half_samples(dt, gate)
    t0 = time.perf_counter()
    if attribute == "similarity":
        out = similarity(data, h, si, sx)
    elif attribute == "variance":
        out = variance(data, h, si, sx)
    elif attribute == "inline_dip":
        out = inline_dip(data, h, si, sx, dt)
    else:
        raise SystemExit(f"unknown attribute {attribute}")
    seconds = time.perf_counter() - t0
    out.astype("<f4").tofile(out_path)
    print(f"seconds {seconds}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

# NumPy peer of bench/project_compute_bench.cpp: one process per run, as a
# user's script would be. It reads the samples from raw little-endian
# float64 files (NaN for a missing sample), evaluates one formula and writes
# the result the same way.
#
# usage: project_compute_numpy_peer.py CASE OUTPUT INPUT...
#   moving_average_5  GR
#   vshale_clavier    GR
#   elastic_impedance_30  VP VS RHOB
#   gassmann_vp       VP VS RHOB PHIE
import sys

import numpy as np

EPS = np.finfo(np.float64).eps


def moving_average(x, w):
    present = ~np.isnan(x)
    k = np.ones(w)
    s = np.convolve(np.where(present, x, 0.0), k, "same")
    c = np.convolve(present.astype(np.float64), k, "same")
    with np.errstate(all="ignore"):
        return np.where(c > 0, s / c, np.nan)


def clip01(x):
    return np.where(x < 0, 0.0, np.where(x > 1, 1.0, x))


def vshale_clavier(gr, gmin=30.0, gmax=100.0):
    igr = (gr - gmin) / (gmax - gmin)
    with np.errstate(invalid="ignore"):
        i = np.where(igr < 0, 0.0, igr)
        t = 3.38 - (i + 0.7) * (i + 0.7)
        v = np.where(t >= 0, 1.7 - np.sqrt(t), 1.0)
    return np.where(np.isnan(gr), np.nan, clip01(v))


def density(x):
    ok = np.isfinite(x) & (x > 0)
    return np.where(ok, np.where(x > 10.0, x / 1000.0, x), np.nan)


def porosity(x):
    ok = np.isfinite(x) & (x >= 0)
    f = np.where(x > 1.0, x / 100.0, x)
    return np.where(ok & (f >= 0) & (f <= 1), f, np.nan)


def positive(*xs):
    ok = np.ones(xs[0].shape, dtype=bool)
    for x in xs:
        ok &= np.isfinite(x) & (x > 0)
    return ok


def elastic_impedance(vp, vs, rho, angle):
    r = density(rho)
    ok = ~np.isnan(vp) & ~np.isnan(vs) & ~np.isnan(r) & (vp > 0) & (vs > 0)
    ratio = vs[ok] / vp[ok]
    vp0, vs0, rho0, k = vp[ok].mean(), vs[ok].mean(), r[ok].mean(), (ratio * ratio).mean()
    theta = np.radians(angle)
    s2 = np.sin(theta) ** 2
    a = 1.0 + np.tan(theta) ** 2
    b = -8.0 * k * s2
    c = 1.0 - 4.0 * k * s2
    with np.errstate(invalid="ignore"):
        v = vp**a * vs**b * r**c * vp0 ** (1 - a) * vs0 ** (-b) * rho0 ** (1 - c)
    return np.where(positive(vp, vs, r), v, np.nan)


def gassmann_vp(vp, vs, rho, phi, k0=37.0, kfl1=2.3, kfl2=0.05, rfl1=1.0, rfl2=0.2):
    r = density(rho)
    f = porosity(phi)
    with np.errstate(divide="ignore", invalid="ignore"):
        mu = r * (vs * vs) * 1e-6
        k1 = r * (vp * vp) * 1e-6 - (4.0 / 3.0) * mu
        rho2 = r - f * rfl1 + f * rfl2
        a = k1 / (k0 - k1) - kfl1 / (f * (k0 - kfl1)) + kfl2 / (f * (k0 - kfl2))
        k2 = k0 * a / (1.0 + a)
        p = (k2 + (4.0 / 3.0) * mu) / rho2
        s = mu / rho2
        ok = ((vp > 0) & (vs > 0) & (f > 0) & positive(mu, k1, rho2, k2, p, s) & np.isfinite(a)
              & (np.abs(k0 - k1) > EPS) & (np.abs(1.0 + a) > EPS))
        return np.where(ok, 1000.0 * np.sqrt(p), np.nan)


CASES = {
    "moving_average_5": lambda x: moving_average(x[0], 5),
    "vshale_clavier": lambda x: vshale_clavier(x[0]),
    "elastic_impedance_30": lambda x: elastic_impedance(x[0], x[1], x[2], 30.0),
    "gassmann_vp": lambda x: gassmann_vp(x[0], x[1], x[2], x[3]),
}

case, output, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
result = CASES[case]([np.fromfile(p, dtype="<f8") for p in inputs])
result.astype("<f8").tofile(output)

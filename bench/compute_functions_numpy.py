# NumPy peer of bench/compute_functions_bench.cpp: the same formulas written
# as a NumPy user would, on N samples (argv[1]) with 1 % gaps (NaN), timed
# in process with timeit (best of 11 repeats of 2 calls). Prints
# "name ns_per_sample" lines.
import sys
import timeit

import numpy as np

N = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
rng = np.random.default_rng(7)
i = np.arange(N, dtype=np.float64)


def series(base, amplitude):
    x = base + amplitude * np.sin(i * 1e-3) + (rng.random(N) - 0.5) * amplitude * 0.2
    x[rng.random(N) < 0.01] = np.nan
    return x


gr = series(65.0, 40.0)
dt = series(90.0, 30.0)
dts = series(180.0, 60.0)
vp = series(3500.0, 1000.0)
vs = series(1800.0, 500.0)
rhob = series(2.4, 0.2)
phie = series(0.2, 0.1)
EPS = np.finfo(np.float64).eps


def moving_average(x, w):
    present = ~np.isnan(x)
    k = np.ones(w)
    s = np.convolve(np.where(present, x, 0.0), k, "same")
    c = np.convolve(present.astype(np.float64), k, "same")
    with np.errstate(all="ignore"):
        return np.where(c > 0, s / c, np.nan)


def moving_average_sliding(x, w):
    h = w // 2
    present = ~np.isnan(x)
    xf = np.pad(np.where(present, x, 0.0), h)
    cf = np.pad(present.astype(np.float64), h)
    s = np.lib.stride_tricks.sliding_window_view(xf, w).sum(axis=1)
    c = np.lib.stride_tricks.sliding_window_view(cf, w).sum(axis=1)
    with np.errstate(all="ignore"):
        return np.where(c > 0, s / c, np.nan)


def zscore(x):
    present = ~np.isnan(x)
    v = x[present]
    mean = v.mean()
    dev = np.sqrt(((v - mean) * (v - mean)).mean())
    if abs(dev) < EPS:
        return np.where(present, 0.0, np.nan)
    return (x - mean) / dev


def minmax(x, tmin=0.0, tmax=1.0):
    lo = np.nanmin(x)
    hi = np.nanmax(x)
    if abs(hi - lo) < EPS:
        return np.where(np.isnan(x), np.nan, tmin)
    return tmin + ((x - lo) / (hi - lo)) * (tmax - tmin)


def density(x):  # g/cc by unit text ("g/cc"), kg/m3 above 10
    ok = np.isfinite(x) & (x > 0)
    return np.where(ok, np.where(x > 10.0, x / 1000.0, x), np.nan)


def porosity(x):  # a fraction ("v/v"), percent above 1
    ok = np.isfinite(x) & (x >= 0)
    f = np.where(x > 1.0, x / 100.0, x)
    return np.where(ok & (f >= 0) & (f <= 1), f, np.nan)


def clip01(x):
    return np.where(x < 0, 0.0, np.where(x > 1, 1.0, x))


def vshale(gr, kind, gmin=30.0, gmax=100.0):
    igr = (gr - gmin) / (gmax - gmin)
    if kind == "linear":
        return clip01(igr)
    with np.errstate(invalid="ignore"):
        if kind == "clavier":
            i = np.where(igr < 0, 0.0, igr)
            t = 3.38 - (i + 0.7) * (i + 0.7)
            v = np.where(t >= 0, 1.7 - np.sqrt(t), 1.0)
        else:
            i = clip01(igr)
            d = 3.0 - 2.0 * i
            v = np.where(d > 0, i / d, 1.0)
    return np.where(np.isnan(gr), np.nan, clip01(v))


def slowness_to_velocity(s):
    with np.errstate(divide="ignore"):
        return np.where(s > 0, np.where(s > 1000.0, 1e6 / s, 304800.0 / s), np.nan)


def positive(*xs):
    ok = np.ones(N, dtype=bool)
    for x in xs:
        ok &= np.isfinite(x) & (x > 0)
    return ok


def vp_vs_ratio(vp, vs):
    return np.where((vp > 0) & (vs > 0), vp / vs, np.nan)


def lambda_rho(vp, vs, rho):
    r = density(rho)
    a = vp / 1000.0
    b = vs / 1000.0
    return np.where(positive(vp, vs, r), r * (a * a - 2.0 * (b * b)), np.nan)


def mu_rho(vs, rho):
    r = density(rho)
    b = vs / 1000.0
    return np.where(positive(vs, r), r * (b * b), np.nan)


def poissons_ratio(vp, vs):
    q = (vp / vs) * (vp / vs)
    d = 2.0 * (q - 1.0)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where((vp > 0) & (vs > 0) & (np.abs(d) > EPS), (q - 2.0) / d, np.nan)


def reference_terms(vp, vs, r):
    ok = ~np.isnan(vp) & ~np.isnan(vs) & ~np.isnan(r) & (vp > 0) & (vs > 0)
    ratio = vs[ok] / vp[ok]
    return vp[ok].mean(), vs[ok].mean(), r[ok].mean(), (ratio * ratio).mean()


def elastic_impedance(vp, vs, rho, angle):
    r = density(rho)
    vp0, vs0, rho0, k = reference_terms(vp, vs, r)
    theta = np.radians(angle)
    s2 = np.sin(theta) ** 2
    a = 1.0 + np.tan(theta) ** 2
    b = -8.0 * k * s2
    c = 1.0 - 4.0 * k * s2
    ok = positive(vp, vs, r)
    with np.errstate(invalid="ignore"):
        v = vp**a * vs**b * r**c * vp0 ** (1 - a) * vs0 ** (-b) * rho0 ** (1 - c)
    return np.where(ok, v, np.nan)


def extended_elastic_impedance(vp, vs, rho, chi):
    r = density(rho)
    vp0, vs0, rho0, k = reference_terms(vp, vs, r)
    x = np.radians(chi)
    p = np.cos(x) + np.sin(x)
    q = -8.0 * k * np.sin(x)
    s = np.cos(x) - 4.0 * k * np.sin(x)
    ok = positive(vp, vs, r)
    with np.errstate(invalid="ignore"):
        v = vp0 * rho0 * (vp / vp0) ** p * (vs / vs0) ** q * (r / rho0) ** s
    return np.where(ok, v, np.nan)


def gassmann_density(rho, phi, rfl1=1.0, rfl2=0.2):
    r = density(rho)
    f = porosity(phi)
    rho2 = r - f * rfl1 + f * rfl2
    return np.where((f > 0) & positive(rho2), rho2, np.nan)


def gassmann_velocities(vp, vs, rho, phi, k0=37.0, kfl1=2.3, kfl2=0.05, rfl1=1.0, rfl2=0.2):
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
        return np.where(ok, 1000.0 * np.sqrt(p), np.nan), np.where(ok, 1000.0 * np.sqrt(s), np.nan)


CASES = {
    "moving_average_5": lambda: moving_average(gr, 5),
    "moving_average_501": lambda: moving_average(gr, 501),
    "moving_average_501_sliding_window_view": lambda: moving_average_sliding(gr, 501),
    "zscore": lambda: zscore(gr),
    "minmax": lambda: minmax(gr),
    "vshale_linear": lambda: vshale(gr, "linear"),
    "vshale_clavier": lambda: vshale(gr, "clavier"),
    "vshale_steiber": lambda: vshale(gr, "steiber"),
    "sonic_to_vp": lambda: slowness_to_velocity(dt),
    "shear_sonic_to_vs": lambda: slowness_to_velocity(dts),
    "vp_vs_ratio": lambda: vp_vs_ratio(vp, vs),
    "acoustic_impedance": lambda: vp * density(rhob),
    "elastic_impedance_30": lambda: elastic_impedance(vp, vs, rhob, 30.0),
    "extended_elastic_impedance_30": lambda: extended_elastic_impedance(vp, vs, rhob, 30.0),
    "shear_impedance": lambda: vs * density(rhob),
    "lambda_rho": lambda: lambda_rho(vp, vs, rhob),
    "mu_rho": lambda: mu_rho(vs, rhob),
    "poissons_ratio": lambda: poissons_ratio(vp, vs),
    "gassmann_density": lambda: gassmann_density(rhob, phie),
    # One of the pair, as each of our functions returns one curve.
    "gassmann_vp": lambda: gassmann_velocities(vp, vs, rhob, phie)[0],
    "gassmann_vs": lambda: gassmann_velocities(vp, vs, rhob, phie)[1],
}

for name, fn in CASES.items():
    t = min(timeit.repeat(fn, number=2, repeat=11)) / 2
    print(f"{name} {t / N * 1e9:.3f}", flush=True)

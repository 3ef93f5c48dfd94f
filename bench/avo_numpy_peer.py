#!/usr/bin/python3
"""The NumPy side of bench/avo_bench.cpp: what a user would write instead.

  avo_numpy_peer.py kernels DIR REPEATS
      reads DIR/{vp1,vs1,rho1,vp2,vs2,rho2,angles}.f32, computes fatti and the
      complex Zoeppritz coefficient for every angle (float64 / complex128,
      vectorised over the samples), prints the best milliseconds of each as
      "fatti MS" and "zoeppritz MS".
  avo_numpy_peer.py command REQUEST OUTPUT
      the whole of `run-avo-reflectivity` for fatti: json.load, compute,
      json.dump with indent=2 of the same response document.
"""
import json
import sys
import time

import numpy as np

RAD = np.pi / 180.0


def fatti(vp1, vs1, rho1, vp2, vs2, rho2, angle):
    t = angle * RAD
    s2, t2 = np.sin(t) ** 2, np.tan(t) ** 2
    vpa, vsa, rhoa = (vp1 + vp2) / 2, (vs1 + vs2) / 2, (rho1 + rho2) / 2
    rp = (vp2 * rho2 - vp1 * rho1) / (vp2 * rho2 + vp1 * rho1)
    rs = (vs2 * rho2 - vs1 * rho1) / (vs2 * rho2 + vs1 * rho1)
    k = (vsa / vpa) ** 2
    return (1 + t2) * rp - 8 * k * rs * s2 - (0.5 * t2 - 2 * k * s2) * (rho2 - rho1) / rhoa


def zoeppritz(vp1, vs1, rho1, vp2, vs2, rho2, angle):
    p = np.sin(angle * RAD) / vp1
    p2 = p * p
    s1, s2 = vs1 ** 2 * p2, vs2 ** 2 * p2
    a = rho2 * (1 - 2 * s2) - rho1 * (1 - 2 * s1)
    b = rho2 * (1 - 2 * s2) + 2 * rho1 * s1
    c = rho1 * (1 - 2 * s1) + 2 * rho2 * s2
    d = 2 * (rho2 * vs2 ** 2 - rho1 * vs1 ** 2)
    x1 = np.sqrt((1 / vp1 ** 2 - p2).astype(np.complex128))
    x2 = np.sqrt((1 / vp2 ** 2 - p2).astype(np.complex128))
    y1 = np.sqrt((1 / vs1 ** 2 - p2).astype(np.complex128))
    y2 = np.sqrt((1 / vs2 ** 2 - p2).astype(np.complex128))
    e = b * x1 + c * x2
    f = b * y1 + c * y2
    g = a - d * x1 * y2
    h = a - d * x2 * y1
    return ((b * x1 - c * x2) * f - (a + d * x1 * y2) * h * p2) / (e * f + g * h * p2)


def kernels(folder, repeats):
    arrays = [np.fromfile(f"{folder}/{name}.f32", dtype="<f4").astype(np.float64)
              for name in ("vp1", "vs1", "rho1", "vp2", "vs2", "rho2")]
    angles = np.fromfile(f"{folder}/angles.f32", dtype="<f4").astype(np.float64)
    for name, kernel in (("fatti", fatti), ("zoeppritz", zoeppritz)):
        best = float("inf")
        for _ in range(repeats):
            t0 = time.perf_counter()
            out = [kernel(*arrays, a) for a in angles]
            real = np.concatenate([np.real(o).astype(np.float32) for o in out])
            if name == "zoeppritz":
                imag = np.concatenate([np.imag(o).astype(np.float32) for o in out])
                del imag
            del real
            best = min(best, (time.perf_counter() - t0) * 1000)
        print(f"{name} {best:.1f}")


def f32le(values):
    return np.frombuffer(np.asarray(values, dtype="<f4").tobytes(), dtype=np.uint8).tolist()


def command(request_path, output_path):
    with open(request_path) as f:
        req = json.load(f)
    arrays = [np.asarray(req[k], dtype=np.float32).astype(np.float64)
              for k in ("upper_vp_m_per_s", "upper_vs_m_per_s", "upper_density_g_cc",
                        "lower_vp_m_per_s", "lower_vs_m_per_s", "lower_density_g_cc")]
    real = np.concatenate([fatti(*arrays, float(np.float32(a))) for a in req["angles_deg"]])
    doc = {"schema_version": req.get("schema_version", 2), "method": req["method"],
           "sample_shape": req["sample_shape"], "angles_deg": [float(np.float32(a)) for a in req["angles_deg"]],
           "pp_real_f32le": f32le(real), "pp_imag_f32le": None, "intercept_f32le": None, "gradient_f32le": None}
    with open(output_path, "w") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    if sys.argv[1] == "kernels":
        kernels(sys.argv[2], int(sys.argv[3]))
    else:
        command(sys.argv[2], sys.argv[3])

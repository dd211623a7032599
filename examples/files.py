"""Files: NPY, NPZ and delimited text, written by brontel and read by NumPy, and the other way round.
NPY files of booleans, integers, float32 and float64, in either byte order and in C or Fortran order,
load as float64 arrays with NumPy's values (complex files as complex128); a complex array is saved
with both parts."""
import os
import tempfile

import numpy as np

import brontel as bt

folder = tempfile.mkdtemp(prefix="brontel_files_")
a = bt.array([[1.5, 2.5, 3.5], [4.5, 5.5, 6.5]])

path = os.path.join(folder, "a.npy")
bt.save_npy(path, a)
print("NumPy reads brontel's NPY:", np.load(path).tolist())
np.save(path, np.arange(6.0).reshape(3, 2))
print("brontel reads NumPy's NPY:", bt.load_npy(path).tolist())

path = os.path.join(folder, "ab.npz")
bt.savez_npz(path, [a, bt.ones(3)], ["a", "b"])
with np.load(path) as z:
    print("NumPy reads brontel's NPZ:", {k: z[k].tolist() for k in z.files})
np.savez(path, x=np.array([1.0, 2.0]), y=np.eye(2))
print("brontel reads NumPy's NPZ:", {k: v.tolist() for k, v in bt.load_npz(path)})

path = os.path.join(folder, "a.txt")
bt.save_text(path, a, delimiter=",")  # shortest decimals; a fmt with %d or %i writes integers
print("brontel writes text:", open(path).read().splitlines())
print("NumPy reads it:", np.loadtxt(path, delimiter=",").tolist())
np.savetxt(path, np.array([[1.0, 2.0], [3.0, 4.0]]))
print("brontel reads NumPy's text:", bt.load_text(path).tolist())

for name in os.listdir(folder):
    os.remove(os.path.join(folder, name))
os.rmdir(folder)

import brontel as bt, numpy as np, math
def t(s):
    try: r=eval(s); print(s, "->", r.tolist() if hasattr(r,'tolist') else r)
    except Exception as e: print(s, "!!", type(e).__name__, e, getattr(e,'__notes__',''))
z=bt.array([1+2j, 3-1j]); p=bt.array([1.0,2.0])
for s in ["bt.copyto.__text_signature__","bt.copyto(p, p - 0.1 * bt.array([1.0,1.0]))","p","bt.array(2.0) * z","2.0 * z","float(np.float64(2)) * z",
  "bt.linalg.svdvals(bt.array([[1.0,2.0],[3.0,4.0]]))","np.linalg.norm(np.array([[1.0,2.0],[3.0,4.0]]),2)",
  "bt.linalg.norm(bt.array([[1.0,2.0],[3.0,4.0]]), 2.0)", "bt.linalg.norm.__text_signature__", "bt.linalg.norm(bt.ones([2,2,2]))","bt.linalg.norm(bt.array([[1.0,2.0],[3.0,4.0]]), 1.0)",
  "bt.gradient(bt.array([[1.0,2.0,4.0],[7.0,11.0,16.0]]))","bt.unwrap.__text_signature__", "bt.any(bt.array([math.nan]))","bt.all(bt.array([1e-300]))", "bt.any(bt.array([1e-300]))",
  "bt.unwrap(bt.array([0.0, 7.0, 14.0, 21.0]))","np.unwrap([0.0,7.0,14.0,21.0])",
  "bt.max(bt.zeros([2,0]) > 0, 1)"
 ]: t(s)

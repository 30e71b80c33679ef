# Writes arcs-wmf.wmf: a pie, an arc, a chord and an ellipse (META_PIE, META_ARC, META_CHORD,
# META_ELLIPSE), to see which way each library turns.
import struct
recs = []
def rec(fn, *words):
    recs.append(struct.pack('<IH', 3 + len(words), fn) + struct.pack('<%dh' % len(words), *words))
rec(0x020B, 0, 0)                        # window origin (y, x)
rec(0x020C, 1000, 1500)                  # window extent (y, x)
rec(0x02FA, 0, 12, 0, 0, 0)              # solid black pen, 12 units wide
rec(0x012D, 0)
rec(0x02FC, 0, 0x22cc, 0x0022, 0)        # solid brush
rec(0x012D, 1)
# Parameters in reverse: yEnd, xEnd, yStart, xStart, bottom, right, top, left.
rec(0x081A, 100, 500, 250, 500, 450, 450, 50, 50)        # pie
rec(0x0817, 700, 400, 500, 50, 950, 450, 550, 50)        # arc
rec(0x0830, 300, 600, 300, 1400, 450, 1450, 50, 550)     # chord
rec(0x0418, 950, 1450, 550, 600)                         # ellipse
rec(0x0000)
body = b''.join(recs)
header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 2, max(len(r) // 2 for r in recs), 0)
placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 1500, 1000, 576, 0)
checksum = 0
for i in range(10):
    checksum ^= struct.unpack('<H', placeable[i * 2:i * 2 + 2])[0]
open('arcs-wmf.wmf', 'wb').write(placeable + struct.pack('<H', checksum) + header + body)

#!/usr/bin/env python3
"""Writes survey.nmea: our own survey of a 2 km square off the Scottish east coast, run as a
lawnmower pattern (8 lines 300 m apart, a fix every 150 m, 25 s apart) over a made-up sea bed:
a slope from 150 m in the west to 90 m in the east, a sand wave and a mound rising 60 m in the
middle. Each fix is a depth (DBT), the position (RMC) and the
date and time (ZDA).

Then spike-survey.nmea and spike-survey.spikes: a short survey over a realistic bottom for the
spike cleaning, 70 to 80 m deep: a slope, a V-shaped gully 9 m deep crossed by every line, a rise
of 8 m with a bend at its foot and its top, a gentle swell across the lines and sounder noise.
Three lines 40 m apart, a fix every 20 m (8 s at about five knots). A few soundings are false
echoes (a fish school at 0.4 of the depth, the bottom's second echo at twice it), one of them on
the gully's floor and two side by side on the rise; spike-survey.spikes lists their fixes
(counted from 0), one a line."""
import math
import random

LAT0, LON0 = 57 + 6.0 / 60, -(0 + 30.0 / 60)
M_PER_DEG_LAT = 111320.0
M_PER_DEG_LON = M_PER_DEG_LAT * math.cos(math.radians(LAT0))


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%02X" % c


def sentence(body):
    return "$%s*%s" % (body, checksum(body))


def depth(x, y):
    d = 150 - 60 * x / 2250 + 8 * math.sin(y / 260)
    d -= 60 * math.exp(-((x - 1125) ** 2 + (y - 1050) ** 2) / 450.0 ** 2)
    return d


def deg_min(value, width):
    a = abs(value)
    d = int(a)
    m = (a - d) * 60
    return "%0*d%07.4f" % (width, d, m)


def fix(t, lat, lon, d, speed, course):
    """One fix's sentences: depth, position and the date and time, t seconds into the day."""
    hh, mm, ss = t // 3600, (t // 60) % 60, t % 60
    return [sentence("SDDBT,%.1f,f,%.2f,M,%.1f,F" % (d * 3.28084, d, d / 1.8288)),
            sentence("GPRMC,%02d%02d%02d.00,A,%s,N,%s,%s,%.1f,%05.1f,130626,,,A" % (
                hh, mm, ss, deg_min(lat, 2), deg_min(lon, 3), "W" if lon < 0 else "E", speed, course)),
            sentence("GPZDA,%02d%02d%02d.00,13,06,2026,00,00" % (hh, mm, ss))]


def lawnmower(rows, spacing, fixes, step):
    """(row, x, y, course) of each fix: rows `spacing` apart run east and back west in turn."""
    for row in range(rows):
        xs = [i * step for i in range(fixes)]
        if row % 2:
            xs.reverse()
        for x in xs:
            yield row, x, row * spacing, 90.0 if row % 2 == 0 else 270.0


lines = []
t = 6 * 3600 + 30 * 60
for row, x, y, course in lawnmower(8, 300.0, 16, 150.0):
    lat = LAT0 + y / M_PER_DEG_LAT
    lon = LON0 + x / M_PER_DEG_LON
    lines += fix(t, lat, lon, depth(x, y), 11.7, course)
    t += 25

with open("survey.nmea", "w") as f:
    f.write("\r\n".join(lines) + "\r\n")


def spike_ground(x, y):
    d = 70 + 0.02 * x + 2 * math.sin(y / 60)
    d += 9 * max(0.0, 1 - abs(x - 200) / 60)      # the gully
    d -= 8 * min(1.0, max(0.0, (x - 420) / 80))   # the rise
    return d


# (line, x) -> depth factor
SPIKES = {(0, 300): 0.4, (0, 100): 2.0, (1, 200): 2.0, (2, 460): 0.4, (2, 480): 0.4}

rng = random.Random(58)
lines, spikes = [], []
lat0, lon0 = 57 + 7.5 / 60, -(0 + 1.5 / 60)
m_per_deg_lat = 111195.0  # on the suite's mean sphere
m_per_deg_lon = m_per_deg_lat * math.cos(math.radians(lat0))
t = 6 * 3600 + 30 * 60
for number, (row, x, y, course) in enumerate(lawnmower(3, 40.0, 31, 20.0)):
    lat = lat0 + y / m_per_deg_lat
    lon = lon0 + x / m_per_deg_lon
    d = spike_ground(x, y) + rng.gauss(0, 0.3)
    factor = SPIKES.get((row, int(x)))
    if factor:
        d *= factor
        spikes.append(number)
    lines += fix(t, lat, lon, d, 4.9, course)
    t += 8

with open("spike-survey.nmea", "w") as f:
    f.write("\r\n".join(lines) + "\r\n")
with open("spike-survey.spikes", "w") as f:
    f.write("\n".join(str(s) for s in spikes) + "\n")

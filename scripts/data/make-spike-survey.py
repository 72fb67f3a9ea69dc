#!/usr/bin/env python3
"""Writes spike-survey.nmea and spike-survey.spikes: a short survey over a realistic bottom for
the spike cleaning, 70 to 80 m deep: a slope, a V-shaped gully 9 m deep crossed by every line,
a rise of 8 m with a bend at its foot and its top, a gentle swell across the lines and sounder
noise. Three lines 40 m apart, a fix every 20 m (8 s at about five knots): depth (DBT), position
(RMC), date and time (ZDA). A few soundings are false echoes (a fish school at 0.4 of the depth,
the bottom's second echo at twice it), one of them on the gully's floor and two side by side on
the rise; spike-survey.spikes lists their fixes (counted from 0), one a line."""
import math
import random

LAT0, LON0 = 57 + 7.5 / 60, -(0 + 1.5 / 60)
M_PER_DEG_LAT = 111195.0
M_PER_DEG_LON = M_PER_DEG_LAT * math.cos(math.radians(LAT0))


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%02X" % c


def sentence(body):
    return "$%s*%s" % (body, checksum(body))


def ground(x, y):
    d = 70 + 0.02 * x + 2 * math.sin(y / 60)
    d += 9 * max(0.0, 1 - abs(x - 200) / 60)      # the gully
    d -= 8 * min(1.0, max(0.0, (x - 420) / 80))   # the rise
    return d


def deg_min(value, width):
    a = abs(value)
    d = int(a)
    m = (a - d) * 60
    return "%0*d%07.4f" % (width, d, m)


# (line, x) -> depth factor
SPIKES = {(0, 300): 0.4, (0, 100): 2.0, (1, 200): 2.0, (2, 460): 0.4, (2, 480): 0.4}

rng = random.Random(58)
lines, spikes = [], []
t = 6 * 3600 + 30 * 60
fix = 0
for row in range(3):
    y = row * 40.0
    xs = [i * 20.0 for i in range(31)]
    if row % 2:
        xs.reverse()
    course = 90.0 if row % 2 == 0 else 270.0
    for x in xs:
        lat = LAT0 + y / M_PER_DEG_LAT
        lon = LON0 + x / M_PER_DEG_LON
        d = ground(x, y) + rng.gauss(0, 0.3)
        factor = SPIKES.get((row, int(x)))
        if factor:
            d *= factor
            spikes.append(fix)
        hh, mm, ss = t // 3600, (t // 60) % 60, t % 60
        lines.append(sentence("SDDBT,%.1f,f,%.2f,M,%.1f,F" % (d * 3.28084, d, d / 1.8288)))
        lines.append(sentence("GPRMC,%02d%02d%02d.00,A,%s,N,%s,%s,4.9,%05.1f,130626,,,A" % (
            hh, mm, ss, deg_min(lat, 2), deg_min(lon, 3), "W" if lon < 0 else "E", course)))
        lines.append(sentence("GPZDA,%02d%02d%02d.00,13,06,2026,00,00" % (hh, mm, ss)))
        t += 8
        fix += 1

with open("spike-survey.nmea", "w") as f:
    f.write("\r\n".join(lines) + "\r\n")
with open("spike-survey.spikes", "w") as f:
    f.write("\n".join(str(s) for s in spikes) + "\n")

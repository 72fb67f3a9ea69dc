#!/usr/bin/env python3
"""Writes survey.nmea: our own survey of a 2 km square off the Scottish east coast, run as a
lawnmower pattern (8 lines 300 m apart, a fix every 150 m, 25 s apart) over a made-up sea bed:
a slope from 150 m in the west to 90 m in the east, a sand wave and a mound rising 60 m in the
middle. Each fix is a depth (DBT), the position (RMC) and the
date and time (ZDA)."""
import math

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


lines = []
t = 6 * 3600 + 30 * 60
for row in range(8):
    y = row * 300.0
    xs = [i * 150.0 for i in range(16)]
    if row % 2:
        xs.reverse()
    course = 90.0 if row % 2 == 0 else 270.0
    for x in xs:
        lat = LAT0 + y / M_PER_DEG_LAT
        lon = LON0 + x / M_PER_DEG_LON
        d = depth(x, y)
        hh, mm, ss = t // 3600, (t // 60) % 60, t % 60
        lines.append(sentence("SDDBT,%.1f,f,%.2f,M,%.1f,F" % (d * 3.28084, d, d / 1.8288)))
        lines.append(sentence("GPRMC,%02d%02d%02d.00,A,%s,N,%s,%s,11.7,%05.1f,130626,,,A" % (
            hh, mm, ss, deg_min(lat, 2), deg_min(lon, 3), "W" if lon < 0 else "E", course)))
        lines.append(sentence("GPZDA,%02d%02d%02d.00,13,06,2026,00,00" % (hh, mm, ss)))
        t += 25

with open("survey.nmea", "w") as f:
    f.write("\r\n".join(lines) + "\r\n")

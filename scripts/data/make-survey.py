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
(counted from 0), one a line.

Then sounder-shallow, sounder-middle and sounder-deep (.nmea, .spikes, .bottom): a fix a second
at five knots with a real echo sounder's noise over 3-8.5 m with a gully, about 31 m, and a shelf
edge from 165 m to 200 m, each with single, paired and fish-school false echoes."""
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


# Recordings over three known bottoms with a real echo sounder's noise: sigma = (0.5 m + 1.5 % of
# the depth) / 2, its 95 % figure halved. A fix a second at five knots: a line east, a turn at its
# end onto a line back west 80 m to the north, then, after a minute's steaming, a line south across
# both. Each has two side files: <name>.spikes lists the false echoes (fix and kind, one a line),
# <name>.bottom the true bottom under every fix and the feature it lies on ("-", "gully", "turn").
R_EARTH = 6366197.724                 # the suite's equal-area sphere
M_PER_DEG = R_EARTH * math.pi / 180
REGION = 40000000.0 / 2 ** 14         # the side of a cleaning region in equal-area metres
KNOTS5 = 5 * 1852 / 3600.0            # metres a second
LINE, SPACING = 64, 80.0              # fixes a line, metres between the lines (not neighbours
                                      # in the deep-sea database)


def sounder_sigma(d):
    return (0.5 + 0.015 * d) / 2


def region_centre(lat, lon):
    """The centre of the cleaning region holding (lat, lon): the survey lies well inside one."""
    x = R_EARTH * math.radians(lon + 360 if lon < 0 else lon)
    y = R_EARTH * math.sin(math.radians(lat))
    x = (math.floor(x / REGION) + 0.5) * REGION
    y = (math.floor((y + 1e7) / REGION) + 0.5) * REGION - 1e7
    lon = math.degrees(x / R_EARTH)
    return math.degrees(math.asin(y / R_EARTH)), lon - 360 if lon > 180 else lon


def pattern():
    """(east, north, course, feature) of each fix in metres from the first; None for a gap."""
    step, r = KNOTS5, SPACING / 2
    x_end = (LINE - 1) * step
    for i in range(LINE):
        yield i * step, 0.0, 90.0, "-"
    turn = int(math.pi * r / step)
    for i in range(1, turn + 1):
        a = -math.pi / 2 + math.pi * i / (turn + 1)
        yield x_end + r * math.cos(a), r + r * math.sin(a), (-math.degrees(a)) % 360, "turn"
    for i in range(LINE):
        yield x_end - i * step, SPACING, 270.0, "-"
    yield None
    for i in range(int((SPACING + 40.0) / step) + 1):
        yield 0.35 * x_end, SPACING + 20.0 - i * step, 180.0, "-"


def sounder_recording(name, lat, lon, bottom, echoes, seed):
    """echoes(same_cell): fix -> (kind, what the sounder reads there, from the true bottom), where
    same_cell(f) tells whether fixes f and f + 1 lie in one cell of the deep-sea database."""
    lat0, lon0 = region_centre(lat, lon)
    fixes = [p for p in pattern()]
    places = [(lat0 + p[1] / M_PER_DEG, lon0 + p[0] / (M_PER_DEG * math.cos(math.radians(lat0))))
              for p in fixes if p is not None]

    def same_cell(f):
        cell = 40000000.0 / 2 ** 21   # its width in equal-area metres; lines run east and west
        a, b = (R_EARTH * math.radians(places[i][1] % 360) // cell for i in (f, f + 1))
        return a == b and places[f][0] == places[f + 1][0]

    events = echoes(same_cell)
    rng = random.Random(seed)
    out, spikes, truth = [], [], []
    t = 7 * 3600 + 5 * 60 + 7
    number = 0
    for p in fixes:
        if p is None:
            t += 60
            continue
        east, north, course, feature = p
        true, on = bottom(east, north)
        if on != "-":
            feature = on
        d = true + rng.gauss(0, sounder_sigma(true))
        if number in events:
            kind, reads = events[number]
            d = reads(true) + rng.gauss(0, sounder_sigma(true))
            spikes.append("%d %s" % (number, kind))
        la, lo = places[number]
        out += fix(t, la, lo, d, 5.0, course)
        truth.append("%.2f %s" % (true, feature))
        t += 1
        number += 1
    with open(name + ".nmea", "w") as f:
        f.write("\r\n".join(out) + "\r\n")
    with open(name + ".spikes", "w") as f:
        f.write("\n".join(spikes) + "\n")
    with open(name + ".bottom", "w") as f:
        f.write("\n".join(truth) + "\n")


def echoes(up, down, school, fish):
    """Single false echoes above and below the bottom on both lines and the crossing line, two
    pairs of each (both of a pair in one deep-sea cell) and a fish school of `fish` fixes on the
    second line; along a line they lie two deep-sea cells apart, off the gully and the crossing."""
    back = LINE + int(math.pi * SPACING / 2 / KNOTS5)   # the second line's first fix
    cross = 2 * LINE + int(math.pi * SPACING / 2 / KNOTS5)

    def under(m):   # the fix of the second line above the first line's fix m
        return back + LINE - 1 - m

    def place(same_cell):
        e = {}
        for f in (4, 57, under(29), cross + 18):
            e[f] = ("up", up)
        for f in (29, under(4), under(61), cross + 28):
            e[f] = ("down", down)
        for starts, kind, reads in (((13, under(53)), "pair-up", up), ((47, under(14)), "pair-down", down)):
            for f in starts:
                f = next(g for g in (f, f + 1, f - 1) if same_cell(g))
                e[f] = e[f + 1] = (kind, reads)
        for f in range(under(38 + fish - 1), under(38) + 1):
            e[f] = ("fish", school)
        return e
    return place


def shallow(east, north):
    """3 m shoaling to 8.5 m eastwards with a swell; a V-shaped gully 2.5 m deep and 12 m wide
    that only the first line crosses."""
    d = 3.0 + 5.5 * min(1.0, east / 160.0) + 0.4 * math.sin(north / 15.0)
    g = max(0.0, 1 - abs(east - 97.0) / 6.0) if north < 10 else 0.0
    return d + 2.5 * g, "gully" if g > 0 else "-"


def middle(east, north):
    """About 31 m, flat with a long gentle curve."""
    return 30.5 + 1.2 * math.sin(east / 50.0) + 0.02 * north, "-"


def deep(east, north):
    """A shelf edge falling from 165 m in the west to 200 m in the east."""
    return 182.5 + 17.5 * math.tanh((east - 80.0) / 45.0) + 0.05 * north, "-"


sounder_recording("sounder-shallow", 56.2, -2.3, shallow,
                  echoes(lambda b: 0.4 * b, lambda b: 2 * b, lambda b: b - 2.2, 5), 63)
sounder_recording("sounder-middle", 57.4, 0.6, middle,
                  echoes(lambda b: b - 9.0, lambda b: b + 7.5, lambda b: b - 12.0, 6), 64)
sounder_recording("sounder-deep", 59.8, -4.2, deep,
                  echoes(lambda b: b - 17.0, lambda b: b + 18.0, lambda b: b - 15.0, 5), 65)

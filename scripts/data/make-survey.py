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
edge from 165 m to 200 m, each with single, paired and fish-school false echoes.

Then the shoal recordings (.nmea, .spikes, .bottom) over a 25 m bottom with two pinnacles and two
wrecks: shoals-5kn, shoals-10kn, shoals-2kn (five fixes a second) and wreck-drift.

Then the field recordings (.nmea, .spikes, .bottom) over two pinnacles, a cone and two wrecks close
together on a 32 m bottom, crossed along and across, revisited three minutes later and ended lying
stopped on a wreck: field-5kn, field-15kn, and field-5kn-edge and field-15kn-edge with a cleaning
region's edge through a pinnacle, and field-15kn-zero with longitude 0 through it."""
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


# Recordings over a known 25 m bottom holding compact shoals, the kind a cleaning must never take:
# a pinnacle 80 m across rising 8.75 m, a wreck 10 m square rising 6.25 m and a pinnacle 12 m
# across rising 10 m in a row 1.5 m north of the first line, each crossed by two lines (east, a
# teardrop turn, and back west 3 m to the north; the boat then turns away north), and
# a wreck 16 x 8 m lying north-east. The GPS wanders as real ones do: 1 m of error, correlated
# over some ten seconds. Files as above; a fix's feature in <name>.bottom is the shoal it lies on
# (where the shoal raises the bottom 0.5 m or more) or "turn".
#   shoals-5kn, shoals-10kn: a fix a second at five and at ten knots over the three in the row.
#   shoals-2kn: two knots, five fixes a second, over the small wreck and the small pinnacle.
#   wreck-drift: drifting at under a knot across the 16 x 8 m wreck, then circling it.
SHOAL_FLAT = 25.0
SHOAL_CELL_DEEP = 40000000.0 / 2 ** 21        # a deep-sea cell's width in equal-area metres


def bell(r, radius, height):
    return height * (0.5 + 0.5 * math.cos(math.pi * r / radius)) if r < radius else 0.0


def box(east, north, centre, length, width, bearing, height):
    """A hull lying along `bearing`: `length` by `width`, its deck `height` above the sea bed."""
    b = math.radians(bearing)
    de, dn = east - centre[0], north - centre[1]
    along = de * math.sin(b) + dn * math.cos(b)
    across = de * math.cos(b) - dn * math.sin(b)
    return height if abs(along) <= length / 2 and abs(across) <= width / 2 else 0.0


SHOALS = [("pinnacle-80m", lambda e, n: bell(math.hypot(e - 60.0, n - 1.5), 40.0, 8.75)),
          ("wreck-10m", lambda e, n: box(e, n, (130.0, 1.5), 10.0, 10.0, 90.0, 6.25)),
          ("pinnacle-12m", lambda e, n: bell(math.hypot(e - 160.0, n - 1.5), 6.0, 10.0)),
          ("wreck-16x8m", lambda e, n: box(e, n, (100.0, 150.0), 16.0, 8.0, 60.0, 5.5))]


def ground_over(shoals, flat, east, north):
    """The depth over a flat bottom with shoals, and the shoal it lies on where that raises it 0.5 m
    or more."""
    rise, on = 0.0, "-"
    for name, f in shoals:
        r = f(east, north)
        if r > rise:
            rise = r
            on = name if r >= 0.5 else "-"
    return flat - rise, on


def shoal_ground(east, north):
    return ground_over(SHOALS, SHOAL_FLAT, east, north)


def track(pieces, dt):
    """(east, north, course, speed, label) every dt seconds along pieces of a boat's way:
    ("line", course, metres, speed, label) or ("arc", degrees (+ to starboard), radius, speed,
    label), from the first piece's start; the first element of `pieces` is the start (east, north)."""
    (east, north), out = pieces[0], []
    course = pieces[1][1]
    carry = 0.0   # metres to the next fix
    for kind, a, b, speed, label in pieces[1:]:
        if kind == "line":
            course, length = a, b
        else:
            length = abs(math.radians(a)) * b
        done = 0.0
        while True:
            step = min(carry, length - done)
            if kind == "arc":
                course += math.degrees(step / b) * (1 if a > 0 else -1)
            east += step * math.sin(math.radians(course))
            north += step * math.cos(math.radians(course))
            done += step
            carry -= step
            if carry > 1e-9:
                break
            out.append((east, north, course % 360, speed, label))
            carry = speed * dt
            if done >= length - 1e-9:
                break
        # the next piece picks up where this one ended
    return out


def teardrop(course_in, offset, radius, speed):
    """A turn onto the reciprocal course `offset` metres to port of the line just run: out 30
    degrees to starboard, then round to port."""
    leg = 2 * (math.cos(math.radians(30)) * radius + radius - offset)
    return [("line", (course_in + 30) % 360, leg, speed, "turn"), ("arc", -210, radius, speed, "turn")]


def cell_of(lat, lon, width):
    x = R_EARTH * math.radians(lon % 360)
    y = R_EARTH * math.sin(math.radians(lat)) + 1e7
    return int(x // width), int(y // width)


def shoal_recording(name, fixes, dt, events, seed, ground=shoal_ground, origin=(56.9, -1.7), shift=(0.0, 0.0),
                    gaps=None):
    """fixes: track() output; events(fix list with recorded places) -> {fix: (kind, reads)}; the
    track lies `shift` (east, north metres) from the centre of the region holding `origin`; gaps:
    {fix: seconds unrecorded before it}."""
    lat0, lon0 = region_centre(*origin)
    m_lon = M_PER_DEG * math.cos(math.radians(lat0))
    rng = random.Random(seed)
    # The receiver's error each second, in between drawn straight from one to the next.
    phi = math.exp(-1 / 10.0)
    gaps = gaps or {}
    elapsed, paused = [], 0
    for number in range(len(fixes)):
        paused += gaps.get(number, 0)
        elapsed.append(number * dt + paused)
    errors = [(0.0, 0.0)]
    for _ in range(int(len(fixes) * dt + paused) + 2):
        e, n = errors[-1]
        errors.append((phi * e + math.sqrt(1 - phi * phi) * rng.gauss(0, 0.7),
                       phi * n + math.sqrt(1 - phi * phi) * rng.gauss(0, 0.7)))
    places = []
    for number, (east, north, course, speed, label) in enumerate(fixes):
        s, w = int(elapsed[number]), elapsed[number] - int(elapsed[number])
        ge = errors[s][0] * (1 - w) + errors[s + 1][0] * w
        gn = errors[s][1] * (1 - w) + errors[s + 1][1] * w
        places.append((lat0 + (north + gn + shift[1]) / M_PER_DEG, lon0 + (east + ge + shift[0]) / m_lon))
    echo = events(fixes, places)
    out, spikes, truth = [], [], []
    t0 = 7 * 3600 + 40 * 60 + 3
    for number, (east, north, course, speed, label) in enumerate(fixes):
        true, on = ground(east, north)
        d = true + rng.gauss(0, sounder_sigma(true))
        if number in echo:
            kind, reads = echo[number]
            d = reads(true) + rng.gauss(0, sounder_sigma(true))
            spikes.append("%d %s" % (number, kind))
        t = t0 + elapsed[number]
        whole = int(round(t * 100)) // 100
        hh, mm, ss = whole // 3600, (whole // 60) % 60, t - whole // 60 * 60
        la, lo = places[number]
        out += [sentence("SDDBT,%.1f,f,%.2f,M,%.1f,F" % (d * 3.28084, d, d / 1.8288)),
                sentence("GPRMC,%02d%02d%05.2f,A,%s,N,%s,%s,%.1f,%05.1f,130626,,,A" % (
                    hh, mm, ss, deg_min(la, 2), deg_min(lo, 3), "W" if lo < 0 else "E",
                    speed * 3600 / 1852, course)),
                sentence("GPZDA,%02d%02d%05.2f,13,06,2026,00,00" % (hh, mm, ss))]
        truth.append("%.2f %s" % (true, on if on != "-" else label))
    with open(name + ".nmea", "w") as f:
        f.write("\r\n".join(out) + "\r\n")
    with open(name + ".spikes", "w") as f:
        f.write("\n".join(spikes) + "\n")
    with open(name + ".bottom", "w") as f:
        f.write("\n".join(truth) + "\n")


UP, DOWN, FISH = (lambda b: 0.6 * b), (lambda b: 2 * b), (lambda b: b - 12.0)   # a shoal of
# fish or weed, the bottom's second echo, a school in mid-water
KINDS = {"up": UP, "down": DOWN, "pair-up": UP, "pair-down": DOWN, "fish": FISH}


def nearest(fixes, line, east=None, north=None):
    """The fix of `line` nearest to that east (or north, or the line's last fix with neither)."""
    ours = [i for i, f in enumerate(fixes) if f[4] == line]
    if east is None and north is None:
        return ours[-1]
    key = (lambda i: abs(fixes[i][0] - east)) if east is not None else (lambda i: abs(fixes[i][1] - north))
    return min(ours, key=key)


def line_echoes(plan, fish):
    """plan: (kind, line, east or None for the line's end) at a fix a second; a pair's two fixes
    lie in one deep-sea cell."""
    def place(fixes, places):
        e = {}
        deep = [cell_of(la, lo, SHOAL_CELL_DEEP) for la, lo in places]
        for kind, line, east in plan:
            f = nearest(fixes, line, east) if east != "first" else nearest(fixes, line, -1e9)
            if kind.startswith("pair"):
                f = next(g for g in (f, f - 1, f + 1) if deep[g] == deep[g + 1] and fixes[g + 1][4] == line)
                e[f] = e[f + 1] = (kind, KINDS[kind])
            else:
                e[f] = (kind, KINDS[kind])
        line, start, count = fish
        f = nearest(fixes, line, *start)
        for g in range(f, f + count):
            e[g] = ("fish", FISH)
        return e
    return place


def shoal_lines(speed, gap):
    """Line one east, a teardrop turn, line two back west 3 m to the north, and once past the big
    pinnacle round to starboard onto a leg north; the first line starts 4 gaps before the big
    pinnacle's foot to leave room for its false echoes, the leg north runs 5 gaps and a fish school."""
    r = 12.0
    first = [(-40.0 - 3 * gap, 0.0), ("line", 90.0, 255.0 + 3 * gap, speed, "first")]
    back = teardrop(90.0, 3.0, r, speed)
    east_end = 215.0 + math.sin(math.radians(120)) * back[0][2] + r / 2
    return first + back + [("line", 270.0, east_end - 15.0, speed, "back"),
                           ("arc", 90, 20.0, speed, "away"), ("line", 0.0, 5 * gap + 20.0, speed, "away")]


# Along the lines the false echoes lie a gap apart (two deep-sea cells at five knots, as many
# fixes at ten), off the shoals but for one between the big pinnacle and the wreck, and at the
# lines' ends.
for speed_knots, seed, gap in ((5, 71, 22.0), (10, 72, 36.0)):
    speed = speed_knots * 1852 / 3600.0
    named = track(shoal_lines(speed, gap), 1.0)
    fixes = [f[:4] + ("-" if f[4] in ("first", "back", "away") else f[4],) for f in named]
    x0 = -40.0 - 3 * gap
    away = [i for i, f in enumerate(named) if f[4] == "away" and f[2] == 0.0]
    north = named[away[0]][1]
    plan = [("up", "first", "first"), ("down", "first", x0 + gap), ("pair-down", "first", x0 + 2 * gap),
            ("pair-up", "first", x0 + 3 * gap), ("down", "first", 110.0), ("up", "first", 207.0),
            ("down", "back", 232.0), ("pair-up", "back", 178.0)]

    def events(fixes, places, named=named, north=north, gap=gap, plan=plan, speed_knots=speed_knots):
        e = line_echoes(plan, ("away", (None, north + 4 * gap), 6 if speed_knots == 5 else 5))(named, places)
        for kind, at in (("up", north + gap), ("pair-down", north + 2 * gap), ("up", north + 3 * gap)):
            f = nearest(named, "away", None, at)
            for g in ([f, f + 1] if kind.startswith("pair") else [f]):
                e[g] = (kind, KINDS[kind])
        e[len(fixes) - 1] = ("down", DOWN)
        return e
    shoal_recording("shoals-%dkn" % speed_knots, fixes, 1.0, events, seed)


def run_echoes(plan, per):
    """At `per` fixes a second a false echo lasts a whole second, a pair two (the service takes
    one sample a second); plan is (kind, line, east or "first"/None for the line's ends)."""
    def place(fixes, places):
        e = {}
        for kind, line, east in plan:
            f = nearest(fixes, line, east) if east != "first" else nearest(fixes, line, -1e9)
            f -= f % per
            count = 6 if kind == "fish" else per * (2 if kind.startswith("pair") else 1)
            for g in range(f, min(f + count, len(fixes))):
                e[g] = (kind, KINDS[kind])
        return e
    return place


slow = 2 * 1852 / 3600.0
slow_pieces = [(115.0, 0.0), ("line", 90.0, 57.0, slow, "first")] + teardrop(90.0, 3.0, 4.0, slow)
slow_end = 172.0 + math.sin(math.radians(120)) * slow_pieces[2][2] + 2.0
slow_pieces += [("line", 270.0, slow_end - 108.0, slow, "back")]
named = track(slow_pieces, 0.2)
shoal_recording("shoals-2kn",
                [f[:4] + ("-" if f[4] != "turn" else "turn",) for f in named], 0.2,
                lambda fixes, places: run_echoes([
                    ("up", "first", "first"), ("pair-down", "first", 143.0), ("down", "first", 170.0),
                    ("up", "back", 178.0), ("pair-up", "back", 120.0), ("down", "back", None)], 5)([f[:4] + (named[i][4],) for i, f in enumerate(fixes)], places),
                73)

# Drifting at 0.8 knots from 35 m south-west of the 16 x 8 m wreck along its length and beyond,
# then under way at 3 knots round it twice on a circle of 7 m. The false echoes are single pings
# on the way in and out, off the wreck.
drift, circle = 0.8 * 1852 / 3600.0, 3 * 1852 / 3600.0
start = (100.0 - 35 * math.sin(math.radians(60)), 150.0 - 35 * math.cos(math.radians(60)))
# Round to port through half a circle of 3.5 m and back onto the circle's tangent.
drift_pieces = [start, ("line", 60.0, 55.0, drift, "-"), ("arc", -180, 3.5, circle, "-"),
                ("line", 240.0, 20.0, circle, "-"), ("arc", -720, 7.0, circle, "-")]
fixes = [f[:4] + ("-",) for f in track(drift_pieces, 1.0)]


def drift_events(fixes, places):
    def clear(f):   # off the wreck, and so are its neighbours
        return all(shoal_ground(*fixes[g][:2])[1] == "-" for g in range(max(f - 2, 0), min(f + 3, len(fixes))))
    e = {}
    circling = [f for f in range(len(fixes) - 40, len(fixes) - 1) if clear(f) and clear(f + 1)]
    for kind, f in (("up", 0), ("down", 12), ("pair-up", 30), ("pair-down", 50), ("fish", 118),
                    ("up", circling[0]), ("pair-down", circling[len(circling) // 2]), ("down", len(fixes) - 1)):
        assert clear(f)
        for g in ([f, f + 1] if kind.startswith("pair") else range(f, f + 5) if kind == "fish" else [f]):
            e[g] = (kind, KINDS[kind])
    return e


shoal_recording("wreck-drift", fixes, 1.0, drift_events, 74)


# A field of five shoals 19-41 m apart on a flat 32 m bottom: a cone 40 m across rising 7 m, to its
# north-east a dome 24 m across rising 9 m, then in a row eastwards a dome 12 m across rising 10 m,
# a wreck 14 x 6 m rising 5 m lying north-north-west and a wreck 25 x 8 m rising 6 m lying east by
# north. Crossed a fix a second: line one east over the row ends on the big wreck and turns off it
# in a teardrop onto line two back west 5 m to the north; round to port onto a line south over the
# cone with a fish school over its top; three minutes later a line north-east over the cone and the
# big dome, round north of the row and south onto the big wreck, where the boat slows and lies 12
# fixes. The false echoes, single and paired, lie 15 m or more off the shoals along the lines.
#   field-5kn, field-15kn: five and fifteen knots (wider turns and lines' ends 45 m longer), the
#   field well inside one cleaning region.
#   field-5kn-edge, field-15kn-edge: the same moved east by whole deep-sea cells, so that a
#   region's edge runs north and south through the big dome, 1.8 m west of its top.
#   field-15kn-zero: the same at 15 knots moved onto longitude 0, which runs through the big dome
#   as that edge does: there the equal-area plane's ends meet and the database's tables part.
FIELD_FLAT = 32.0


def cone(r, radius, height):
    return height * (1 - r / radius) if r < radius else 0.0


CONE, DOME = (20.0, -40.0), (63.5, 5.0)
FIELD = [("pinnacle-cone40m", lambda e, n: cone(math.hypot(e - CONE[0], n - CONE[1]), 20.0, 7.0)),
         ("pinnacle-dome24m", lambda e, n: bell(math.hypot(e - DOME[0], n - DOME[1]), 12.0, 9.0)),
         ("pinnacle-dome12m", lambda e, n: bell(math.hypot(e - 103.0, n + 1.0), 6.0, 10.0)),
         ("wreck-14m", lambda e, n: box(e, n, (138.0, 2.5), 14.0, 6.0, 160.0, 5.0)),
         ("wreck-25m", lambda e, n: box(e, n, (190.0, 2.5), 25.0, 8.0, 80.0, 6.0))]
FIELD_STOP = (190.0, 2.5)


def field_ground(east, north):
    return ground_over(FIELD, FIELD_FLAT, east, north)


def field_clear(east, north, reach=15.0):
    """No shoal within `reach` metres."""
    for i in range(13):
        for j in range(13):
            de, dn = reach * (i - 6) / 6, reach * (j - 6) / 6
            if de * de + dn * dn <= reach * reach and any(f(east + de, north + dn) > 0 for _, f in FIELD):
                return False
    return True


def field_lines(speed, tear, turn, more):
    """Pieces before and after the pause; `more` metres lengthen the lines' clear ends at speed."""
    start = -more
    first = [(start, 0.0), ("line", 90.0, FIELD_STOP[0] - start, speed, "one")]
    back = teardrop(90.0, 5.0, tear, speed)
    east_end = FIELD_STOP[0] + math.sin(math.radians(120)) * back[0][2] + tear / 2
    south = [("line", 270.0, east_end - CONE[0] - turn, speed, "two"), ("arc", -90, turn, speed, "turn"),
             ("line", 180.0, 85.0 - turn + more, speed, "south")]
    # After the pause: from south-west of the cone through its top and the big dome's, round to
    # starboard onto east north of the row, and to starboard again onto south for the wreck.
    bearing = math.degrees(math.atan2(DOME[0] - CONE[0], DOME[1] - CONE[1]))
    lead, approach = 40.0 + more, 20.0 + more / 2
    later_start = (CONE[0] - lead * math.sin(math.radians(bearing)), CONE[1] - lead * math.cos(math.radians(bearing)))
    n2 = FIELD_STOP[1] + approach + turn
    n1 = n2 - turn * (1 - math.sin(math.radians(bearing)))
    run = (n1 - later_start[1]) / math.cos(math.radians(bearing))
    e2 = later_start[0] + run * math.sin(math.radians(bearing)) + turn * math.cos(math.radians(bearing))
    later = [later_start, ("line", bearing, run, speed, "later"), ("arc", 90.0 - bearing, turn, speed, "turn"),
             ("line", 90.0, FIELD_STOP[0] - turn - e2, speed, "later"), ("arc", 90, turn, speed, "turn"),
             ("line", 180.0, approach / 2, speed, "later")]
    return first + back + south, later


def field_track(speed_knots):
    """The fixes, and the first after the pause; the boat slows evenly from the last fix at speed
    to the wreck's middle and lies there 12 fixes."""
    speed = speed_knots * 1852 / 3600.0
    tear, turn, more = (10.0, 18.0, 0.0) if speed_knots == 5 else (20.0, 25.0, 45.0)
    before, after = field_lines(speed, tear, turn, more)
    named, later = track(before, 1.0), track(after, 1.0)
    east, north = later[-1][:2]
    course = math.degrees(math.atan2(FIELD_STOP[0] - east, FIELD_STOP[1] - north)) % 360
    way = math.hypot(FIELD_STOP[0] - east, FIELD_STOP[1] - north)
    steps = max(2, math.ceil(2 * way / speed))
    done = 0.0
    for k in range(steps):
        step = way * (steps - k) / (steps * (steps + 1) / 2)
        done += step
        later.append((east + done / way * (FIELD_STOP[0] - east), north + done / way * (FIELD_STOP[1] - north),
                      course, step, "later"))
    later += [(FIELD_STOP[0], FIELD_STOP[1], course, 0.0, "later")] * 12
    return named + later, len(named)


# In turn as they fit along the track, which places all of them at both speeds.
FIELD_KINDS = ["pair-up", "down", "up", "pair-down", "down", "up", "pair-up", "down", "up", "pair-down"]
FIELD_UP, FIELD_DOWN = (0.6, 0.45, 0.7, 0.5), (2.0, 1.5, 1.8, 1.4)   # an echo's share of the depth
FIELD_QUIET = 10                                                      # fixes


def field_echoes(named, kinds):
    """The false echoes of `kinds`, in turn where they fit after the trip's first ten fixes, 20 m or
    more apart on the lines at fixes 15 m or more off the shoals (a pair's two in one deep-sea cell), and a fish school over the
    cone's top on the line south, four fixes long (three at speed). Placed once, over the field
    where it lies first: the moved recording keeps them."""
    found = {}

    def place(fixes, places):
        if found:
            return found
        deep = [cell_of(la, lo, SHOAL_CELL_DEEP) for la, lo in places]
        clear = [f[4] != "turn" and f[3] > 0.5 and field_clear(*f[:2]) for f in named]
        e, left = {}, list(kinds)
        # Not among the trip's first fixes: a line's start has one side to judge it by.
        for f in range(FIELD_QUIET, len(named) - 1):
            for kind in sorted(set(left), key=left.index):
                ours = [f, f + 1] if kind.startswith("pair") else [f]
                if not all(clear[g] and named[g][4] == named[f][4] for g in ours):
                    continue
                if kind.startswith("pair") and deep[f] != deep[f + 1]:
                    continue
                if any(math.hypot(named[g][0] - named[h][0], named[g][1] - named[h][1]) < 20.0 or abs(g - h) < 3
                       for g in ours for h in e):
                    continue
                share = (FIELD_UP if kind.endswith("up") else FIELD_DOWN)[len(left) % 4]
                for g in ours:
                    e[g] = (kind, lambda b, share=share: share * b)
                left.remove(kind)
                break
        assert not left, left
        south = [i for i, f in enumerate(named) if f[4] == "south"]
        top = min(south, key=lambda i: abs(named[i][1] - CONE[1]))
        school = 4 if named[top][3] < 4 else 3
        for g in range(top - (school - 1) // 2, top - (school - 1) // 2 + school):
            assert field_ground(*named[g][:2])[1] == "pinnacle-cone40m"
            e[g] = ("fish", FISH)
        found.update(e)
        return found
    return place


FIELD_ORIGIN = (57.4, -1.1)
# East by whole deep-sea cells, so every cell holds what it held: 58 of them bring the region's east
# edge, 64 cells from its centre, 6 cells east of the field's origin, 1.8 m west of the dome's top.
FIELD_EDGE_SHIFT = 58 * SHOAL_CELL_DEEP * math.cos(math.radians(region_centre(*FIELD_ORIGIN)[0]))
# The region just east of longitude 0 at the field's latitude; 70 cells west of its centre bring
# its west edge, longitude 0, 6 cells east of the field's origin.
FIELD_ZERO_ORIGIN = (FIELD_ORIGIN[0], 0.01)
FIELD_ZERO_SHIFT = -70 * SHOAL_CELL_DEEP * math.cos(math.radians(region_centre(*FIELD_ZERO_ORIGIN)[0]))

for speed_knots, seed in ((5, 75), (15, 76)):
    named, resumed = field_track(speed_knots)
    fixes = [f[:4] + ("turn" if f[4] == "turn" else "-",) for f in named]
    events = field_echoes(named, FIELD_KINDS[:-1] if speed_knots == 5 else FIELD_KINDS + ["down", "up"])
    placings = [("", FIELD_ORIGIN, 0.0), ("-edge", FIELD_ORIGIN, FIELD_EDGE_SHIFT)]
    if speed_knots == 15:
        placings.append(("-zero", FIELD_ZERO_ORIGIN, FIELD_ZERO_SHIFT))
    for suffix, origin, shift in placings:
        shoal_recording("field-%dkn%s" % (speed_knots, suffix), fixes, 1.0, events, seed, field_ground,
                        origin, (shift, 0.0), {resumed: 180})

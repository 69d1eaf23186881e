#!/usr/bin/env python3
"""Writes the bundled game's model sources as dotXSI text: the hill (its profile is what the
jumper simulation collides with), the ground around it, the hill marks, trees, a flag, the
jumper (a skeleton with an enveloped body and skis) and the jumper's clips.

Lengths are decimetres, +z is the jump direction, y is up, x is across the hill. The output
is deterministic; run it from the repository root after changing a number here:
    python3 data/tools/make_models.py
"""
import math
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
TEMPLATES = os.path.join(ROOT, "templates")
ANIMATIONS = os.path.join(ROOT, "animations")

# --- The hill's profile -------------------------------------------------------------------
# In-run: a level start platform, a straight at 35 degrees, a curve easing to the table's
# 11 degrees, the table. Then the drop under the lip (its steepness marks the ski-jump end),
# the landing slope (knoll, 35 degrees past the K point, curve out), the level out-run and
# a short counter-slope that stops the jumper.
PLATFORM = 30.0
INRUN_ANGLE = 35.0
INRUN_STRAIGHT = 600.0
INRUN_CURVE = 250.0
TABLE_ANGLE = 11.0
TABLE_LENGTH = 65.0
DROP_RUN = 5.0
DROP_HEIGHT = 30.0
KNOLL_ANGLE = 25.0
SLOPE_ANGLE = 35.0
KNOLL_LENGTH = 250.0
K_POINT = 900.0
HILL_SIZE = 1000.0
SLOPE_END = 1000.0
CURVE_OUT = 500.0
OUTRUN = 700.0
COUNTER_ANGLE = 8.0
COUNTER = 200.0
STEP = 20.0
TABLE_STEP = 16.25
INRUN_HALF_WIDTH = 12.0
LANDING_HALF_WIDTH = 150.0
# A terrain square's side: 16 cells of the default 10 units.
TERRAIN_SQUARE = 160.0


def walk(start, angle_at, length, step):
    """Stations along a path from start, angle_at(s) the downward angle in degrees at arc
    length s; the path is integrated with the angle at each step's middle."""
    points = []
    z, y = start
    n = max(1, int(round(length / step)))
    ds = length / n
    for i in range(n):
        a = math.radians(angle_at((i + 0.5) * ds))
        z += ds * math.cos(a)
        y -= ds * math.sin(a)
        points.append((z, y))
    return points


def hill_profile():
    """The stations (z, y) in order and the indices of the lip and the foot of the drop."""
    pts = [(-PLATFORM, 0.0), (0.0, 0.0)]
    pts += walk(pts[-1], lambda s: INRUN_ANGLE, INRUN_STRAIGHT, STEP)
    pts += walk(pts[-1], lambda s: INRUN_ANGLE + (TABLE_ANGLE - INRUN_ANGLE) * s / INRUN_CURVE, INRUN_CURVE, STEP)
    pts += walk(pts[-1], lambda s: TABLE_ANGLE, TABLE_LENGTH, TABLE_STEP)
    lip = len(pts) - 1
    pts.append((pts[-1][0] + DROP_RUN, pts[-1][1] - DROP_HEIGHT))
    foot = len(pts) - 1

    def landing(s):
        if s < KNOLL_LENGTH:
            return KNOLL_ANGLE + (SLOPE_ANGLE - KNOLL_ANGLE) * s / KNOLL_LENGTH
        return SLOPE_ANGLE

    # The K point falls on a station: the slope's stations are STEP apart along the path.
    pts += walk(pts[-1], landing, SLOPE_END, STEP)
    pts += walk(pts[-1], lambda s: SLOPE_ANGLE * (1.0 - s / CURVE_OUT), CURVE_OUT, STEP)
    pts += walk(pts[-1], lambda s: 0.0, OUTRUN, 50.0)
    pts += walk(pts[-1], lambda s: -COUNTER_ANGLE, COUNTER, 25.0)
    # The out-run is level at y = 0.
    base = pts[foot + int(round((SLOPE_END + CURVE_OUT) / STEP))][1]
    pts = [(z, y - base) for z, y in pts]
    return pts, lip, foot


# --- dotXSI text ----------------------------------------------------------------------------

def num(v):
    text = "%.4f" % v
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def numbers(values, per_line=12):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(num(v) + "," for v in values[i:i + per_line]))
    return "\n".join(lines) + "\n"


def ints(values, per_line=24):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join("%d," % v for v in values[i:i + per_line]))
    return "\n".join(lines) + "\n"


FRAME_RATE = 25.0


def header(end_frame=100):
    return ("xsi 0300txt 0032\n\nSI_FileInfo {\n \"Bundled game\",\n \"data/tools/make_models.py\",\n}\n\n"
            "SI_Scene Scene {\n \"FRAMES\",\n 0.000000,\n %s,\n %s,\n}\n\n"
            "SI_CoordinateSystem coord {\n 1,\n 0,\n}\n\nSI_Angle {\n 0,\n}\n\n") % (num(end_frame), num(FRAME_RATE))


def material(name, texture):
    # The colours are kept for modelling tools; the engine draws each surface with its texture.
    return (" SI_Material %s {\n  1.0, 1.0, 1.0, 1.0,\n  0.0,\n  0.0, 0.0, 0.0,\n  0.0, 0.0, 0.0,\n  2,\n"
            "  0.3, 0.3, 0.3,\n  SI_Texture2D {\n   \"%s\";\n   4,\n   32,32,\n   0,31,0,31,\n  }\n }\n"
            % (name, texture))


def library(materials):
    return ("SI_MaterialLibrary lib {\n %d,\n" % len(materials) +
            "".join(material(n, t) for n, t in materials) + "}\n\n")


def identity_at(name, x, y, z):
    return ("  %s {\n   1, 0, 0, 0,\n   0, 1, 0, 0,\n   0, 0, 1, 0,\n   %s, %s, %s, 1,\n  }\n"
            % (name, num(x), num(y), num(z)))


class MeshBuilder:
    """Positions, per-face normals, UVs and one polygon list per material."""

    def __init__(self):
        self.positions = []
        self.normals = []
        self.uvs = []
        self.clusters = {}
        self.order = []

    def vertex(self, p):
        self.positions.append(tuple(p))
        return len(self.positions) - 1

    def face(self, material, corners, uv=None):
        """A polygon over position indices, given and written with its corners running so
        that (b - a) x (c - a) points out of the surface: seen from outside they run
        counter-clockwise, the order in which the renderer takes a face of an unmirrored
        object to look at the viewer (its cameras look along -z, right-handed). Its normal is
        the face's own (flat shading)."""
        a, b, c = (self.positions[i] for i in corners[:3])
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = math.sqrt(sum(x * x for x in n)) or 1.0
        self.normals.append(tuple(x / length for x in n))
        normal = len(self.normals) - 1
        if uv is None:
            uv = [(0.0, 0.0), (0.0, 1.0), (1.0, 1.0), (1.0, 0.0)][:len(corners)]
        uv_indices = []
        for pair in uv:
            self.uvs.append(pair)
            uv_indices.append(len(self.uvs) - 1)
        if material not in self.clusters:
            self.clusters[material] = []
            self.order.append(material)
        self.clusters[material].append((list(corners), [normal] * len(corners), uv_indices))

    def box(self, material, lo, hi):
        """A box between two corners; returns its eight position indices."""
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        p = [self.vertex(q) for q in [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
                                       (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]]
        for quad in [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (2, 3, 7, 6), (1, 2, 6, 5), (0, 4, 7, 3)]:
            self.face(material, [p[i] for i in quad])
        return p

    def text(self, name):
        out = " SI_Mesh MSH-%s {\n  SI_Shape SHP-ORG {\n   3,\n   \"ORDERED\",\n" % name
        out += "   %d,\n   \"POSITION\",\n" % len(self.positions)
        out += numbers([c for p in self.positions for c in p])
        out += "   %d,\n   \"NORMAL\",\n" % len(self.normals)
        out += numbers([c for n in self.normals for c in n])
        out += "   %d,\n   \"TEX_COORD_UV0\",\n   \"uv\",\n" % len(self.uvs)
        out += numbers([c for uv in self.uvs for c in uv])
        out += "  }\n"
        for material in self.order:
            faces = self.clusters[material]
            corner_counts = [len(f[0]) for f in faces]
            out += "  SI_PolygonList %s-faces {\n   %d,\n   \"POSITION|NORMAL|TEX_COORD_UV0\",\n   \"%s\",\n   %d,\n" % (
                material, len(faces), material, sum(corner_counts))
            out += ints(corner_counts)
            out += ints([i for f in faces for i in f[0]])
            out += ints([i for f in faces for i in f[1]])
            out += ints([i for f in faces for i in f[2]])
            out += "  }\n"
        return out + " }\n"


def write(path, text):
    with open(path, "w", newline="\n") as f:
        f.write(text)


def static_model_file(path, name, materials, mesh):
    text = header() + library(materials)
    text += "SI_Model MDL-%s {\n" % name + identity_at("FrameTransformMatrix", 0, 0, 0) + mesh.text(name) + "}\n"
    write(path, text)


def off_chord(stations, i, j, k):
    """How far station k lies from the chord from station i to station j."""
    (z0, y0), (z1, y1), (zk, yk) = stations[i], stations[j], stations[k]
    dz, dy = z1 - z0, y1 - y0
    return abs(dz * (yk - y0) - dy * (zk - z0)) / math.hypot(dz, dy)


def kept_stations(stations, tolerance):
    """The stations a surface keeps when every station left out lies within tolerance of
    the chord between the kept ones around it: from each kept station, the farthest one
    whose chord passes that close to every station between."""
    kept = [0]
    i = 0
    while i < len(stations) - 1:
        j = i + 1
        while j + 1 < len(stations) and all(off_chord(stations, i, j + 1, k) <= tolerance
                                             for k in range(i + 1, j + 1)):
            j += 1
        kept.append(j)
        i = j
    return kept


def strip(mesh, material, stations, half_width, v_scale=0.02, u_repeat=1.0, merge_tolerance=None):
    """A surface along the stations (z, y), from -half_width to +half_width across.

    With merge_tolerance, a run of stations that lies within that distance of the chord
    across it becomes one flat piece, with texture coordinates running linearly along it,
    so the surface shows nearly the same pixels from fewer and larger triangles: the
    software rasterizer shades every 4x4 block a triangle touches, so each long edge
    across the screen costs a row of partly covered blocks. (The hill keeps every station:
    the jumper's simulation reads its profile from them.)"""
    along = [0.0]
    for i in range(len(stations) - 1):
        dz = stations[i + 1][0] - stations[i][0]
        dy = stations[i + 1][1] - stations[i][1]
        along.append(along[-1] + math.sqrt(dz * dz + dy * dy) * v_scale)
    kept = list(range(len(stations))) if merge_tolerance is None else kept_stations(stations, merge_tolerance)
    left = [mesh.vertex((-half_width, stations[i][1], stations[i][0])) for i in kept]
    right = [mesh.vertex((half_width, stations[i][1], stations[i][0])) for i in kept]
    for k in range(len(kept) - 1):
        i, j = kept[k], kept[k + 1]
        uv = [(0.0, along[i]), (0.0, along[j]), (u_repeat, along[j]), (u_repeat, along[i])]
        mesh.face(material, [left[k], left[k + 1], right[k + 1], right[k]], uv)


def make_hill():
    pts, lip, foot = hill_profile()
    hill = MeshBuilder()
    strip(hill, "Inrun", pts[:lip + 1], INRUN_HALF_WIDTH, u_repeat=1.0)
    # The drop under the lip, as wide as the landing slope below it.
    left_lip = hill.vertex((-INRUN_HALF_WIDTH, pts[lip][1], pts[lip][0]))
    right_lip = hill.vertex((INRUN_HALF_WIDTH, pts[lip][1], pts[lip][0]))
    left_foot = hill.vertex((-INRUN_HALF_WIDTH, pts[foot][1], pts[foot][0]))
    right_foot = hill.vertex((INRUN_HALF_WIDTH, pts[foot][1], pts[foot][0]))
    hill.face("Table", [left_lip, left_foot, right_foot, right_lip])
    strip(hill, "Snow", pts[foot:], LANDING_HALF_WIDTH, u_repeat=6.0)
    static_model_file(os.path.join(TEMPLATES, "hill.xsi"), "hill",
                      [("Inrun", "inrun.tga"), ("Table", "wood.tga"), ("Snow", "snow.tga")], hill)
    return pts, lip, foot


def arc_station(pts, foot, distance):
    """The point at that arc length along the landing slope from the foot."""
    s = 0.0
    for i in range(foot, len(pts) - 1):
        (z0, y0), (z1, y1) = pts[i], pts[i + 1]
        d = math.hypot(z1 - z0, y1 - y0)
        if s + d >= distance:
            t = (distance - s) / d
            return z0 + t * (z1 - z0), y0 + t * (y1 - y0), math.atan2(y0 - y1, z1 - z0)
        s += d
    return pts[-1][0], pts[-1][1], 0.0


# The bank under the in-run lies this far below the track.
BANK_DEPTH = 25.0
# Behind the start platform the bank stays level this far, then falls to the valley's
# level at the in-run's angle: the ground a camera behind the jumper looks down on.
BACK_PLATEAU = 300.0


def bank_profile(pts, lip, foot):
    """The ground's stations (z, y) from behind the start platform to the out-run's end."""
    z_back, y_top = pts[0]
    plateau_end = z_back - BACK_PLATEAU
    fall = (y_top - BANK_DEPTH) / math.tan(math.radians(INRUN_ANGLE))
    bank = [(plateau_end - fall, 0.0), (plateau_end, y_top - BANK_DEPTH)]
    bank += [(z, y - BANK_DEPTH) for z, y in pts[:lip + 1]] + [(z, y - 3.0) for z, y in pts[foot:]]
    return bank


# How far the ground's surface may leave its stations where runs of them are merged: a
# third of the 3 units the field lies below the landing slope, so the field stays well under
# the slope's edge, and at most ten centimetres off where it shows beside it.
GROUND_TOLERANCE = 1.0


def ground_stations(pts, lip, foot):
    """The bank's stations, then the field going on level past the counter-slope, under the
    trees' line and behind it."""
    z_end, y_end = pts[-1]
    return bank_profile(pts, lip, foot) + [(z_end + 150.0, y_end - 3.0), (z_end + 450.0, y_end - 3.0)]


def make_ground(pts, lip, foot):
    """The snow around the hill: under the in-run a bank below the track; beside and
    beyond the landing slope a wide field a little below the slope's surface."""
    ground = MeshBuilder()
    field_half_width = 900.0
    strip(ground, "Ground", ground_stations(pts, lip, foot), field_half_width, u_repeat=30.0,
          merge_tolerance=GROUND_TOLERANCE)
    # The start platform's back edge stands on a wooden wall down to the bank, so that no
    # camera behind the jumper looks under the platform.
    z_back, y_top = pts[0]
    lo = ground.vertex((-INRUN_HALF_WIDTH, y_top - BANK_DEPTH, z_back))
    hi = ground.vertex((-INRUN_HALF_WIDTH, y_top, z_back))
    hi_right = ground.vertex((INRUN_HALF_WIDTH, y_top, z_back))
    lo_right = ground.vertex((INRUN_HALF_WIDTH, y_top - BANK_DEPTH, z_back))
    ground.face("Wall", [lo, hi, hi_right, lo_right])
    tree_line(ground, field_half_width, pts[-1][1], pts[-1][0] + 200.0)
    static_model_file(os.path.join(TEMPLATES, "ground.xsi"), "ground",
                      [("Ground", "snow.tga"), ("Wall", "wood.tga"), ("Forest", "forest.tga"),
                       ("Firs", "needles.tga")], ground)


def tree_line(mesh, half_width, y, z):
    """The forest far behind the out-run, which keeps the horizon from looking empty: a
    dark band on the field (its foot a little in the snow), the shade under a row of
    four-sided fir tops of uneven heights, each lit on its own faces by the sun. The tops' bottoms are
    hidden in the band, so they have none."""
    depth = 60.0
    band_top = y + 40.0
    mesh.box("Forest", (-half_width, y - 10.0, z), (half_width, band_top, z + depth))
    spacing = 60.0
    count = int(2 * half_width / spacing)
    for i in range(count):
        x = -half_width + spacing * (i + 0.5)
        # Heights and offsets repeat only after seven trees, so the line reads as a forest.
        top = band_top + 60.0 + 18.0 * ((i * 3) % 7)
        radius = 40.0 + 6.0 * ((i * 5) % 3)
        centre_z = z + depth / 2 + 8.0 * ((i % 3) - 1)
        apex = mesh.vertex((x, top, centre_z))
        ring = [mesh.vertex((x + radius * math.cos(math.radians(45 + 90 * k)), band_top - 15.0,
                             centre_z + radius * math.sin(math.radians(45 + 90 * k)))) for k in range(4)]
        for k in range(4):
            mesh.face("Firs", [ring[k], apex, ring[(k + 1) % 4]], [(0.0, 0.0), (0.5, 1.0), (1.0, 0.0)])


def make_marks(pts, foot):
    """Coloured bars across the landing slope at the K point (red) and the hill size
    (blue), a little above the snow, and the green line at the table's lip."""
    marks = MeshBuilder()
    for distance, mat in [(K_POINT, "KLine"), (HILL_SIZE, "HSLine")]:
        z, y, a = arc_station(pts, foot, distance)
        half = 5.0
        dz, dy = half * math.cos(a), -half * math.sin(a)
        lift = 0.6
        w = LANDING_HALF_WIDTH
        p = [marks.vertex((-w, y - dy + lift, z - dz)), marks.vertex((-w, y + dy + lift, z + dz)),
             marks.vertex((w, y + dy + lift, z + dz)), marks.vertex((w, y - dy + lift, z - dz))]
        marks.face(mat, p)
    static_model_file(os.path.join(TEMPLATES, "hillmarks.xsi"), "hillmarks",
                      [("KLine", "kline.tga"), ("HSLine", "hsline.tga")], marks)


def make_tree():
    """A fir: a trunk and three stacked four-sided cones."""
    tree = MeshBuilder()
    tree.box("Trunk", (-3.0, 0.0, -3.0), (3.0, 25.0, 3.0))
    for base, top, radius in [(15.0, 75.0, 40.0), (55.0, 115.0, 30.0), (95.0, 150.0, 20.0)]:
        apex = tree.vertex((0.0, top, 0.0))
        ring = [tree.vertex((radius * math.cos(math.radians(45 + 90 * i)), base,
                             radius * math.sin(math.radians(45 + 90 * i)))) for i in range(4)]
        for i in range(4):
            a, b = ring[i], ring[(i + 1) % 4]
            tree.face("Needles", [a, apex, b], [(0.0, 0.0), (0.5, 1.0), (1.0, 0.0)])
        tree.face("Needles", [ring[0], ring[1], ring[2], ring[3]])
    static_model_file(os.path.join(TEMPLATES, "tree.xsi"), "tree",
                      [("Trunk", "bark.tga"), ("Needles", "needles.tga")], tree)


def make_flag():
    """A pole with a flag cloth (a thin box, so it shows from both sides)."""
    flag = MeshBuilder()
    flag.box("Pole", (-0.5, 0.0, -0.5), (0.5, 60.0, 0.5))
    flag.box("Cloth", (0.5, 38.0, -0.2), (25.0, 58.0, 0.2))
    static_model_file(os.path.join(TEMPLATES, "hillflag.xsi"), "hillflag",
                      [("Pole", "wood.tga"), ("Cloth", "flag.tga")], flag)


# --- The jumper ----------------------------------------------------------------------------
# Bones with their scene-space rest positions and parents; the rest pose only translates.
BONES = [
    ("hips", None, (0.0, 9.5, 0.0)),
    ("spine", "hips", (0.0, 12.5, 0.0)),
    ("head", "spine", (0.0, 17.0, 0.0)),
    ("arm_l", "spine", (1.9, 16.0, 0.0)),
    ("arm_r", "spine", (-1.9, 16.0, 0.0)),
    ("thigh_l", "hips", (0.9, 9.0, 0.0)),
    ("shin_l", "thigh_l", (0.9, 4.7, 0.0)),
    ("foot_l", "shin_l", (0.9, 0.6, 0.0)),
    ("thigh_r", "hips", (-0.9, 9.0, 0.0)),
    ("shin_r", "thigh_r", (-0.9, 4.7, 0.0)),
    ("foot_r", "shin_r", (-0.9, 0.6, 0.0)),
]
# Body parts: material, corners, the bone of the upper four corners and of the lower four.
PARTS = [
    ("Suit", (-1.6, 8.6, -1.0), (1.6, 10.6, 1.0), "hips", "hips"),
    ("Suit", (-1.8, 10.6, -1.1), (1.8, 16.4, 1.1), "spine", "hips"),
    ("Helmet", (-1.1, 16.5, -1.2), (1.1, 19.0, 1.2), "head", "head"),
    ("Suit", (1.8, 9.6, -0.5), (2.6, 16.2, 0.5), "arm_l", "arm_l"),
    ("Suit", (-2.6, 9.6, -0.5), (-1.8, 16.2, 0.5), "arm_r", "arm_r"),
    ("Suit", (0.15, 4.7, -0.8), (1.65, 9.0, 0.8), "thigh_l", "thigh_l"),
    ("Suit", (0.25, 0.9, -0.7), (1.55, 4.7, 0.7), "shin_l", "shin_l"),
    ("Boots", (0.25, 0.2, -0.8), (1.55, 0.9, 1.6), "foot_l", "foot_l"),
    ("Skis", (0.35, 0.0, -9.0), (1.45, 0.2, 15.0), "foot_l", "foot_l"),
    ("Suit", (-1.65, 4.7, -0.8), (-0.15, 9.0, 0.8), "thigh_r", "thigh_r"),
    ("Suit", (-1.55, 0.9, -0.7), (-0.25, 4.7, 0.7), "shin_r", "shin_r"),
    ("Boots", (-1.55, 0.2, -0.8), (-0.25, 0.9, 1.6), "foot_r", "foot_r"),
    ("Skis", (-1.45, 0.0, -9.0), (-0.35, 0.2, 15.0), "foot_r", "foot_r"),
]
JUMPER_MATERIALS = [("Suit", "suit.tga"), ("Helmet", "helmet.tga"), ("Boots", "boots.tga"), ("Skis", "skis.tga")]


def bone_models(curves=None):
    """The bones as nested models: each with its local transform and its scene-space base
    pose, and the clip's curves of that bone."""
    children = {}
    for name, parent, at in BONES:
        children.setdefault(parent, []).append((name, at))
    positions = {name: at for name, _, at in BONES}
    parents = {name: parent for name, parent, _ in BONES}

    def model(name, depth):
        at = positions[name]
        parent = parents[name]
        origin = positions[parent] if parent else (0.0, 0.0, 0.0)
        local = tuple(at[i] - origin[i] for i in range(3))
        pad = " " * depth
        out = pad + "SI_Model MDL-%s {\n" % name
        out += identity_at("FrameTransformMatrix", *local)
        out += identity_at("SI_FrameBasePoseMatrix", *at)
        if curves:
            out += curves(name, local)
        for child, _ in children.get(name, []):
            out += model(child, depth + 1)
        return out + pad + "}\n"

    return "".join(model(name, 0) for name, _ in children[None])


def make_jumper():
    body = MeshBuilder()
    envelopes = {}
    for mat, lo, hi, upper, lower in PARTS:
        corners = body.box(mat, lo, hi)
        for k, index in enumerate(corners):
            # Corners 2, 3, 6 and 7 are the upper ones.
            bone = upper if k in (2, 3, 6, 7) else lower
            envelopes.setdefault(bone, []).append(index)
    text = header() + library(JUMPER_MATERIALS)
    text += bone_models()
    text += "SI_Model MDL-body {\n" + identity_at("FrameTransformMatrix", 0, 0, 0) + body.text("body") + "}\n\n"
    bones = [name for name, _, _ in BONES if name in envelopes]
    text += "SI_EnvelopeList {\n %d,\n" % len(bones)
    for bone in bones:
        indices = envelopes[bone]
        text += " SI_Envelope {\n  \"MDL-body\",\n  \"MDL-%s\",\n  %d,\n" % (bone, len(indices))
        text += "".join("  %d, 100.0,\n" % i for i in indices)
        text += " }\n"
    text += "}\n"
    write(os.path.join(TEMPLATES, "jumper.xsi"), text)


# --- The jumper's clips --------------------------------------------------------------------
# Poses as bone -> {parameter: value}; rotations in degrees about the bone's own axes, the
# hips' translation y lowering the body so that the skis stay on the snow.
STAND = {}
CROUCH = {
    "hips": {"TRANSLATION-Y": 5.4},
    "spine": {"ROTATION-X": 70.0},
    "head": {"ROTATION-X": -40.0},
    "arm_l": {"ROTATION-X": 30.0},
    "arm_r": {"ROTATION-X": 30.0},
    "thigh_l": {"ROTATION-X": -70.0},
    "shin_l": {"ROTATION-X": 110.0},
    "foot_l": {"ROTATION-X": -40.0},
    "thigh_r": {"ROTATION-X": -70.0},
    "shin_r": {"ROTATION-X": 110.0},
    "foot_r": {"ROTATION-X": -40.0},
}
EXTENDED = {
    "hips": {"TRANSLATION-Y": 9.0},
    "spine": {"ROTATION-X": 35.0},
    "head": {"ROTATION-X": -20.0},
    "arm_l": {"ROTATION-X": 40.0},
    "arm_r": {"ROTATION-X": 40.0},
    "thigh_l": {"ROTATION-X": -15.0},
    "shin_l": {"ROTATION-X": 20.0},
    "foot_l": {"ROTATION-X": -5.0},
    "thigh_r": {"ROTATION-X": -15.0},
    "shin_r": {"ROTATION-X": 20.0},
    "foot_r": {"ROTATION-X": -5.0},
}
# Flat over the skis: the body leans 75 degrees forward and the legs trail 75 degrees
# back, in one line; the hips move forward and down so that the boots stay over the
# object's origin; the feet bring the skis back to 10 degrees tips up, opened in a V; the
# arms lie along the body, the head looks ahead.
FLIGHT_LEAN = 75.0
LEG_LENGTH = 8.4  # thigh joint to foot joint
FLIGHT = {
    "hips": {"TRANSLATION-Y": 0.6 + 0.5 + LEG_LENGTH * math.cos(math.radians(FLIGHT_LEAN)),
             "TRANSLATION-Z": LEG_LENGTH * math.sin(math.radians(FLIGHT_LEAN))},
    "spine": {"ROTATION-X": FLIGHT_LEAN},
    "head": {"ROTATION-X": -50.0},
    "thigh_l": {"ROTATION-X": FLIGHT_LEAN},
    "thigh_r": {"ROTATION-X": FLIGHT_LEAN},
    "foot_l": {"ROTATION-X": -FLIGHT_LEAN - 10.0, "ROTATION-Z": 20.0},
    "foot_r": {"ROTATION-X": -FLIGHT_LEAN - 10.0, "ROTATION-Z": -20.0},
}
TELEMARK = {
    "hips": {"TRANSLATION-Y": 7.6},
    "spine": {"ROTATION-X": 10.0},
    "arm_l": {"ROTATION-Z": 70.0},
    "arm_r": {"ROTATION-Z": -70.0},
    "thigh_l": {"ROTATION-X": -40.0},
    "shin_l": {"ROTATION-X": 45.0},
    "foot_l": {"ROTATION-X": -5.0},
    "thigh_r": {"ROTATION-X": 25.0},
    "shin_r": {"ROTATION-X": 35.0},
    "foot_r": {"ROTATION-X": -60.0},
}
CLIPS = [
    ("crouch", 25, [(0, CROUCH), (25, CROUCH)]),
    ("takeoff", 10, [(0, CROUCH), (10, EXTENDED)]),
    ("flight", 15, [(0, EXTENDED), (15, FLIGHT)]),
    ("landing", 10, [(0, FLIGHT), (10, TELEMARK)]),
    # Out of the flat flight pose back into the take-off's, when the jumper stops leaning.
    ("situp", 8, [(0, FLIGHT), (8, EXTENDED)]),
]
PARAMETERS = ["ROTATION-X", "ROTATION-Y", "ROTATION-Z", "TRANSLATION-Y", "TRANSLATION-Z"]


def make_clip(name, end_frame, keys):
    def curves(bone, local):
        out = ""
        for parameter in PARAMETERS:
            rest = {"TRANSLATION-Y": local[1], "TRANSLATION-Z": local[2]}.get(parameter, 0.0)
            values = [pose.get(bone, {}).get(parameter, rest) for _, pose in keys]
            if all(v == rest for v in values):
                continue
            out += "  SI_FCurve %s-%s {\n   \"MDL-%s\",\n   \"%s\",\n   \"LINEAR\",\n   1, 0, %d,\n" % (
                bone, parameter.lower(), bone, parameter, len(keys))
            out += "".join("   %d, %s,\n" % (frame, num(v)) for (frame, _), v in zip(keys, values))
            out += "  }\n"
        return out

    text = header(end_frame) + "SI_MaterialLibrary lib {\n 0,\n}\n\n" + bone_models(curves)
    write(os.path.join(ANIMATIONS, "jumper_%s.xsi" % name), text)


# --- Templates, the scene and the hills record ---------------------------------------------
# Each template names its mesh source, kept beside it; internal names are what the scene's
# objects are based on.
TEMPLATE_FILES = [
    ("hill", "SkiHill", None),
    ("ground", "SkiGround", None),
    ("hillmarks", "SkiHillMarks", None),
    ("tree", "SkiTree", None),
    ("hillflag", "SkiFlag", None),
    ("jumper", "SkiJumper", [(name, 1 if name == "crouch" else 0, end / FRAME_RATE) for name, end, _ in CLIPS]),
]


def make_templates():
    for file, name, clips in TEMPLATE_FILES:
        text = "template\n    Type 8\n    Name %s\n    Version 1\n    Format_version 6\n  end-variables\n" % name
        if clips:
            text += "animations\n"
            # Time is the clip's play length in seconds: a slot without it stays on its
            # first frame.
            for slot, (clip, looped, seconds) in enumerate(clips):
                text += ("  slot\t%d\n    File\tjumper_%s.xsi\n    Name\t%s\n    Time\t%s\n"
                         "    Interp-time\t0.15\n    Release-time\t0.1\n    Looped\t%d\n  end-slot\n"
                         % (slot, clip, clip, num(seconds), looped))
            text += "end-animations\n"
        text += "meshes\n  slot 0\n    file %s.xsi\n  end-slot\nmeshes-end\n" % file
        write(os.path.join(TEMPLATES, file + ".tmpdata"), text)


def vector(*values):
    return " ".join(num(v) for v in values)


def ground_height(pts, lip, foot, z):
    """The height at z that trees and flags stand at: the bank's profile, or the ground's
    merged surface where that lies lower, so that nothing floats above the snow (where the
    surface lies higher, a foot stands a little in it)."""
    stations = ground_stations(pts, lip, foot)
    surface = [stations[i] for i in kept_stations(stations, GROUND_TOLERANCE)]
    return min(height_along(stations, z), height_along(surface, z))


def height_along(stations, z):
    """The height at z of the line through the stations (z, y)."""
    for (z0, y0), (z1, y1) in zip(stations, stations[1:]):
        if z0 <= z <= z1:
            return y0 + (y1 - y0) * (z - z0) / (z1 - z0)
    return stations[-1][1]


def make_scene(pts, lip, foot):
    objects = [("SkiHill", "Hill", (0.0, 0.0, 0.0), 0.0),
               ("SkiGround", "Ground", (0.0, 0.0, 0.0), 0.0),
               ("SkiHillMarks", "HillMarks", (0.0, 0.0, 0.0), 0.0),
               # At the top of the in-run, on the start platform.
               ("SkiJumper", "Jumper", (0.0, pts[0][1], -PLATFORM / 2), 0.0)]
    # Firs in rows beside the landing slope and the out-run, and a few beside the in-run.
    index = 0
    for side in (-1, 1):
        for i, z in enumerate(range(int(pts[foot][0]) + 100, int(pts[-1][0]) - 200, 180)):
            x = side * (LANDING_HALF_WIDTH + 80.0 + 60.0 * ((i * 7 + (side + 1) * 3) % 4))
            objects.append(("SkiTree", "Tree%02d" % index, (x, ground_height(pts, lip, foot, z), float(z)),
                            float((i * 37) % 90)))
            index += 1
        for z in range(60, int(pts[lip][0]) - 50, 220):
            x = side * 140.0
            objects.append(("SkiTree", "Tree%02d" % index, (x, ground_height(pts, lip, foot, z), float(z)), 15.0))
            index += 1
    # Flags beside the K point and the lip.
    k = arc_station(pts, foot, K_POINT)
    for side in (-1, 1):
        objects.append(("SkiFlag", "FlagK%s" % ("L" if side < 0 else "R"),
                        (side * (LANDING_HALF_WIDTH + 10.0), ground_height(pts, lip, foot, k[0]), k[0]), 0.0))
        objects.append(("SkiFlag", "FlagLip%s" % ("L" if side < 0 else "R"),
                        (side * (INRUN_HALF_WIDTH + 6.0), pts[lip][1] - 25.0, pts[lip][0] - 10.0), 0.0))

    used = []
    for template, _, _, _ in objects:
        if template not in used:
            used.append(template)
    text = "scene\n; The bundled hill: written by data/tools/make_models.py\n"
    text += "object-count %d\nFormat-version 2\ntemplate-count %d\n" % (len(objects) + 1, len(used) + 1)
    for template in used:
        text += " using-template %s 8 1 n/a\n" % template
    text += " using-template DirectionalLight 16777217 0 n/a\n"
    text += "layer default 0 0 1\n"
    for number, (template, name, at, turn) in enumerate(objects, start=1):
        text += ("object %d\n  based-on-template %s\n  parent 0\n  variables\n    Name %s\n"
                 "    Position %s\n    Rotation %s\n  end-variables\n"
                 % (number, template, name, vector(at[0], at[1], at[2], 1.0), vector(0.0, turn, 0.0, 1.0)))
    # The sun, a light for the running game (Dynamic_light): a directional light shines from
    # where its object stands as seen from the world's centre (4000, 0, 4000), here high up
    # on the -x side and a little behind the jumper, so that it lights the landing slope and
    # the side of the jumper the follow camera sees.
    text += ("object %d\n  based-on-template DirectionalLight\n  parent 0\n  variables\n    Name Sun\n"
             "    Position %s\n    Rotation %s\n    Dynamic_light 1\n    Color %s\n  end-variables\n"
             % (len(objects) + 1, vector(1500, 4000, 3500, 1), vector(0, 0, 0, 1), vector(0.55, 0.53, 0.48, 1.0)))
    # The main view takes its objects from the terrain squares within Visible_terrain_size
    # squares of the camera's (then culls them by the view): enough squares that every
    # object on the hill is a candidate wherever the camera is on it.
    spans = [max(at[axis] for _, _, at, _ in objects) - min(at[axis] for _, _, at, _ in objects)
             for axis in (0, 2)]
    visible_squares = int(math.ceil(max(spans) / TERRAIN_SQUARE))
    text += ("settings\n    Scene_ambient_color 0.55 0.58 0.65 1\n    Game_ambient_color 0.55 0.58 0.65 1\n"
             "    No_lightmap_ambient_color 0.55 0.58 0.65 1\n    Background_color 0.42 0.62 0.9 0\n"
             "    Fog_mode 0\n    Visibility_end 8000\n    Linear_fog_start 4000\n    Linear_fog_end 8000\n"
             "    Visible_terrain_size %d\n"
             "  end-variables\nend-settings\n" % visible_squares)
    folder = os.path.join(ROOT, "scenes", "hill")
    os.makedirs(folder, exist_ok=True)
    # The data builder adds the twin "scene.scb" that game mode reads.
    write(os.path.join(folder, "scene.sce"), text)


def make_hills_record():
    """The hills list: the K point and the hill size in metres, as the landing slope's arc
    length from the foot of the drop under the lip (where the distance is measured from)."""
    text = "Bundled Hill;%s %s %s Bundled Jumper;1 1 1 0 0 0 hill;\r\n" % (
        num(HILL_SIZE / 10.0), num(K_POINT / 10.0), num(HILL_SIZE / 10.0 - 3.0))
    write(os.path.join(ROOT, "scenes", "skocznias2.list"), text)


def main():
    os.makedirs(TEMPLATES, exist_ok=True)
    os.makedirs(ANIMATIONS, exist_ok=True)
    pts, lip, foot = make_hill()
    make_ground(pts, lip, foot)
    make_marks(pts, foot)
    make_tree()
    make_flag()
    make_jumper()
    for name, end_frame, keys in CLIPS:
        make_clip(name, end_frame, keys)
    make_templates()
    make_scene(pts, lip, foot)
    make_hills_record()
    k = arc_station(pts, foot, K_POINT)
    print("lip z=%.2f y=%.2f foot z=%.2f y=%.2f K z=%.2f y=%.2f top y=%.2f end z=%.2f stations=%d"
          % (pts[lip][0], pts[lip][1], pts[foot][0], pts[foot][1], k[0], k[1], pts[0][1], pts[-1][0], len(pts)))


if __name__ == "__main__":
    main()

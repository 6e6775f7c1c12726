#!/usr/bin/env bash
# Makes the page's textures and brand images and the program's icons, the same
# bytes on every run (every noise is seeded). The outputs are committed; run
# this again only to change the art.
#
# Needs: ImageMagick 6 (convert), rsvg-convert (librsvg2-bin), potrace, python3,
# and the front end's npm packages (ui/node_modules, for the Inter fonts that
# the logo's lettering is set in).
#
# Writes:
#   ui/public/tex/brushed.png               brushed metal, 1024 x 384 grey, tiles both ways
#   ui/public/tex/cheek-left.png, -right    wooden rack cheeks, 90 x 1536, tile downwards
#   ui/public/tex/screw0.png .. screw3.png  screw heads, 168 x 168 RGBA, four recess angles
#   ui/public/brand/chu-ky-trang.svg        white signature, 1623 x 682
#   ui/public/brand/logo-zerad-eru.svg      white logo, 1623 x 852
#   ui/public/logo.png                      the program's mark, 256 x 256 RGBA
#   icons/32x32.png, 128x128.png, 128x128@2x.png (the same file as logo.png),
#   icons/icon.png (512), icons/icon.ico (16 to 256), icons/icon.icns (128 to 512)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
fonts_src=$root/ui/node_modules/@fontsource
[ -d "$fonts_src/inter" ] && [ -d "$fonts_src/inter-tight" ] || {
  echo "make-art: run npm ci in ui/ first (the lettering uses its Inter fonts)" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tex=$root/ui/public/tex
brand=$root/ui/public/brand
icons=$root/icons
mkdir -p "$tex" "$brand" "$icons"

# PNG files without time stamps or other metadata, so that output is stable.
png_out=(-strip -define png:exclude-chunks=date,time)

# ---- brushed metal: Gaussian noise streaked sideways (wrapping round), then
# rescaled to a mid-grey mean of 128 and a standard deviation of 19.
convert -size 1024x384 xc:gray50 -seed 4242 +noise Gaussian -colorspace Gray \
  -virtual-pixel tile -morphology Convolve 'Blur:0x18' "$work/brushed-raw.png"
read -r mean sd < <(convert "$work/brushed-raw.png" -format '%[fx:mean] %[fx:standard_deviation]\n' info:)
gain=$(python3 -c "print((19 / 255) / $sd)")
offset=$(python3 -c "print(0.5 - $gain * $mean)")
convert "$work/brushed-raw.png" -function Polynomial "$gain,$offset" \
  -depth 8 -define png:color-type=0 -define png:bit-depth=8 "${png_out[@]}" "$tex/brushed.png"

# ---- wood: noise streaked downwards (wrapping round) times a wavy sine grain,
# darkened towards the right-hand edge, tinted between two browns. The waves
# repeat within the height, so the strip tiles downwards.
make_cheek() { # output seed mean-level edge-darkening
  local out=$1 seed=$2 level=$3 edge=$4
  convert -size 90x1536 xc:gray50 -seed "$seed" +noise Gaussian -colorspace Gray \
    -virtual-pixel tile -morphology Convolve 'Blur:0x40,90' -auto-level "$work/wood-noise.png"
  convert -size 90x1536 xc: \
    -fx "0.62+0.38*sin(2*pi*(i/7.3+0.45*sin(2*pi*j/768)+0.2*sin(2*pi*j/512+i/13)))" "$work/wood-grain.png"
  convert "$work/wood-noise.png" "$work/wood-grain.png" -compose Multiply -composite \
    -fx "u*(1-$edge*pow(i/(w-1),3))" -colorspace Gray "$work/wood.png"
  local m gain
  m=$(convert "$work/wood.png" -format '%[fx:mean]' info:)
  gain=$(python3 -c "print($level / $m)")
  convert "$work/wood.png" -function Polynomial "$gain,0" -colorspace sRGB -type TrueColor \
    +level-colors '#4a331e,#d4b287' -depth 8 -define png:color-type=2 "${png_out[@]}" "$out"
}
make_cheek "$tex/cheek-left.png" 101 0.535 0.45
make_cheek "$tex/cheek-right.png" 202 0.40 0.6

# ---- screws: one drawing, the cross recess turned to four angles.
cat > "$work/screw.svg.in" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="168" height="168" viewBox="0 0 168 168">
  <defs>
    <radialGradient id="washer" cx="50%" cy="50%" r="50%">
      <stop offset="0.72" stop-color="#050505"/>
      <stop offset="0.86" stop-color="#2b2b2c"/>
      <stop offset="0.95" stop-color="#161617"/>
      <stop offset="1" stop-color="#080808"/>
    </radialGradient>
    <radialGradient id="head" cx="40%" cy="34%" r="70%">
      <stop offset="0" stop-color="#fbfbf8"/>
      <stop offset="0.28" stop-color="#d9dadb"/>
      <stop offset="0.62" stop-color="#9a9ca0"/>
      <stop offset="1" stop-color="#4d4f53"/>
    </radialGradient>
    <linearGradient id="slot" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#050505"/>
      <stop offset="0.55" stop-color="#1c1c1d"/>
      <stop offset="1" stop-color="#5d5f62"/>
    </linearGradient>
    <radialGradient id="gloss" cx="50%" cy="50%" r="50%">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.85"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <circle cx="84" cy="84" r="82" fill="url(#washer)"/>
  <circle cx="84" cy="84" r="81.5" fill="none" stroke="#000" stroke-opacity="0.8" stroke-width="1"/>
  <circle cx="84" cy="86" r="63" fill="#000" fill-opacity="0.55"/>
  <circle cx="84" cy="84" r="62" fill="url(#head)"/>
  <circle cx="84" cy="84" r="61" fill="none" stroke="#ffffff" stroke-opacity="0.35" stroke-width="1.5"/>
  <g transform="rotate(@ANGLE@ 84 84)">
    <g fill="url(#slot)" stroke="#000" stroke-opacity="0.6" stroke-width="1.5">
      <rect x="40" y="74" width="88" height="20" rx="5"/>
      <rect x="74" y="40" width="20" height="88" rx="5"/>
    </g>
    <rect x="75.5" y="75.5" width="17" height="17" fill="#0c0c0c"/>
    <path d="M42 92.5 H126 M92.5 42 V126" stroke="#ffffff" stroke-opacity="0.22" stroke-width="1.2"/>
  </g>
  <ellipse cx="62" cy="54" rx="20" ry="12" fill="url(#gloss)" transform="rotate(-35 62 54)" opacity="0.7"/>
</svg>
EOF
n=0
for angle in 14 58 33 77; do
  sed "s/@ANGLE@/$angle/" "$work/screw.svg.in" > "$work/screw.svg"
  rsvg-convert -w 168 -h 168 "$work/screw.svg" -o "$work/screw.png"
  convert "$work/screw.png" +repage -define png:color-type=6 "${png_out[@]}" "$tex/screw$n.png"
  n=$((n + 1))
done

# ---- fonts for the lettering: the WOFF files unpacked to TrueType, and a
# font configuration that knows only them, so system fonts play no part.
mkdir -p "$work/fonts"
cat > "$work/woff2sfnt.py" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
signature, flavor, _, count = struct.unpack('>4sIIH', data[:14])
assert signature == b'wOFF'
tables = []
for i in range(count):
    tag, offset, packed, length, checksum = struct.unpack('>4sIIII', data[44 + 20 * i:64 + 20 * i])
    body = data[offset:offset + packed]
    tables.append((tag, zlib.decompress(body) if packed < length else body, checksum))
shift = max(k for k in range(16) if (1 << k) <= count)
out = bytearray(struct.pack('>IHHHH', flavor, count, 16 << shift, shift, 16 * count - (16 << shift)))
at, bodies = 12 + 16 * count, bytearray()
for tag, body, checksum in tables:
    out += struct.pack('>4sIII', tag, checksum, at + len(bodies), len(body))
    bodies += body + b'\0' * (-len(body) % 4)
open(sys.argv[2], 'wb').write(out + bodies)
EOF
python3 "$work/woff2sfnt.py" "$fonts_src/inter-tight/files/inter-tight-latin-900-normal.woff" "$work/fonts/InterTight-Black.ttf"
python3 "$work/woff2sfnt.py" "$fonts_src/inter/files/inter-latin-600-normal.woff" "$work/fonts/Inter-SemiBold.ttf"
cat > "$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$work/fonts</dir><cachedir>$work/fontcache</cachedir></fontconfig>
EOF
export FONTCONFIG_FILE=$work/fonts.conf

# ---- the signature, drawn as pen strokes (smooth curves through points) and
# traced from a bitmap at twice the size: where strokes cross, the outline is
# their union, so no holes appear under the even-odd rule.
cat > "$work/signature.py" <<'EOF'
import math, sys

def curve(points):
    d = 'M%d %d' % points[0]
    for i in range(len(points) - 1):
        p0 = points[max(i - 1, 0)]
        p1, p2 = points[i], points[i + 1]
        p3 = points[min(i + 2, len(points) - 1)]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        d += ' C%.1f %.1f %.1f %.1f %d %d' % (c1 + c2 + p2)
    return d

STROKES = [
    # the capital: a tall loop closing on itself, then its tail
    ([(360, 120), (250, 110), (150, 190), (110, 320), (140, 450), (240, 530), (360, 520), (450, 430),
      (480, 300), (450, 180), (380, 120), (300, 118), (230, 150)], 24),
    ([(250, 400), (330, 470), (420, 540), (540, 575), (650, 560)], 18),
    # the rest of the name in one connected line
    ([(470, 370), (480, 440), (505, 475), (545, 455), (565, 375), (570, 440), (590, 478), (640, 455),
      (670, 400), (650, 365), (615, 380), (605, 440), (640, 478), (700, 460), (725, 380), (735, 470),
      (745, 420), (775, 372), (805, 395), (815, 470), (825, 420), (855, 372), (885, 392), (893, 470),
      (903, 420), (935, 372), (965, 392), (975, 470), (1010, 478), (1040, 440), (1045, 390), (1010, 372),
      (975, 395), (985, 450), (1030, 470), (1060, 440), (1070, 380), (1075, 470), (1100, 440), (1120, 385),
      (1150, 372), (1180, 395)], 16),
    # the flourish: up past the name and back under it
    ([(1180, 395), (1260, 330), (1360, 240), (1430, 200), (1440, 250), (1380, 360), (1250, 470),
      (1050, 560), (800, 610), (520, 625), (300, 600), (200, 560)], 19),
    # the dot
    ([(1478, 300), (1490, 296)], 24),
]

def strokes(weight=1.0):
    paths = ''.join('<path stroke-width="%.1f" d="%s"/>' % (w * weight, curve(p)) for p, w in STROKES)
    return '<g fill="none" stroke="#000" stroke-linecap="round" stroke-linejoin="round">%s</g>' % paths

def page(width, height, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<rect width="%d" height="%d" fill="#fff"/>%s</svg>\n'
            % (2 * width, 2 * height, width, height, width, height, body))

if sys.argv[1] == 'signature':
    sys.stdout.write(page(1623, 682, strokes()))
else:
    # the logo: the signature, smaller and a little bolder, above the maker's
    # name in spaced capitals set along an arc
    body = '<g transform="translate(308 40) scale(0.62)">%s</g>' % strokes(1.4)
    text, (cx, cy, r, span) = 'QUENMAR AUDIO', (1623 / 2, 200, 560, 88.0)
    for i, ch in enumerate(text):
        if ch == ' ':
            continue
        phi = -span / 2 + span * i / (len(text) - 1)
        x, y = cx + r * math.sin(math.radians(phi)), cy + r * math.cos(math.radians(phi))
        body += ('<text font-family="Inter SemiBold" font-size="58" text-anchor="middle" '
                 'transform="translate(%.1f %.1f) rotate(%.2f)">%s</text>' % (x, y, -phi, ch))
    sys.stdout.write(page(1623, 852, body))
EOF
# Traces a black-on-white drawing made at twice the size into one path.
trace() { # drawing.svg -> prints the path data (in tenths of a pixel of the drawing)
  rsvg-convert "$1" -o "$work/drawing.png"
  convert "$work/drawing.png" -colorspace Gray -threshold 50% "$work/drawing.pbm"
  potrace -s --flat -t 4 -a 1.0 -O 0.4 -u 10 "$work/drawing.pbm" -o "$work/traced.svg"
  tr '\n' ' ' < "$work/traced.svg" | sed -E 's/.*<path d="([^"]*)".*/\1/; s/ +/ /g; s/ $//'
}
python3 "$work/signature.py" signature > "$work/signature.svg"
printf '%s%s%s\n' \
  '<svg xmlns="http://www.w3.org/2000/svg" width="1623" height="682" viewBox="0 0 1623 682"><title>Quenmar Audio</title>' \
  "<path fill=\"#FFFFFF\" fill-rule=\"evenodd\" transform=\"matrix(0.05 0 0 -0.05 0 682)\" d=\"$(trace "$work/signature.svg")\"/>" \
  '</svg>' > "$brand/chu-ky-trang.svg"
python3 "$work/signature.py" logo > "$work/logo.svg"
printf '%s%s%s%s\n' \
  '<svg xmlns="http://www.w3.org/2000/svg" width="1623" height="852" viewBox="0 0 1623 852"><title>Quenmar Audio</title>' \
  '<circle cx="811.5" cy="426" r="420" fill="#FFFFFF" fill-opacity="0.1"/>' \
  "<path fill=\"#FFFFFF\" fill-rule=\"evenodd\" transform=\"matrix(0.05 0 0 -0.05 0 852)\" d=\"$(trace "$work/logo.svg")\"/>" \
  '</svg>' > "$brand/logo-zerad-eru.svg"

# ---- the program's mark: a black rounded square with a brushed plate, the
# short name, a meter row of nine LEDs (five green, two amber, one red lit, the
# last dark) and HUB in spaced capitals.
cp "$tex/brushed.png" "$work/brushed.png"
cat > "$work/mark.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3a3a3a"/>
      <stop offset="0.55" stop-color="#1f1f1f"/>
      <stop offset="1" stop-color="#101010"/>
    </linearGradient>
    <linearGradient id="sheen" x1="0" y1="0" x2="1" y2="0.35">
      <stop offset="0.08" stop-color="#fff" stop-opacity="0"/>
      <stop offset="0.26" stop-color="#fff" stop-opacity="0.13"/>
      <stop offset="0.42" stop-color="#fff" stop-opacity="0"/>
      <stop offset="0.72" stop-color="#fff" stop-opacity="0.07"/>
      <stop offset="0.9" stop-color="#fff" stop-opacity="0"/>
    </linearGradient>
    <pattern id="brushed" patternUnits="userSpaceOnUse" width="256" height="96">
      <image xlink:href="brushed.png" width="256" height="96" preserveAspectRatio="none"/>
    </pattern>
    <clipPath id="inner"><rect x="20" y="20" width="216" height="216" rx="30"/></clipPath>
    <filter id="glow" x="-50%" y="-50%" width="200%" height="200%">
      <feGaussianBlur stdDeviation="2.2" result="b"/>
      <feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge>
    </filter>
  </defs>
  <rect x="6" y="6" width="244" height="244" rx="46" fill="#050505"/>
  <g clip-path="url(#inner)">
    <rect x="20" y="20" width="216" height="216" fill="url(#plate)"/>
    <rect x="20" y="20" width="216" height="216" fill="url(#brushed)" opacity="0.22"/>
    <rect x="20" y="20" width="216" height="216" fill="url(#sheen)"/>
  </g>
  <rect x="20.5" y="20.5" width="215" height="215" rx="29.5" fill="none" stroke="#fff" stroke-opacity="0.16"/>
  <text x="128" y="122" text-anchor="middle" font-family="Inter Tight Black" font-size="60" fill="#f1ebdd" letter-spacing="1">OVLEN</text>
  <g filter="url(#glow)">
    <rect x="41" y="146" width="14" height="14" rx="3.5" fill="#5bd68a"/>
    <rect x="61" y="146" width="14" height="14" rx="3.5" fill="#5bd68a"/>
    <rect x="81" y="146" width="14" height="14" rx="3.5" fill="#5bd68a"/>
    <rect x="101" y="146" width="14" height="14" rx="3.5" fill="#5bd68a"/>
    <rect x="121" y="146" width="14" height="14" rx="3.5" fill="#5bd68a"/>
    <rect x="141" y="146" width="14" height="14" rx="3.5" fill="#ffb52e"/>
    <rect x="161" y="146" width="14" height="14" rx="3.5" fill="#ffb52e"/>
    <rect x="181" y="146" width="14" height="14" rx="3.5" fill="#ff2b2b"/>
  </g>
  <rect x="201" y="146" width="14" height="14" rx="3.5" fill="#1a1a1a" stroke="#000" stroke-opacity="0.6"/>
  <text x="133" y="206" text-anchor="middle" font-family="Inter SemiBold" font-size="22" fill="#c3bcae" letter-spacing="10">HUB</text>
</svg>
EOF
mark() { # size output
  rsvg-convert -w "$1" -h "$1" "$work/mark.svg" -o "$work/mark.png"
  convert "$work/mark.png" +repage -define png:color-type=6 "${png_out[@]}" "$2"
}
mark 256 "$root/ui/public/logo.png"
cp "$root/ui/public/logo.png" "$icons/128x128@2x.png"
mark 32 "$icons/32x32.png"
mark 128 "$icons/128x128.png"
mark 512 "$icons/icon.png"
for size in 16 24 48 64; do mark "$size" "$work/ico-$size.png"; done
convert "$work/ico-16.png" "$work/ico-24.png" "$icons/32x32.png" "$work/ico-48.png" "$work/ico-64.png" \
  "$root/ui/public/logo.png" "$icons/icon.ico"
# An icns file is a list of (type, length, PNG) entries.
python3 - "$icons/icon.icns" "$icons/128x128.png" "$icons/128x128@2x.png" "$icons/icon.png" <<'EOF'
import struct, sys
entries = b''.join(struct.pack('>4sI', kind, 8 + len(data)) + data
                   for kind, data in zip((b'ic07', b'ic08', b'ic09'), (open(p, 'rb').read() for p in sys.argv[2:])))
open(sys.argv[1], 'wb').write(b'icns' + struct.pack('>I', 8 + len(entries)) + entries)
EOF
echo "make-art: done"

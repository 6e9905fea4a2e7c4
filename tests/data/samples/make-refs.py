#!/usr/bin/env python3
"""Makes the references of the good files whose own project gives none, with Pillow (Debian
python3-pil, 9.4.0 here), a decoder independent of ours. Run from this folder:

    python3 make-refs.py

Each file is drawn as the viewer shows it: a JPEG turned by its EXIF orientation (the reference
is then <stem>.oriented.png) and converted from its colour profile, when it has one, to sRGB
(relative colorimetric, as the viewer converts to an sRGB display); an icon's largest entry
(<stem>.<W>x<H>.png); a GIF's first frame; a bitmap as stored. The reference goes to the ref
folder beside the file's own folder. Files that carry no profile are the same in any display.
"""

import io
import os
import struct
import sys

from PIL import Image, ImageCms, ImageOps

FILES = """
bmp/good/wuffs-hippopotamus.bmp
ico/good/pillow-black_and_white.ico
ico/good/pillow-hopper.ico
ico/good/pillow-hopper_draw.ico
ico/good/pillow-python.ico
ico/good/wuffs-hippopotamus.regular.ico
gif/good/giflib-fire.gif
gif/good/giflib-welcome2.gif
gif/good/giflib-x-trans.gif
gif/good/pillow-comment_after_last_frame.gif
gif/good/pillow-dispose_bgnd.gif
gif/good/pillow-dispose_prev.gif
gif/good/pillow-duplicate_number_of_loops.gif
gif/good/pillow-first_frame_transparency.gif
gif/good/pillow-iss634.gif
gif/good/pillow-transparent_dispose.gif
gif/good/wuffs-animated-red-blue.gif
gif/good/wuffs-artificial-background-color.gif
gif/good/wuffs-artificial-metadata-full.gif
gif/good/wuffs-artificial-small-frame-interlaced.gif
gif/good/wuffs-artificial-transparent-index.gif
gif/good/wuffs-hippopotamus.interlaced.gif
jpg/good/libjpegturbo-testimgari.jpg
jpg/good/libjpegturbo-testimgint.jpg
jpg/good/libjpegturbo-testorig.jpg
jpg/good/pillow-hopper.jpg
jpg/good/pillow-hopper_16bit_qtables.jpg
jpg/good/pillow-hopper_gray.jpg
jpg/good/pillow-hopper_orientation_6.jpg
jpg/good/pillow-jfif_unit_cm.jpg
jpg/good/pillow-pil_sample_cmyk.jpg
jpg/good/wuffs-hippopotamus.jpg
jpg/good/wuffs-peacock.default.jpg
jpg/good/wuffs-peacock.grayscale.jpg
jpg/good/wuffs-peacock.progressive.jpg
jpg/good/wuffs-peacock.q99.jpg
jpg/good/wuffs-peacock.s-very-weird.jpg
jpg/good/wuffs-peacock.s-weird.jpg
jpg/good/wuffs-peacock.s1x1-444.jpg
jpg/good/wuffs-peacock.s1x3.jpg
jpg/good/wuffs-peacock.s2x1-422.jpg
copyleft/gif/good/gdkpixbuf-1_partyanimsm2.gif
copyleft/gif/good/qt-qmovie-comicsecard.gif
""".split()


def largest_entry(path):
    """The largest entry the icon's directory declares (a byte of 0 means 256), as the viewer picks."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    best = None
    for i in range(count):
        if 6 + 16 * (i + 1) > len(data):
            break
        w, h = data[6 + 16 * i] or 256, data[7 + 16 * i] or 256
        if best is None or w * h > best[0] * best[1]:
            best = (w, h)
    return best


def in_srgb(image):
    profile = image.info.get("icc_profile")
    if not profile:
        return image
    source = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    mode = "RGB" if image.mode in ("RGB", "CMYK") else image.mode
    return ImageCms.profileToProfile(image, source, ImageCms.createProfile("sRGB"),
                                     renderingIntent=ImageCms.INTENT_RELATIVE_COLORIMETRIC, outputMode=mode)


def reference(path):
    folder, name = os.path.split(path)
    stem, ext = os.path.splitext(name)
    refs = os.path.join(os.path.dirname(folder), "ref")
    image = Image.open(path)
    suffix = ""
    if ext == ".ico":
        size = largest_entry(path)
        image.size = size
        image = image.convert("RGBA")
        suffix = ".%dx%d" % size
    elif ext == ".jpg":
        orientation = image.getexif().get(0x0112, 1)
        image = in_srgb(ImageOps.exif_transpose(image)).convert("RGB")
        if orientation not in (None, 1):
            suffix = ".oriented"
    elif ext == ".gif":
        image.seek(0)
        image = image.convert("RGBA")
    else:
        image = image.convert("RGBA" if "A" in image.mode else "RGB")
    os.makedirs(refs, exist_ok=True)
    out = os.path.join(refs, stem + suffix + ".png")
    image.save(out, optimize=True)
    return out


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    for file in sys.argv[1:] or FILES:
        print(reference(file))

#!/usr/bin/env python3
"""Image-difference tool of the regression test runner.

    perceptualdiff REFERENCE IMAGE [-sum-errors] [-fov DEGREES] [-threshold PIXELS] [-verbose]

Compares the two images with OpenImageIO's idiff and prints

    <n> pixels are different
    <sum> error sum
    <sum / pixels> normalzied error sum

(the last line's spelling is what the runner reads). A pixel is different when a channel
differs by more than 0.02 of full scale (about five 8-bit levels), or when idiff's perceptual
test fails it; idiff reports counts only, so the larger of the two counts is given. The
perceptual test alone misses plain differences in small images. The error sum adds the absolute
differences of every channel of every pixel, in units of full scale; the normalised sum is
that per pixel. Exit code 0 when fewer than PIXELS pixels (default 100) differ perceptually,
1 when the images differ, 2 when they cannot be compared (bad arguments, unreadable files,
no idiff). The field of view is accepted for the runner's sake; idiff's perceptual test uses
its own viewing conditions.
"""

import os
import re
import shutil
import subprocess
import sys

# The channel difference above which a pixel counts as different.
FAIL_DIFFERENCE = "0.02"
USAGE = "usage: perceptualdiff REFERENCE IMAGE [-sum-errors] [-fov DEGREES] [-threshold PIXELS] [-verbose]"


def fail(message):
    sys.stderr.write("perceptualdiff: %s\n" % message)
    sys.exit(2)


def parse_arguments(argv):
    files = []
    threshold = 100
    sum_errors = False
    verbose = False
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-fov", "-threshold", "-gamma", "-luminance"):
            if i + 1 >= len(argv):
                fail("%s needs a value\n%s" % (arg, USAGE))
            value = argv[i + 1]
            try:
                number = float(value)
            except ValueError:
                fail("%s: not a number: %r" % (arg, value))
            if arg == "-threshold":
                if number < 0 or number != int(number):
                    fail("-threshold: not a pixel count: %r" % value)
                threshold = int(number)
            elif arg == "-fov" and not 0.0 < number < 180.0:
                fail("-fov: not an angle between 0 and 180: %r" % value)
            i += 2
            continue
        if arg == "-sum-errors":
            sum_errors = True
        elif arg == "-verbose":
            verbose = True
        elif arg.startswith("-") and len(arg) > 1:
            fail("unknown option %s\n%s" % (arg, USAGE))
        else:
            files.append(arg)
        i += 1
    if len(files) != 2:
        fail("two images are needed\n" + USAGE)
    return files, threshold, sum_errors, verbose


def image_size(oiiotool, path):
    """(width, height, channels) of the image's first subimage."""
    result = subprocess.run([oiiotool, "--info", path], capture_output=True, text=True)
    match = re.search(r":\s*(\d+)\s*x\s*(\d+),\s*(\d+) channel", result.stdout)
    if result.returncode != 0 or not match:
        fail("cannot read %s%s" % (path, (": " + result.stderr.strip()) if result.stderr.strip() else ""))
    return int(match.group(1)), int(match.group(2)), int(match.group(3))


def main(argv):
    (reference, image), threshold, _sum_errors, verbose = parse_arguments(argv)
    for path in (reference, image):
        if not os.path.isfile(path):
            fail("no such image file: %s" % path)
    idiff = shutil.which("idiff")
    oiiotool = shutil.which("oiiotool")
    if not idiff or not oiiotool:
        fail("idiff and oiiotool (openimageio-tools) are needed")

    width, height, channels = image_size(oiiotool, reference)
    size = image_size(oiiotool, image)
    pixels = width * height
    if size != (width, height, channels):
        print("FAIL: images have different dimensions or channels")
        print("%d pixels are different" % max(pixels, size[0] * size[1]))
        print("%f error sum" % 0.0)
        print("%f normalzied error sum" % 0.0)
        return 1

    def compare(perceptual):
        command = [idiff] + (["-p"] if perceptual else []) + ["-fail", FAIL_DIFFERENCE, reference, image]
        result = subprocess.run(command, capture_output=True, text=True)
        # 0 pass, 1 warning and 2 failure all describe a comparison; anything else is an error.
        if result.returncode not in (0, 1, 2):
            fail("idiff could not compare the images: %s" % (result.stderr.strip() or result.stdout.strip()))
        if verbose:
            sys.stderr.write(result.stdout)
        return result.stdout

    text = compare(False)
    mean = 0.0
    match = re.search(r"Mean error = ([0-9.eE+-]+)", text)
    if match:
        mean = float(match.group(1))
    different = 0
    match = re.search(r"(\d+) pixels \([^)]*\) over " + re.escape(FAIL_DIFFERENCE) + r"\s*$", text, re.M)
    if match:
        different = int(match.group(1))
    # The perceptual test is slow; it can only add pixels, so it runs only while they matter.
    if 0 < mean and different < threshold:
        match = re.search(r"(\d+) pixels \([^)]*\) failed the perceptual test", compare(True))
        if match:
            different = max(different, int(match.group(1)))

    error_sum = mean * pixels * channels
    normalized = error_sum / pixels if pixels else 0.0
    accepted = different < threshold
    print("%s: %s" % ("PASS" if accepted else "FAIL",
                      "images are perceptually indistinguishable" if accepted else "images are visibly different"))
    print("%d pixels are different" % different)
    print("%f error sum" % error_sum)
    print("%f normalzied error sum" % normalized)
    return 0 if accepted else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

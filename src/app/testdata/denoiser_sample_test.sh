#!/usr/bin/env bash
# End to end: the render sample at 16 samples through the real program, denoised on the CPU
# (-denoiser=1) and not (-denoiser=0), each against a 1024-sample render of the same command:
# the denoised image must be much nearer the reference. The reference's own noise (an eighth of
# the noisy image's) only adds to both errors, and the more to the denoised one's: at 256
# samples (a quarter) it alone kept the denoised error above half the noisy one's once the
# frame showed the cube's soft shadow on the ground.
# Arguments: the source folder and the build folder.
set -uo pipefail
. "$(dirname "$0")/script_test_lib.sh"
use_console

# Renders the sample to $scratch/$1.exr with $2 samples and the denoiser switch $3.
render() {
  run_logged "$scratch/$1.log" "$scratch/$1.exr" "the sample did not render ($1)" \
    "$console" -sceneFile="$top/samples/render_sample.tsscene" -outputFile="$scratch/$1.exr" \
    -outputWidth=240 -outputHeight=136 -samples="$2" -denoiser="$3" -headless -autoClose=1
}

# The RMS error of an image's colour against the reference's, as oiiotool measures it (the
# file also holds the render elements, which the denoiser leaves as they are).
rms() {
  oiiotool "$scratch/$1.exr" --ch R,G,B,A "$scratch/reference.exr" --ch R,G,B,A --diff 2>&1 |
    sed -n 's/.*RMS error = *//p' | head -n 1
}

render noisy 16 0 || exit 1
render denoised 16 1 || exit 1
render reference 1024 0 || exit 1
grep -q "could not run" "$scratch/denoised.log" && { cat "$scratch/denoised.log"; echo "FAIL: the denoiser failed"; exit 1; }

noisy=$(rms noisy)
denoised=$(rms denoised)
echo "RMS error against 1024 samples: noisy $noisy, denoised $denoised"
[ -n "$noisy" ] && [ -n "$denoised" ] || { echo "FAIL: oiiotool gave no error figures"; exit 1; }
if ! python3 -c "import sys; n, d = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if 0 < d < n / 2 else 1)" \
    "$noisy" "$denoised"; then
  echo "FAIL: the denoised image is not much nearer the reference"
  exit 1
fi

# The denoised image keeps the sample's look: its mean within 2 % of the reference's.
mean() { oiiotool "$scratch/$1.exr" --printstats 2>&1 | sed -n 's/.*Stats Avg: *//p' | head -n 1; }
if ! python3 - "$(mean denoised)" "$(mean reference)" <<'PY'
import sys
d = [float(v) for v in sys.argv[1].split()[:3]]
r = [float(v) for v in sys.argv[2].split()[:3]]
print("mean colour: denoised", d, "reference", r)
sys.exit(0 if all(abs(a - b) <= 0.02 * max(b, 0.05) for a, b in zip(d, r)) else 1)
PY
then
  echo "FAIL: the denoised image's brightness differs from the reference's"
  exit 1
fi
echo "PASS"

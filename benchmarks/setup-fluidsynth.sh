#!/bin/sh
# Installs FluidSynth and the General MIDI soundfont for the pattern benchmark's comparison
# (ProcessorPatternBenchmark.cpp), then configure the build again so it links FluidSynth.
# Only the benchmark needs them; the build and the tests do not.
set -e
apt-get update
apt-get install -y fluidsynth libfluidsynth-dev fluid-soundfont-gm

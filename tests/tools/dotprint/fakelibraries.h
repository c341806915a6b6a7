// Stand-ins for the colour and halftone exports, so that the pipeline's
// threading and banding can be checked on their own: conversion is a fixed
// per-pixel formula, halftoning a one-dimensional error diffusion whose error
// runs from line to line inside the handle, so that any line handled out of
// order or by another handle changes the dots.
#pragma once

#include <cstdint>

namespace fakelibs {

struct Config {
  int outputMode = 4;
  int outputBits[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  bool componentMethod = false;  // HT2InitComponent needed (a joint method)
  // Joint components pair up as (0, 1), (2, 3) ... : the pair is processed
  // over the union of both runs, which goes back into both run bounds.
  bool joint[8] = {};
  int failLine = -1;   // HT2Binary and HT2BinaryComponent fail on this line
  int initStatus = 0;  // WC4Init returns this when negative
};

// The configuration the fake exports read; set it before each run.
Config& Current();

}  // namespace fakelibs

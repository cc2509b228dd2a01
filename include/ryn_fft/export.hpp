#pragma once

// Symbols of the exported interface; everything else stays hidden in the shared library.
#define RYN_FFT_API __attribute__((visibility("default")))
#define RYN_FFT_LOCAL __attribute__((visibility("hidden")))

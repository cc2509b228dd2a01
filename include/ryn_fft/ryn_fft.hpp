#pragma once

// Everything a host needs.
#include "ryn_fft/context.hpp"
#include "ryn_fft/dcst.hpp"
#include "ryn_fft/dct_nd.hpp"
#include "ryn_fft/fft.hpp"
#include "ryn_fft/gateway.hpp"
#include "ryn_fft/plan_cache.hpp"

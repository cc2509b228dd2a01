#pragma once

namespace ryn_fft {

// The two work buffers of a holder or borrowed pair seen as the element types of a transform: rows of
// In values read by the plans, rows of Out values written by them. A view; it owns nothing.
template <typename In, typename Out>
struct TypedPair {
    In* in;
    Out* out;
};

}  // namespace ryn_fft

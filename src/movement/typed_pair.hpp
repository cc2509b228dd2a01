#pragma once

namespace ryn_fft {

// The two work buffers of a holder or borrowed pair seen as the element types of a transform: rows of
// In values read by the plans, rows of Out values written by them. A view; it owns nothing.
template <typename In, typename Out>
struct TypedPair {
    In* in;
    Out* out;
};

// typed<In, Out>() of a holder whose untyped buffers are its members in and out.
template <typename Holder>
struct TypedView {
    template <typename In, typename Out>
    TypedPair<In, Out> typed() const {
        const Holder& holder = static_cast<const Holder&>(*this);
        return {static_cast<In*>(holder.in), static_cast<Out*>(holder.out)};
    }
};

}  // namespace ryn_fft

// Constructor forms as data, for every class whose constructor accepts several patterns of
// argument kinds (one kind per parameter, the patterns listed in recognition order).
#pragma once

#include <bit>
#include <cstdint>

namespace zk {

// Because the kinds do not overlap, "try the kinds in the order in which they first appear among
// the forms still possible" is the same as keeping, parameter by parameter, the forms that agree
// with the kinds found so far. The matcher precomputes for each parameter and kind the set of
// forms that accept it, so a call narrows the set with one AND per parameter; the first
// parameter that leaves it empty is the misfit.
template <class Kind, int NForms, int NParams, int NKinds>
struct FormMatcher {
    static_assert(NForms >= 1 && NForms <= 32, "a form set is a 32-bit mask");
    using Mask = std::uint32_t;
    static constexpr Mask all = NForms == 32 ? ~Mask(0) : (Mask(1) << NForms) - 1;

    Mask fits[NParams][NKinds] = {};

    constexpr explicit FormMatcher(const Kind (&forms)[NForms][NParams]) {
        for (int f = 0; f < NForms; ++f)
            for (int i = 0; i < NParams; ++i) fits[i][static_cast<int>(forms[f][i])] |= Mask(1) << f;
    }

    // The form that the kinds select (0 .. NForms-1), or -1 - p for the first parameter p that
    // no remaining form accepts.
    constexpr int match(const Kind *kind) const {
        Mask m = all;
        for (int i = 0; i < NParams; ++i) {
            m &= fits[i][static_cast<int>(kind[i])];
            if (!m) return -1 - i;
        }
        return std::countr_zero(m);
    }
};

// Deduces the matcher's shape from a form table.
template <int NKinds, class Kind, int NForms, int NParams>
constexpr auto make_form_matcher(const Kind (&forms)[NForms][NParams]) {
    return FormMatcher<Kind, NForms, NParams, NKinds>(forms);
}

}  // namespace zk

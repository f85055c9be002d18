/*
 * Turns the typed frame rate and audio format into checked values. Both parsers build on
 * parseUnsigned, which takes a field only when all of it is a number, so stray characters make the
 * whole text fail. A frame rate is tried as a short NTSC name first, then as a fraction, a decimal
 * or a whole number, and comes back in lowest terms. An audio format is split at its colons and
 * range-checked before the options are touched.
 */
#include "header/DataOptionText.h"

#include <array>
#include <charconv>
#include <numeric>
#include <vector>

namespace quorvel::header {

namespace {

// A sign, a space or a value beyond 32 bits fails. For "12x" `out` is already 12 when false comes
// back, so callers must test the result before they use the value.
[[nodiscard]] bool parseUnsigned(std::string_view text, std::uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The fields of "a:b:c" after the prefix; nothing unless all are numbers.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> numbersAfter(std::string_view text, std::string_view prefix,
                                                                     std::size_t count) {
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    text.remove_prefix(prefix.size());
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t colon = text.find(':');
        // A colon must be missing at the last field and nowhere else. With a count of 3, "44100:2"
        // fails at its second field and "44100:2:16:1" at its third.
        if ((colon == std::string_view::npos) != (i + 1 == count)) return std::nullopt;
        std::uint32_t v = 0;
        if (!parseUnsigned(text.substr(0, colon), v)) return std::nullopt;
        out.push_back(v);
        text.remove_prefix(colon == std::string_view::npos ? text.size() : colon + 1);
    }
    return out;
}

// The NTSC rates as they are written short, trailing zeros of the fraction
// aside ("29.970").
[[nodiscard]] std::optional<Rational> ntscRate(std::string_view text) {
    // Only behind a point are zeros dropped; otherwise "30" would shrink to "3".
    if (text.find('.') != std::string_view::npos) {
        while (text.size() > 1 && text.back() == '0') text.remove_suffix(1);
    }
    struct Named {
        std::string_view text;
        Rational rate;
    };
    static constexpr std::array<Named, 3> kNamed{{{"23.976", {24000, 1001}},
                                                  {"29.97", {30000, 1001}},
                                                  {"59.94", {60000, 1001}}}};
    for (const Named& n : kNamed) {
        if (n.text == text) return n.rate;
    }
    return std::nullopt;
}

[[nodiscard]] bool sampleRateFits(std::uint32_t rate) { return rate >= 1000 && rate <= 384000; }

}  // namespace

std::optional<Rational> parseFrameRate(std::string_view text) {
    // Must come before the decimal branch, which would read "29.97" as 2997/100 instead of
    // 30000/1001.
    if (auto ntsc = ntscRate(text)) return ntsc;
    Rational r;
    const std::size_t slash = text.find('/');
    const std::size_t dot = text.find('.');
    if (slash != std::string_view::npos) {
        if (!parseUnsigned(text.substr(0, slash), r.num) || !parseUnsigned(text.substr(slash + 1), r.den)) {
            return std::nullopt;
        }
    } else if (dot != std::string_view::npos) {
        const std::size_t decimals = text.size() - dot - 1;
        std::uint32_t whole = 0, fraction = 0;
        // These limits keep the numerator within 32 bits: at most 1000 * 10000 + 9999 = 10009999.
        // An empty part on either side of the point fails too, so ".5" is refused.
        if (decimals == 0 || decimals > 4 || !parseUnsigned(text.substr(0, dot), whole) ||
            !parseUnsigned(text.substr(dot + 1), fraction) || whole > 1000) {
            return std::nullopt;
        }
        r.den = 1;
        for (std::size_t i = 0; i < decimals; ++i) r.den *= 10;
        // "12.5" has one decimal, so this is 12 * 10 + 5 = 125 over 10, reduced below by 5 to
        // 25/2.
        r.num = whole * r.den + fraction;
    } else {
        if (!parseUnsigned(text, r.num)) return std::nullopt;
        r.den = 1;
    }
    // The zero test on the denominator has to stand before the division; "25/0" ends here.
    if (r.num == 0 || r.den == 0 || r.num / r.den > 1000) return std::nullopt;
    const std::uint32_t common = std::gcd(r.num, r.den);
    return Rational{r.num / common, r.den / common};
}

bool parseAudioFormat(std::string_view text, DataOptions& options) {
    if (const auto pcm = numbersAfter(text, "pcm:", 3)) {
        const PcmFormat f{(*pcm)[0], (*pcm)[1], (*pcm)[2]};
        const bool bitsOk = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 ||
                            f.bitsPerSample == 32;
        // All checks come before the assignments, so a refused text leaves both formats untouched.
        if (!sampleRateFits(f.sampleRate) || f.channels == 0 || f.channels > 8 || !bitsOk) return false;
        options.pcm = f;
        // At most one format may be set, so the later call wins over an earlier one of the other
        // kind.
        options.aac.reset();
        return true;
    }
    if (const auto aac = numbersAfter(text, "aac:", 2)) {
        const AacFormat f{(*aac)[0], (*aac)[1]};
        if (!sampleRateFits(f.sampleRate) || f.channels == 0 || f.channels > 8 || f.channels == 7) return false;
        options.aac = f;
        options.pcm.reset();
        return true;
    }
    return false;
}

}  // namespace quorvel::header

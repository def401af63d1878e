/*
 * Copies JSON text through while rewriting the few numbers whose digit counts exceed the limits
 * below. screenJsonNumbers walks the bytes once, with a JsonStringTracker deciding what is string
 * content, and cuts each number outside strings into a token. Oversized tokens go through
 * shortForm, which asks isHuge which way an out-of-range value went.
 */
#include "state/JsonNumbers.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace rvpreset
{
namespace
{
constexpr size_t kMaxIntegerDigits = 18, kMaxExponentDigits = 8;

// Plain ASCII comparison, so the locale has no effect and negative char values simply fail the
// test.
bool isDigit (char c) { return c >= '0' && c <= '9'; }

// Whether a number beyond the range of a double is large rather than tiny:
// the decimal position of its first significant digit, plus its exponent.
bool isHuge (std::string_view token)
{
    const auto e = token.find_first_of ("eE");
    const auto mantissa = token.substr (0, e);
    const auto point = mantissa.find ('.');
    const auto integer = mantissa.substr (0, point);

    // 20 integer digits with e300 give 20 + 300 = 320, so huge; 0.001e-400 has two zeros after the
    // point and gives -2 - 400 = -402, so tiny.
    long long magnitude = 0;
    if (const auto first = integer.find_first_not_of ('0'); first != std::string_view::npos)
        magnitude = (long long) (integer.size() - first);
    else if (point != std::string_view::npos)
        if (const auto zeros = mantissa.substr (point + 1).find_first_not_of ('0'); zeros != std::string_view::npos)
            magnitude = -(long long) zeros;

    if (e != std::string_view::npos)
    {
        size_t k = e + 1;
        const bool negative = k < token.size() && token[k] == '-';
        if (k < token.size() && (token[k] == '-' || token[k] == '+'))
            ++k;
        long long exponent = 0;
        // Stopping at 1e12 keeps the sum far inside a long long, however many exponent digits
        // follow; the sign of the total is settled long before that.
        for (; k < token.size() && exponent < 1000000000000LL; ++k)
            exponent = exponent * 10 + (token[k] - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

std::string shortForm (std::string_view token)
{
    double value = 0.0;
    const auto parsed = std::from_chars (token.data(), token.data() + token.size(), value);
    if (parsed.ec == std::errc::result_out_of_range)
        return isHuge (token) ? "1e300" : "0";
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double:
    // 10000000000000000000 becomes 1e+19. One integer digit and at most three exponent digits stay
    // within both limits.
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific);
    return std::string (buffer, written.ptr);
}
} // namespace

std::string screenJsonNumbers (const char* text, size_t numBytes)
{
    std::string out;
    out.reserve (numBytes);
    JsonStringTracker strings;

    for (size_t i = 0; i < numBytes;)
    {
        const char c = text[i];
        // The tracker has to be asked first: with the tests swapped, a quote would be copied as a
        // non-digit without the tracker seeing it. A minus sign is copied here too, so tokens are
        // unsigned.
        if (strings.inside (c) || ! isDigit (c))
        {
            out += c;
            ++i;
            continue;
        }

        // A number: digits, an optional fraction, an optional exponent.
        size_t end = i;
        while (end < numBytes && isDigit (text[end]))
            ++end;
        const size_t integerDigits = end - i;
        if (end < numBytes && text[end] == '.')
            for (++end; end < numBytes && isDigit (text[end]);)
                ++end;
        size_t exponentDigits = 0;
        if (end < numBytes && (text[end] == 'e' || text[end] == 'E'))
        {
            size_t k = end + 1;
            if (k < numBytes && (text[k] == '+' || text[k] == '-'))
                ++k;
            const size_t first = k;
            while (k < numBytes && isDigit (text[k]))
                ++k;
            exponentDigits = k - first;
            // An 'e' with no digits after it stays outside the token and is copied by the next
            // pass.
            if (exponentDigits > 0)
                end = k;
        }

        const std::string_view token (text + i, end - i);
        if (integerDigits > kMaxIntegerDigits || exponentDigits > kMaxExponentDigits)
            out += shortForm (token);
        else
            out.append (token);
        i = end;
    }
    return out;
}
} // namespace rvpreset

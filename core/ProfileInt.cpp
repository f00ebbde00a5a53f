/*
 * Gathers the leading digits of a text in a wider type than int and clamps the sum once the sign
 * is applied.
 */
#include "ProfileInt.h"

#include <climits>

namespace tolvane {

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

int ParseProfileInt(const char* text)
{
    if (text == nullptr)
        return 0;
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = (*text++ == '-');
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // The cap is one past INT_MAX, the magnitude of INT_MIN, so "-2147483648" still comes out
        // exact while "2147483648" becomes INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) // stop before overflow; result saturates below
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace tolvane

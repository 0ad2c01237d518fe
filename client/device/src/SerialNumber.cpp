/*
 * Reads a leading decimal integer from a text in one pass over blanks, sign and digits, holding
 * the result within int.
 */
#include "SerialNumber.h"

#include <limits>

int serialNumberOf(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n &&
           (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || text[i] == QLatin1Char('\n') ||
            text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\v') || text[i] == QLatin1Char('\f')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Clamping at each digit keeps value from overflowing however long the text is. The limit
        // is one above the int maximum so that -2147483648 stays exact, while 2147483648 without a
        // sign returns 2147483647.
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<int>(-value);
    return value >= kLimit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

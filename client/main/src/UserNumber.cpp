/*
 * Reads typed text as a float by the default locale's number rules, giving no value when that
 * fails.
 */
#include "client/main/UserNumber.h"

#include <QLocale>

#include <cmath>

std::optional<float> userSetValue(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    const float single = static_cast<float>(value);
    // Tested after narrowing, because 1e39 fits a double but not a float.
    if (!std::isfinite(single))
        return std::nullopt;
    return single;
}

#pragma once
// A set value typed by the user, read in the user's locale (QLocale()): its
// decimal separator and well-placed group separators. Texts that are not a
// number, and numbers that are not finite as a float (nan, inf, 1e39), give
// nothing, so that no such value ever reaches a device.

#include <QString>

#include <optional>

std::optional<float> userSetValue(const QString& text);

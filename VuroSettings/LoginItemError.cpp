/*
 * Holds two texts for a failed login item change, one for the user and one full description.
 * what() returns the full description, converted once at construction, so the pointer stays valid
 * as long as the error exists.
 */
#include "VuroSettings/LoginItemError.hpp"

#include <utility>

namespace vuro {

LoginItemError::LoginItemError(QString localizedDescription, QString description)
    : localized(std::move(localizedDescription)), full(std::move(description)), whatText(full.toStdString()) {}

const QString& LoginItemError::localizedDescription() const { return localized; }

const QString& LoginItemError::description() const { return full; }

const char* LoginItemError::what() const noexcept { return whatText.c_str(); }

}  // namespace vuro

/*
 * Opens a new settings store on each call; the caller owns it.
 */
#include "toolkit/Settings.h"

namespace toolkit {

std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QStringLiteral("VORSKA"), QStringLiteral("VORSKA Tarvik"));
}

}  // namespace toolkit

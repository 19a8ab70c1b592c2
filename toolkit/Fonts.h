#pragma once

#include <QFont>

namespace toolkit {

// The windows' fonts. "Arial" and "Courier New" are served by the metric-compatible
// Liberation Sans and Liberation Mono where the originals are not installed.
QFont ArialFont(int pixelSize, bool bold = false);
QFont CourierFont(int pixelSize, bool bold = false);

}  // namespace toolkit

#pragma once

// The tool's version, as the build gives it (one place: the project's CMakeLists.txt).

namespace toolkit {

// "1.0.0"
const char* VersionText();

}  // namespace toolkit

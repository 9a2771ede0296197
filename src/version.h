// The build's version string (generated at configure time).
#pragma once

extern const char *orbitlantern_version;

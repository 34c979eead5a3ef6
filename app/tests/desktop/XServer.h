#pragma once

#include <QString>

// Whether the test program's private X server runs, and why not when it does not.
bool xServerRuns();
QString whyNoXServer();

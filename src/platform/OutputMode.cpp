/*
 * Holds one process-wide mode, which setOutputMode replaces and outputMode returns by reference.
 */
#include "OutputMode.h"

namespace {
OutputMode current;
}

void setOutputMode(const OutputMode& mode) { current = mode; }

const OutputMode& outputMode() { return current; }

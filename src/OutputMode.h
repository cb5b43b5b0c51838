// OutputMode: how the console prints, chosen once at start-up from the command line. Quiet
// leaves out the start-up product, the prompts and the dispatcher's notices; grid shows the
// relations SHOW prints as rows. Both are off unless set.
#pragma once

struct OutputMode {
    bool quiet = false;
    bool grid = false;
};

void setOutputMode(const OutputMode& mode);
const OutputMode& outputMode();

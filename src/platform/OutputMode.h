// OutputMode: how the console prints, chosen once at start-up from the command line and
// from whether standard output is a terminal. Quiet leaves out the start-up product, the
// prompts and the dispatcher's notices; grid shows the relations SHOW prints as rows;
// terminal has the column layout escape the texts it shows. All are off unless set.
#pragma once

struct OutputMode {
    bool quiet = false;
    bool grid = false;
    // SHOW prints relations as CSV with a header (`.mode csv`, `--csv`).
    bool csv = false;
    // Standard output is a terminal.
    bool terminal = false;
};

void setOutputMode(const OutputMode& mode);
const OutputMode& outputMode();

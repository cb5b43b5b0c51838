// ImportExport: the console commands that move relations in and out as CSV.
//
// `.import FILE NAME` reads the CSV file FILE, whose first record is a header of distinct,
// non-empty column names. Into an existing relation NAME the rows go as INSERT puts them:
// the header names its columns in order, an INTEGER column takes only decimal integers, and
// every relation of that name with as many columns gets the rows. A new NAME is declared from
// the header: a column is INTEGER when it has values and each is a decimal integer, else
// VARCHAR of its longest value in bytes (at least 1); no key. `.import - NAME` reads the
// records from the lines after its own, up to a line "\." outside quotes. An import is all or
// nothing: any failure prints "Failure to import: FILE line L: REASON." (or "FILE: REASON."
// for the input as a whole) and changes nothing. A successful one prints
// "Imported N rows into NAME." and enters the command log as one entry in the `.import -`
// form, its records written anew, so that a database file replays it without FILE.
//
// `.export NAME FILE` writes the first relation of that name to FILE as CSV with a header,
// replacing FILE as SAVE replaces a database file: "Exported N rows to FILE." or
// "Failure to export: FILE: REASON.". It is not logged.
#pragma once

#include "ConsoleCommands.h"

void importCommand(const CommandCall& call);
void exportCommand(const CommandCall& call);

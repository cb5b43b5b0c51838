// Condition: the selection test of the engine.
#pragma once

#include <string>

#include "Relation.h"

// The relation's rows whose cell in the first column named `column` equals `value` exactly,
// in order, with every column of the input: "TEMP". A column name that no column bears prints
// the attribute lookup's message and gives "TEMP" with all the input's columns and no rows.
Relation equality(const std::string& column, const std::string& value, const Relation& relation);

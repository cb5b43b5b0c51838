// SampleData: the two sample relations every run starts with.
#pragma once

#include "DBEngine.h"

// Appends "Food" and then "MoarFood" to the catalogue.
void loadSampleRelations(DBEngine& engine);

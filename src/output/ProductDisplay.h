// ProductDisplay: the cross product of two relations printed in the column layout of
// Relation::display, exactly as the built product would print, without building it: SHOW of
// a product needs its text, not its rows.
#pragma once

class Relation;

void printCrossProduct(const Relation& first, const Relation& second);

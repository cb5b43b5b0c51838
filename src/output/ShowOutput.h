// ShowOutput: how a relation is shown on request (SHOW, and the start-up product): in the
// column layout of Relation::display, or as rows (Grid) when the output mode asks for the grid.
#pragma once

class Relation;

void showRelation(const Relation& relation);
// Shows the cross product of the two relations without building it.
void showCrossProduct(const Relation& first, const Relation& second);

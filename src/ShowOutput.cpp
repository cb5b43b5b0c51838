/*
 * Picks the grid or the plain printer by outputMode().grid; a cross product is passed on as its
 * two source relations, without being built here.
 */
#include "ShowOutput.h"

#include "DBEngine.h"
#include "Grid.h"
#include "OutputMode.h"
#include "Relation.h"

void showRelation(const Relation& relation) {
    if (outputMode().grid) {
        printGrid(relation);
    } else {
        relation.display();
    }
}

void showCrossProduct(const DBEngine& engine, const Relation& first, const Relation& second) {
    if (outputMode().grid) {
        printGridProduct(first, second);
    } else {
        engine.displayCrossProduct(first, second);
    }
}

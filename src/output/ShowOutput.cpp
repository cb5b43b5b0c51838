#include "ShowOutput.h"

#include "Grid.h"
#include "OutputMode.h"
#include "ProductDisplay.h"
#include "Relation.h"

void showRelation(const Relation& relation) {
    if (outputMode().grid) {
        printGrid(relation);
    } else {
        relation.display();
    }
}

void showCrossProduct(const Relation& first, const Relation& second) {
    if (outputMode().grid) {
        printGridProduct(first, second);
    } else {
        printCrossProduct(first, second);
    }
}

/*
 * Builds two small relations column by column and hands each to the engine's createTable.
 */
#include "SampleData.h"

#include <string>
#include <vector>

namespace {

Attribute sampleColumn(const char* name, bool key, std::vector<std::string> cells) {
    Attribute column(name, "VARCHAR(20)", key);
    // The list was taken by value, so its strings can be given up.
    for (std::string& cell : cells) column.addCell(std::move(cell));
    return column;
}

}  // namespace

void loadSampleRelations(DBEngine& engine) {
    // Cells at one position form a row, so a table's lists need equal lengths: Pancakes, Turkey
    // Sandwich, Steak is row 0.
    engine.createTable("Food", {
                                   sampleColumn("Breakfast", true, {"Pancakes", "Waffles", "Biscuits"}),
                                   sampleColumn("Lunch", false, {"Turkey Sandwich", "Caesar Salad", "Pizza"}),
                                   sampleColumn("Dinner", false, {"Steak", "Shrimp", "Ribs"}),
                               });
    engine.createTable("MoarFood",
                       {
                           sampleColumn("Dessert", true, {"Ice Cream Sundae", "Chocolate Bar"}),
                           sampleColumn("Midnight Snack", false, {"Hummus and Carrots", "Potato Chips"}),
                       });
}

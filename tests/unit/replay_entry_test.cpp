// OPEN replays a file's lines through the entry the engine was handed, as typed lines go, and
// a line's handler can take the lines after it from the replay, which are then not run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"
#include "RunExit.h"
#include "test_support.h"

namespace {

// A fresh folder, current while the object lives.
class Folder {
public:
    Folder() : previous(std::filesystem::current_path()) {
        std::string name = (std::filesystem::temp_directory_path() / "dbms-replay-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path = name;
        std::filesystem::current_path(path);
    }
    ~Folder() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }

private:
    std::filesystem::path previous;
    std::filesystem::path path;
};

void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

std::vector<std::string> taken;
std::vector<std::string> entered;

// Runs every line as the console does, but "DATA n" takes the n lines after it.
void entry(std::string_view line, DBEngine& engine) {
    entered.emplace_back(line);
    if (line.substr(0, 5) != "DATA ") {
        parseLine(line, engine);
        return;
    }
    for (int n = std::stoi(std::string(line.substr(5))); n > 0; --n) {
        std::string data;
        if (!engine.takeFollowingLine(data)) {
            taken.push_back("(none)");
            return;
        }
        taken.push_back(data);
    }
}

TEST(ReplayEntry, ReplayedLinesGoThroughTheEntryAndAHandlerTakesTheLinesAfterIt) {
    ThrowingRunEnd throwing;
    Folder folder;
    taken.clear();
    entered.clear();
    write("inner.txt", "DATA 1\nin inner\n");
    write("db.txt",
          "CREATE TABLE T ( a INTEGER ) ;\nDATA 2\nfirst\nsecond ;\nOPEN inner ;\n"
          "INSERT INTO T VALUES FROM ( 1 ) ;\nDATA 3\nlast");
    DBEngine engine;
    engine.setLineEntry(entry);
    CoutCapture out;
    entry("OPEN db ;", engine);
    // The data lines ran as no statement; the nested file's own data stayed its own.
    EXPECT_EQ(taken, (std::vector<std::string>{"first", "second ;", "in inner", "last", "(none)"}));
    EXPECT_EQ(entered, (std::vector<std::string>{"OPEN db ;", "CREATE TABLE T ( a INTEGER ) ;", "DATA 2",
                                                 "OPEN inner ;", "DATA 1",
                                                 "INSERT INTO T VALUES FROM ( 1 ) ;", "DATA 3"}));
    EXPECT_EQ(out.text().find("ERROR"), std::string::npos) << out.text();
    ASSERT_NE(engine.findRelation("T"), nullptr);
    EXPECT_EQ(engine.findRelation("T")->rowCount(), 1u);
    // Outside a replay there is no following line.
    std::string none;
    EXPECT_FALSE(engine.takeFollowingLine(none));
}

}  // namespace

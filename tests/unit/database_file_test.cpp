// Database files driven in-process: what each save writes, how OPEN logs and replays, and
// how the file layer treats contents and names. Every test runs in a fresh empty folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "DbFile.h"
#include "Parser.h"
#include "RunExit.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> folderContents() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Every file and folder under the current folder, by relative path, sorted.
std::vector<std::string> treeContents() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
        names.push_back(entry.path().lexically_relative(".").string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissionBits(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// The file-creation mask set for the scope, then the previous one again.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    ~UmaskScope() { umask(previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous;
};

// The hook that runs between writing and renaming a save's temporary file, for one scope.
class ReplaceHookScope {
public:
    explicit ReplaceHookScope(void (*hook)(const std::string&)) { beforeDatabaseFileReplaced = hook; }
    ~ReplaceHookScope() { beforeDatabaseFileReplaced = nullptr; }
    ReplaceHookScope(const ReplaceHookScope&) = delete;
    ReplaceHookScope& operator=(const ReplaceHookScope&) = delete;
};

class DatabaseFile : public ::testing::Test {
protected:
    ThrowingRunEnd throwing;
    TemporaryFolder folder;
    CoutCapture output;
    DBEngine engine;
};

TEST_F(DatabaseFile, SaveWithoutNameWritesEveryEntryToSavefile) {
    const std::vector<std::string> log = {"CREATE TABLE T ( a INTEGER ) ;",
                                          "SHOW T ;",
                                          "OPEN x ;",
                                          "CLOSE T ;",
                                          "",
                                          "SAVE db ;\r",
                                          "the newest entry"};
    for (const std::string& line : log) engine.storeCommands(line);
    ASSERT_TRUE(engine.save());
    std::string expected;
    for (const std::string& line : log) expected += line + "\n";
    EXPECT_EQ(readFile("savefile.txt"), expected);
    EXPECT_EQ(engine.getCommands(), log);
    EXPECT_EQ(output.text(), "");
}

// Each entry is logged before a final SAVE line, which a save never writes.
TEST_F(DatabaseFile, SaveLeavesOutEntriesByTheirFirstWord) {
    struct Row {
        std::string entry;
        bool written;
    };
    const Row rows[] = {
        {"SHOW Food ;", false},
        {"SAVE db ;", false},
        {"OPEN db ;", false},
        {"CLOSE Food ;", true},
        {"SHOW", false},
        {"  SAVE db ;", false},
        {"\tOPEN db ;", false},
        {"\r\v\fCLOSE", true},
        {"SHOW\r", false},
        {"SHOWS <- Food ;", true},
        {"SAVINGS <- Food ;", true},
        {"OPENER <- Food ;", true},
        {"CLOSED <- Food ;", true},
        {"SAV", true},
        {"show Food ;", true},
        {"X <- SHOW ;", true},
        {"", true},
        {std::string("SAVE\0 ;", 7), true},
        {"CREATE TABLE T ( a INTEGER ) ;", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("entry \"" + row.entry + "\"");
        DBEngine fresh;
        fresh.storeCommands(row.entry);
        fresh.storeCommands("SAVE db ;");
        ASSERT_TRUE(fresh.save("db"));
        EXPECT_EQ(readFile("db.txt"), row.written ? row.entry + "\n" : "");
    }
}

TEST_F(DatabaseFile, OpenLogsItsOwnLineAndThenEachReplayedLine) {
    writeFile("db.txt", "A <- Food ;\n\nB <- Food ;\r\nC <- Food ;");
    parse("OPEN db ;", engine);
    const std::vector<std::string> expected = {"OPEN db ;", "A <- Food ;", "", "B <- Food ;\r",
                                               "C <- Food ;"};
    EXPECT_EQ(engine.getCommands(), expected);
    EXPECT_TRUE(engine.isRelation("A"));
    EXPECT_TRUE(engine.isRelation("C"));
    EXPECT_EQ(engine.replayDepth(), 0u);
}

TEST_F(DatabaseFile, OpenOfAMissingFileLogsOnlyItsOwnLine) {
    const std::size_t relations = engine.relationsRef().size();
    parse("OPEN nosuch ;", engine);
    EXPECT_EQ(engine.getCommands(), std::vector<std::string>{"OPEN nosuch ;"});
    EXPECT_EQ(engine.relationsRef().size(), relations);
    EXPECT_NE(output.text().find("Failure to open: could not read the file nosuch.txt.\n"),
              std::string::npos);
}

// Lines of "CREATE TABLE Tn ( a INTEGER ) ;" for n = first .. first + count - 1.
std::string createLines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "CREATE TABLE T" + std::to_string(i) + " ( a INTEGER ) ;\n";
    return text;
}

// A replay of createLines(0, 5000) that stopped part of the way: `failure` is printed once, as
// the last output, and the relations replayed before it stay, each with its line logged.
void expectStoppedPartWay(const DBEngine& engine, const std::string& printed, const std::string& failure) {
    ASSERT_GE(printed.size(), failure.size());
    EXPECT_EQ(printed.find(failure), printed.size() - failure.size());
    EXPECT_TRUE(engine.isRelation("T0"));
    EXPECT_FALSE(engine.isRelation("T4999"));
    const std::size_t replayed = engine.getCommands().size() - 1;
    EXPECT_GT(replayed, 100u);
    EXPECT_LT(replayed, 5000u);
    EXPECT_EQ(engine.relationsRef().size(), replayed);
    EXPECT_EQ(engine.replayDepth(), 0u);
}

// A file of about 200 KB is read in several pieces: a read error after the first one stops
// the replay with the failure message, and the lines replayed before it stay.
TEST_F(DatabaseFile, AReadErrorAfterTheFirstPieceStopsTheReplayKeepingWhatWasReplayed) {
    writeFile("db.txt", createLines(0, 5000));
    failDatabaseFileReadAfter(1);
    parse("OPEN db ;", engine);
    expectStoppedPartWay(engine, output.text(), "Failure to open: could not read the file db.txt.\n");
    EXPECT_TRUE(engine.isRelation("T100"));

    // The injected failure was spent: the next OPEN reads the whole file.
    DBEngine fresh;
    parse("OPEN db ;", fresh);
    EXPECT_EQ(fresh.relationsRef().size(), 5000u);
}

// The hook that runs before each piece a reader reads, for one scope.
class PieceHookScope {
public:
    explicit PieceHookScope(void (*hook)(std::size_t)) { beforeDatabaseFilePieceRead = hook; }
    ~PieceHookScope() { beforeDatabaseFilePieceRead = nullptr; }
    PieceHookScope(const PieceHookScope&) = delete;
    PieceHookScope& operator=(const PieceHookScope&) = delete;
};

// Once the first piece of db.txt was read, it is cut to `cutTo` bytes or, when `cutTo` is
// negative, replaced by a rename with a short file.
namespace midRead {
long cutTo = 0;
bool done = false;
void change(std::size_t bytesRead) {
    if (bytesRead == 0 || done) return;
    done = true;
    if (cutTo >= 0) {
        ASSERT_EQ(truncate("db.txt", cutTo), 0);
    } else {
        writeFile("other.txt", "CREATE TABLE Other ( a INTEGER ) ;\n");
        fs::rename("other.txt", "db.txt");
    }
}
}  // namespace midRead

// A file cut shorter than what was read of it stops the replay with its own message; the
// lines replayed before stay. A file replaced by a rename is another file: the replay reads on.
TEST_F(DatabaseFile, AFileCutWhileItIsReplayedStopsTheReplayKeepingWhatWasReplayed) {
    const std::string changed = "Failure to open: the file db.txt changed while it was read.\n";
    for (long cutTo : {0L, 1000L, 65535L}) {
        SCOPED_TRACE("cut to " + std::to_string(cutTo));
        output.take();
        DBEngine fresh;
        writeFile("db.txt", createLines(0, 5000));
        midRead::cutTo = cutTo;
        midRead::done = false;
        {
            PieceHookScope hook(midRead::change);
            parse("OPEN db ;", fresh);
        }
        EXPECT_TRUE(midRead::done);
        expectStoppedPartWay(fresh, output.text(), changed);
        EXPECT_EQ(output.text().find("Failure to open: could not read"), std::string::npos);
    }

    output.take();
    writeFile("db.txt", createLines(0, 5000));
    midRead::cutTo = -1;
    midRead::done = false;
    {
        PieceHookScope hook(midRead::change);
        parse("OPEN db ;", engine);
    }
    EXPECT_TRUE(midRead::done);
    EXPECT_EQ(output.text().find("Failure to open"), std::string::npos);
    EXPECT_EQ(engine.relationsRef().size(), 5000u);
    EXPECT_FALSE(engine.isRelation("Other"));
}

// The reader itself: a cut below the bytes read is Changed, with no piece; a file that grows
// or is cut only past what was read is read on to its new end.
TEST_F(DatabaseFile, AReaderTellsAFileCutBelowWhatWasRead) {
    const std::string text(100000, 'x');
    std::string piece;
    {
        writeFile("db.txt", text);
        DatabaseFileReader reader;
        ASSERT_TRUE(reader.open("db.txt"));
        ASSERT_EQ(reader.next(piece), DatabaseFileReader::Piece::Data);
        const std::size_t read = piece.size();
        ASSERT_EQ(truncate("db.txt", static_cast<off_t>(read - 1)), 0);
        EXPECT_EQ(reader.next(piece), DatabaseFileReader::Piece::Changed);
        EXPECT_EQ(piece, "");
        EXPECT_EQ(reader.next(piece), DatabaseFileReader::Piece::Changed);
    }
    {
        writeFile("db.txt", text);
        DatabaseFileReader reader;
        ASSERT_TRUE(reader.open("db.txt"));
        ASSERT_EQ(reader.next(piece), DatabaseFileReader::Piece::Data);
        const std::size_t read = piece.size();
        ASSERT_EQ(truncate("db.txt", static_cast<off_t>(read + 10)), 0);
        ASSERT_EQ(reader.next(piece), DatabaseFileReader::Piece::Data);
        EXPECT_EQ(piece, std::string(10, 'x'));
        EXPECT_EQ(reader.next(piece), DatabaseFileReader::Piece::End);
        std::ofstream(fs::path("db.txt"), std::ios::binary | std::ios::app) << "grown";
        ASSERT_EQ(reader.next(piece), DatabaseFileReader::Piece::Data);
        EXPECT_EQ(piece, "grown");
        EXPECT_EQ(reader.next(piece), DatabaseFileReader::Piece::End);
    }
}

// A replayed SAVE replaces the file being replayed; the replay goes on with the old content.
TEST_F(DatabaseFile, AFileReplacedWhileItIsReplayedIsReadAsItWas) {
    const std::string old = "CREATE TABLE First ( a INTEGER ) ;\nSAVE db ;\n" + createLines(0, 5000) +
                            "CREATE TABLE Last ( a INTEGER ) ;\n";
    writeFile("db.txt", old);
    parse("OPEN db ;", engine);
    EXPECT_TRUE(engine.isRelation("Last"));
    EXPECT_EQ(engine.relationsRef().size(), 5002u);
    EXPECT_EQ(readFile("db.txt"), "CREATE TABLE First ( a INTEGER ) ;\n");
}

// A driver that catches the end of the run finds no file still listed as being replayed.
TEST_F(DatabaseFile, ExitInsideAReplayEndsTheRunWithStatusZeroAndSavesNothing) {
    writeFile("outer.txt", "X <- Food ;\nOPEN inner ;\nY <- Food ;\n");
    writeFile("inner.txt", "EXIT ;\nZ <- Food ;\n");
    EXPECT_EQ(runEndStatus([&] { parse("OPEN outer ;", engine); }), 0);
    EXPECT_TRUE(engine.isRelation("X"));
    EXPECT_FALSE(engine.isRelation("Y"));
    EXPECT_FALSE(engine.isRelation("Z"));
    EXPECT_EQ(engine.replayDepth(), 0u);
    std::vector<std::string> files = folderContents();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"inner.txt", "outer.txt"}));
}

TEST_F(DatabaseFile, WriteAndReadKeepEveryByte) {
    std::string text;
    for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
    std::string large;
    while (large.size() < (5u << 20)) large += text;
    for (const std::string& content : {text, large, std::string()}) {
        ASSERT_TRUE(writeDatabaseFile("db.txt", content));
        std::string back = "stale";
        ASSERT_TRUE(readDatabaseFile("db.txt", back));
        EXPECT_EQ(back, content);
    }
    EXPECT_EQ(folderContents(), std::vector<std::string>{"db.txt"});
}

// Save A is held between writing its temporary file and renaming it while save B of the same
// name runs to the end: neither may take or remove the other's temporary file.
namespace overlap {
std::string pathA, pathB, textA, textB;
std::vector<std::string> temporaries;
std::vector<std::string> seenDuringA;
bool resultB = false;

void runSaveB(const std::string& temporary) {
    temporaries.push_back(temporary);
    beforeDatabaseFileReplaced = [](const std::string& second) { temporaries.push_back(second); };
    resultB = writeDatabaseFile(pathB, textB);
    beforeDatabaseFileReplaced = nullptr;
    seenDuringA = treeContents();
}
}  // namespace overlap

TEST_F(DatabaseFile, OverlappingSavesOfOneFileBothSucceedAndLeaveOneCompleteSave) {
    struct Row {
        std::string pathA, pathB;  // the names the two saves are given
        std::string replaced;      // the file both end at
        std::string before;        // its content at the start; empty: no file yet
        mode_t mode;               // its bits at the start, and after both saves
    };
    const Row rows[] = {
        {"db.txt", "db.txt", "db.txt", "old\n", 0640},
        {"db.txt", "db.txt", "db.txt", "", 0644},
        {"db.txt", "store/real.txt", "store/real.txt", "old\n", 0600},
    };
    std::string lineA(99, 'A'), lineB(49, 'B');
    overlap::textA.clear();
    overlap::textB.clear();
    for (int i = 0; i < 20000; ++i) overlap::textA += lineA + "\n";
    for (int i = 0; i < 30000; ++i) overlap::textB += lineB + "\n";
    UmaskScope mask(022);
    for (const Row& row : rows) {
        SCOPED_TRACE("saves of " + row.pathA + " and " + row.pathB);
        fs::remove_all("db.txt");
        fs::remove_all("store");
        fs::create_directory("store");
        if (row.replaced != "db.txt") fs::create_symlink(row.replaced, "db.txt");
        if (!row.before.empty()) {
            writeFile(row.replaced, row.before);
            fs::permissions(row.replaced, static_cast<fs::perms>(row.mode));
        }
        overlap::pathA = row.pathA;
        overlap::pathB = row.pathB;
        overlap::temporaries.clear();
        overlap::seenDuringA.clear();
        overlap::resultB = false;
        bool resultA = false;
        {
            ReplaceHookScope hook(overlap::runSaveB);
            resultA = writeDatabaseFile(overlap::pathA, overlap::textA);
        }
        EXPECT_TRUE(resultA);
        EXPECT_TRUE(overlap::resultB);
        const std::string after = readFile(row.replaced);
        EXPECT_TRUE(after == overlap::textA || after == overlap::textB) << after.size() << " bytes";
        EXPECT_EQ(permissionBits(row.replaced), row.mode);
        // Each save had a temporary file of its own beside the replaced file, and A's was still
        // there, untouched, when B had finished.
        ASSERT_EQ(overlap::temporaries.size(), 2u);
        EXPECT_NE(overlap::temporaries[0], overlap::temporaries[1]);
        for (const std::string& temporary : overlap::temporaries) {
            EXPECT_EQ(temporary.size(), row.replaced.size() + 11) << temporary;
            EXPECT_EQ(temporary.compare(0, row.replaced.size() + 5, row.replaced + ".tmp."), 0) << temporary;
        }
        const std::string& first = overlap::temporaries[0];
        EXPECT_NE(std::find(overlap::seenDuringA.begin(), overlap::seenDuringA.end(), first),
                  overlap::seenDuringA.end());
        std::vector<std::string> expected = {"db.txt", "store"};
        if (row.replaced != "db.txt") expected.push_back(row.replaced);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(treeContents(), expected);
    }
}

TEST_F(DatabaseFile, ANewFileGetsEveryPermissionTheUmaskAllows) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        fs::remove("db.txt");
        UmaskScope scope(mask);
        ASSERT_TRUE(writeDatabaseFile("db.txt", "new\n"));
        EXPECT_EQ(permissionBits("db.txt"), 0666 & ~mask);
        EXPECT_EQ(umask(mask), mask);
    }
}

// A save's temporary name adds ".tmp.XXXXXX" to the file's name, and a name is at most 255
// bytes: a longer temporary form is cut to fit, beside the file it replaces.
namespace longNames {
std::vector<std::string> temporaries;
void record(const std::string& temporary) { temporaries.push_back(temporary); }
}  // namespace longNames

TEST_F(DatabaseFile, ANameTooLongForItsTemporaryFormSavesThroughAShorterOne) {
    struct Row {
        std::string folder;  // where the file is saved, "" or ending in '/'
        std::string name;    // the name given to the save, which adds ".txt"
        std::size_t kept;    // how many bytes of the file's name the temporary name keeps
        bool existing;       // whether a file of that name is replaced
    };
    std::string wide = "a";  // "a" and then two-byte characters
    while (wide.size() < 251) wide += "\xc3\xa9";
    const Row rows[] = {
        {"", std::string(240, 'n'), 244, false},
        {"", std::string(241, 'n'), 244, false},
        {"", std::string(245, 'n'), 244, true},
        {"", std::string(251, 'n'), 244, false},
        {"", std::string(251, 'n'), 244, true},
        {"store/", std::string(245, 's'), 244, true},
        {"", wide, 243, false},
    };
    fs::create_directory("store");
    UmaskScope mask(022);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.name.size()) + " bytes in \"" + row.folder + "\"");
        const std::string file = row.folder + row.name + ".txt";
        if (row.existing) {
            writeFile(file, "old\n");
            fs::permissions(file, static_cast<fs::perms>(0640));
        }
        DBEngine fresh;
        fresh.storeCommands("CREATE TABLE T ( a INTEGER ) ;");
        fresh.storeCommands("SAVE " + row.name + " ;");
        longNames::temporaries.clear();
        {
            ReplaceHookScope hook(longNames::record);
            ASSERT_TRUE(fresh.save(row.folder + row.name));
        }
        EXPECT_EQ(readFile(file), "CREATE TABLE T ( a INTEGER ) ;\n");
        EXPECT_EQ(permissionBits(file), row.existing ? 0640 : 0644);
        ASSERT_EQ(longNames::temporaries.size(), 1u);
        const std::string& temporary = longNames::temporaries[0];
        EXPECT_EQ(temporary.size(),
                  row.folder.size() + std::min<std::size_t>(row.kept, file.size() - row.folder.size()) + 11);
        EXPECT_EQ(temporary.compare(0, temporary.size() - 11, file, 0, temporary.size() - 11), 0)
            << temporary;
        EXPECT_EQ(temporary.compare(temporary.size() - 11, 5, ".tmp."), 0) << temporary;
        std::vector<std::string> expected = {"store", file};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(treeContents(), expected);
        fs::remove(file);
    }

    // A name too long in itself saves nothing and leaves nothing behind.
    for (std::size_t length : {252u, 256u}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        DBEngine fresh;
        fresh.storeCommands("CREATE TABLE T ( a INTEGER ) ;");
        EXPECT_FALSE(fresh.save(std::string(length, 'n')));
        EXPECT_EQ(lastDatabaseFileError(), std::strerror(ENAMETOOLONG));
        EXPECT_EQ(treeContents(), std::vector<std::string>{"store"});
    }
}

TEST_F(DatabaseFile, FoldersAndNamesWithANulByteAreRefused) {
    fs::create_directory("folder.txt");
    writeFile("a", "keep");
    std::string text;
    EXPECT_FALSE(readDatabaseFile("folder.txt", text));
    EXPECT_FALSE(writeDatabaseFile("folder.txt", "new"));
    EXPECT_FALSE(readDatabaseFile(std::string("a\0.txt", 6), text));
    EXPECT_FALSE(writeDatabaseFile(std::string("a\0.txt", 6), "new"));
    EXPECT_FALSE(readDatabaseFile("missing.txt", text));
    EXPECT_FALSE(writeDatabaseFile("missing/db.txt", "new"));
    EXPECT_EQ(readFile("a"), "keep");
    std::vector<std::string> files = folderContents();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a", "folder.txt"}));
}

TEST_F(DatabaseFile, ResolvedPathsAgreeForEverySpellingOfOneFile) {
    fs::create_directory("sub");
    writeFile("a.txt", "");
    fs::create_symlink("a.txt", "link.txt");
    const std::string resolved = resolveDatabasePath("a.txt");
    EXPECT_EQ(resolveDatabasePath("./a.txt"), resolved);
    EXPECT_EQ(resolveDatabasePath("sub/../a.txt"), resolved);
    EXPECT_EQ(resolveDatabasePath("link.txt"), resolved);
    EXPECT_NE(resolveDatabasePath("sub"), resolved);
}

}  // namespace

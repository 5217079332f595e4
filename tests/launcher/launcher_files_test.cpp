// The launcher's lists, the database name rule, the station's arguments and the creation of a
// database file, without widgets.

#include "launcher/launcher_files.h"
#include "store/database.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "tests/launcher/launcher_support.h"

#include <gtest/gtest.h>

namespace ostiv::launcher::test {
namespace {

// The shipped template database. Tests that need an altered template copy it into their own
// temporary folder first, so this file is only ever read.
const fs::path kTemplate = fs::path(OSTIV_RUN_DIR) / "Daten/databases/ostiv.sq_";

// One input to IsValidDatabaseName and the verdict expected for it.
struct NameCase
{
    const char* name;
    bool valid;
};

class DatabaseNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(DatabaseNameTest, ForbiddenCharactersAndBlankNamesAreRefused)
{
    EXPECT_EQ(IsValidDatabaseName(GetParam().name), GetParam().valid) << GetParam().name;
}

// Letters (umlauts included), digits, inner spaces, hyphen and underscore pass. Empty or
// blank-only names fail, as do names containing any listed punctuation, a path separator, "..", a
// newline or a tab.
INSTANTIATE_TEST_SUITE_P(
    Names, DatabaseNameTest,
    ::testing::Values(NameCase{"Praxis 2", true}, NameCase{"abc", true},
                      NameCase{"Müller Übungen 2024", true}, NameCase{"a-b_c", true},
                      NameCase{"", false}, NameCase{"   ", false}, NameCase{"a.b", false},
                      NameCase{"a:b", false}, NameCase{"a;b", false}, NameCase{"a\"b", false},
                      NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"a?b", false},
                      NameCase{"a&b", false}, NameCase{"a%b", false}, NameCase{"a$b", false},
                      NameCase{"a§b", false}, NameCase{"a!b", false}, NameCase{"a'b", false},
                      NameCase{"..", false}, NameCase{"a\nb", false}, NameCase{"a\tb", false}));

// What the build ships: every program folder is offered (the free measurement is the fixed
// first entry of the list, not one of these).
TEST(LauncherLists, TheShippedProgramsAreOffered)
{
    // Reads the real run folder, so adding or renaming a shipped program folder changes this
    // expected list.
    EXPECT_EQ(ListPrograms(OSTIV_RUN_DIR),
              (std::vector<std::string>{"Gewichtsverlagerung", "mCTSIB", "Rombergtest",
                                        "Stabilitaetsgrenzen"}));
}

TEST(LauncherLists, FoldersAreListedSortedWithoutTheFixedEntries)
{
    // The listing rules depend on the extension and the file type. The folder ordner.sqb,
    // notiz.txt, the template ostiv.sq_ and x.sqb.bak must not appear as databases, and the
    // default ostiv.sqb is left out as a fixed entry.
    const fs::path start = MakeTempFolder("lists");
    for (const char* f :
         {"ostiv.sqb", "praxis.sqb", "alt.sqb", "Beta.sqb", "notiz.txt", "ostiv.sq_", "x.sqb.bak"})
        WriteBytes(start / "Daten/databases" / f, "");
    fs::create_directories(start / "Daten/databases/ordner.sqb");
    for (const char* d : {"Rombergtest", "FreieMessung", "Atmung", "training"})
        fs::create_directories(start / "Daten/programs" / d);
    WriteBytes(start / "Daten/programs/liesmich.txt", "");
    for (const char* f : {"Keine.rb", "Wald.rb", "Meer.rb", "info.txt"})
        WriteBytes(start / "Daten/soundscapes" / f, "");

    // A plain byte sort would put "Beta" before "alt" because 'B' (66) is below 'a' (97). The
    // expected order alt, Beta, praxis therefore shows that the names are sorted without regard to
    // case.
    EXPECT_EQ(ListDatabaseNames(start), (std::vector<std::string>{"alt", "Beta", "praxis"}));
    // FreieMessung is dropped as the fixed entry, and the file liesmich.txt is dropped because
    // only folders count as programs.
    EXPECT_EQ(ListPrograms(start), (std::vector<std::string>{"Atmung", "Rombergtest", "training"}));
    // Keine is dropped as the fixed default soundscape, and info.txt is dropped because it lacks
    // the .rb extension.
    EXPECT_EQ(ListSoundscapes(start), (std::vector<std::string>{"Meer", "Wald"}));
    // A folder without any Daten subfolders must give empty lists rather than throw.
    const fs::path empty = MakeTempFolder("nolists");
    EXPECT_TRUE(ListDatabaseNames(empty).empty());
    EXPECT_TRUE(ListPrograms(empty).empty());
}

TEST(LauncherCommandLine, FourQuotedArgumentsAfterTheProgram)
{
    const auto args =
        StationArguments("Muster_Erika_07.05.1961", "Rombergtest", "Daten/databases/ostiv.sqb");
    // Only three arguments are passed in, yet a fourth, the default soundscape path, is appended.
    EXPECT_EQ(args, (std::vector<std::string>{"Muster_Erika_07.05.1961", "Rombergtest",
                                              "Daten/databases/ostiv.sqb",
                                              "Daten/soundscapes/Keine.rb"}));
    // The program "./Ostiv" comes first, and every part is wrapped in double quotes, separated by
    // single spaces.
    EXPECT_EQ(CommandLineText(args),
              "\"./Ostiv\" \"Muster_Erika_07.05.1961\" \"Rombergtest\" "
              "\"Daten/databases/ostiv.sqb\" \"Daten/soundscapes/Keine.rb\"");
    EXPECT_EQ(DatabasePath("praxis"), "Daten/databases/praxis.sqb");
}

class CreateDatabaseTest : public ::testing::Test
{
protected:
    // Each test gets its own empty folder, and neu.sqb does not exist in it yet.
    void SetUp() override
    {
        folder = MakeTempFolder("create");
        target = folder / "neu.sqb";
    }
    fs::path folder;
    fs::path target;
};

TEST_F(CreateDatabaseTest, CopiesTheTemplateAndLeavesNothingElse)
{
    CreateDatabaseFile(kTemplate, target, "neu");
    // Only the target may remain, so any temporary or journal file left by the creation fails
    // here.
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"neu.sqb"});
    TDatabase db(target.string(), TDatabase::Mode::ReadWrite);
    TStatement q(db, "SELECT Version, IntVersion FROM DatabaseInfo");
    ASSERT_TRUE(q.Step());
    // Version "1.1" with IntVersion 2 is the level a new database is expected to carry.
    EXPECT_EQ(q.Text(0), "1.1");
    EXPECT_EQ(q.Int(1), 2);
    EXPECT_TRUE(ListPatients(db).empty());
}

TEST_F(CreateDatabaseTest, AnOlderTemplateIsUpgraded)
{
    const fs::path old = folder / "alt.sq_";
    fs::copy_file(kTemplate, old);
    {
        TDatabase db(old.string());
        db.Execute("UPDATE DatabaseInfo SET Version = '1.0', IntVersion = 1");
    }
    CreateDatabaseFile(old, target, "neu");
    TDatabase db(target.string(), TDatabase::Mode::ReadWrite);
    TStatement q(db, "SELECT IntVersion FROM DatabaseInfo");
    ASSERT_TRUE(q.Step());
    // A template at IntVersion 1 must come out at level 2.
    EXPECT_EQ(q.Int(0), 2);
}

TEST_F(CreateDatabaseTest, AnExistingFileIsNeverReplaced)
{
    WriteBytes(target, "Daten der Praxis");
    try {
        CreateDatabaseFile(kTemplate, target, "neu");
        FAIL() << "no error";
    } catch (const TOstivError& e) {
        // The error text must equal DatabaseExistsMessage for the requested name, not just start
        // with it.
        EXPECT_EQ(std::string(e.what()), DatabaseExistsMessage("neu"));
    }
    // The existing bytes stay as they were, and no second file appears next to them.
    EXPECT_EQ(ReadBytes(target), "Daten der Praxis");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"neu.sqb"});
}

TEST_F(CreateDatabaseTest, FailuresLeaveNoFileBehind)
{
    const fs::path notADatabase = folder / "kaputt.sq_";
    // 4096 bytes of 'x' are not a database file. The expected message is empty because
    // starts_with("") holds for any text, so only the kind of error is checked.
    WriteBytes(notADatabase, std::string(4096, 'x'));
    const fs::path tooNew = folder / "neu.sq_";
    fs::copy_file(kTemplate, tooNew);
    {
        TDatabase db(tooNew.string());
        // IntVersion 3 is above the level 2 that a new database gets.
        db.Execute("UPDATE DatabaseInfo SET IntVersion = 3");
    }
    struct Case
    {
        const char* what;
        fs::path templ;
        // An empty function means no fill step. The last case throws from inside the fill to show
        // that its error is passed on.
        std::function<void(TDatabase&)> fill;
        std::string message; // start of the error text
    };
    const std::vector<Case> cases = {
        {"missing template", folder / "fehlt.sq_", {}, "Die Datenbankvorlage"},
        {"template is no database", notADatabase, {}, ""},
        {"template too new", tooNew, {}, "Die Datenbankversion ist zu neu"},
        {"fill fails", kTemplate, [](TDatabase&) { throw TOstivError("Abbruch beim Füllen"); },
         "Abbruch beim Füllen"},
    };
    for (const Case& c : cases) {
        // Taken again for each case, so a file left behind by one failure is caught in that same
        // case.
        const auto before = FolderNames(folder);
        try {
            CreateDatabaseFile(c.templ, target, "neu", c.fill);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TOstivError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.what << ": " << e.what();
        }
        EXPECT_FALSE(fs::exists(target)) << c.what;
        EXPECT_EQ(FolderNames(folder), before) << c.what;
    }
}

} // namespace
} // namespace ostiv::launcher::test

// Files the programs write: their rights follow the folder, and a link someone placed under the
// name is replaced, never written through.

#include "store/file_access.h"
#include "store/ostiv_error.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ostiv {
namespace {

namespace fs = std::filesystem;

class FileAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ostiv-files.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static unsigned Mode(const fs::path& p)
    {
        struct stat st
        {
        };
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    fs::path m_dir;
};

TEST_F(FileAccess, RightsFollowTheFolderWhateverTheUmask)
{
    const struct
    {
        const char* name;
        unsigned folderMode;
        unsigned fileMode;
    } cases[] = {
        {"privat", 0700, 0600},     // the user's own data folder
        {"heim", 0755, 0640},       // a home folder: the user's group, never other accounts
        {"austausch", 02750, 0640}, // an exchange folder the group reads
        {"gemeinsam", 02770, 0660}, // the practice's shared folder
    };
    const mode_t saved = ::umask(077);
    for (const auto& c : cases) {
        const fs::path folder = m_dir / c.name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), c.folderMode);
        EXPECT_EQ(NewFileMode(folder), c.fileMode) << c.name;
        WriteFileReplacing(folder / "bericht.html", "<p>1</p>");
        EXPECT_EQ(Mode(folder / "bericht.html"), c.fileMode) << c.name;
        EXPECT_EQ(Read(folder / "bericht.html"), "<p>1</p>") << c.name;
    }
    ::umask(saved);
}

TEST_F(FileAccess, APlantedLinkIsReplacedNotWrittenThrough)
{
    const fs::path victim = m_dir / "kollegin.sqb";
    std::ofstream(victim) << "PRIVAT";
    ::chmod(victim.c_str(), 0600);
    const fs::path shared = m_dir / "gemeinsam";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 02770);
    fs::create_symlink(victim, shared / "bericht.pdf");
    fs::create_symlink(m_dir / "fehlt", shared / "leer.pdf"); // a dangling one, too

    WriteFileReplacing(shared / "bericht.pdf", "%PDF-1.4");
    WriteFileReplacing(shared / "leer.pdf", "%PDF-1.4");
    EXPECT_EQ(Read(victim), "PRIVAT");
    EXPECT_EQ(Mode(victim), 0600u);
    EXPECT_FALSE(fs::exists(m_dir / "fehlt"));
    for (const char* name : {"bericht.pdf", "leer.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / name))) << name;
        EXPECT_EQ(Read(shared / name), "%PDF-1.4") << name;
    }
    // Nothing is left beside them.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(shared)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST_F(FileAccess, AFailureLeavesTheOldFileAndNoTemporaryOne)
{
    const fs::path folder = m_dir / "ordner";
    fs::create_directories(folder / "bericht.html"); // a folder under the name
    EXPECT_THROW(WriteFileReplacing(folder / "bericht.html", "x"), TOstivError);
    EXPECT_TRUE(fs::is_directory(folder / "bericht.html"));
    EXPECT_THROW(WriteFileReplacing(m_dir / "fehlt" / "bericht.html", "x"), TOstivError);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

} // namespace
} // namespace ostiv

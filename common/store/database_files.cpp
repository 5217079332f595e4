#include "store/database_files.h"

#include "store/database.h"
#include "store/database_info.h"
#include "store/ostiv_error.h"
#include "store/schema.h"

#include <algorithm>

namespace ostiv {

namespace fs = std::filesystem;

namespace {

// Case-blind for ASCII letters, then byte order, so the order is total and stable.
bool NameLess(const std::string& a, const std::string& b)
{
    const auto folded = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return s;
    };
    const std::string fa = folded(a);
    const std::string fb = folded(b);
    return fa != fb ? fa < fb : a < b;
}

} // namespace

std::vector<std::string> ListFolder(const fs::path& folder, std::string_view suffix)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (suffix.empty()) {
            if (it->is_directory(typeError))
                names.push_back(name);
            continue;
        }
        if (name.size() <= suffix.size() || !name.ends_with(suffix) ||
            !it->is_regular_file(typeError))
            continue;
        names.push_back(name.substr(0, name.size() - suffix.size()));
    }
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

std::vector<std::string> ListDatabaseNames(const fs::path& startDir)
{
    std::vector<std::string> names = ListFolder(startDir / kDatabaseFolder, ".sqb");
    std::erase(names, std::string("ostiv"));
    return names;
}

std::string DatabasePath(const std::string& name)
{
    return std::string(kDatabaseFolder) + "/" + name + ".sqb";
}

void CheckImportSource(const fs::path& source)
{
    TDatabase db(source.string(), TDatabase::Mode::ReadOnly);
    TDatabaseInfo info(db);
    info.ReadVersion();
    if (info.IntVersion() > schema::kCurrentVersion)
        throw TOstivError("Die Datenbank \"" + source.string() + "\" hat die Version " +
                          info.Version() +
                          " und kann nicht importiert werden: sie ist neuer als diese Software.");
    if (info.IntVersion() != schema::kCurrentVersion)
        throw TOstivError("Die Datenbank \"" + source.string() + "\" hat die Version " +
                          info.Version() +
                          " und kann nicht importiert werden. Importiert werden können nur "
                          "Datenbanken der Version " +
                          schema::kCurrentVersionText +
                          "; öffnen Sie die Datenbank einmal im Starter oder in der "
                          "Auswertungssoftware, damit sie auf den aktuellen Stand gebracht wird.");
}

} // namespace ostiv
